#pragma once
// Another program owning the X clipboard (bkl_clip_owner) with what a test gives it, and a small
// picture to copy: what a user copies in an image editor or a file manager before pasting.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image_write.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "program.hpp"

namespace bkl_e2e {

// Another program owning the clipboard (bkl_clip_owner, or another program given, such as
// xclip), ended with the test.
struct ClipOwner {
  pid_t pid{-1};
  fs::path out;
  ClipOwner(const fs::path& dir, std::vector<std::string> args, std::string prog = BKL_CLIP_OWNER)
      : out(dir / "owner.txt") {
    std::vector<char*> argv{prog.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  bool ready() const { return pid > 0 && eventually([&] { return read(out).starts_with("ready"); }, 20s); }
  // Ready as another program pasting sees it: the clipboard offers the type.
  bool offers(const std::string& type) const {
    return pid > 0 && eventually([&] {
      return output_of("xclip -o -selection clipboard -t TARGETS 2>/dev/null").find(type) != std::string::npos;
    }, 20s);
  }
  ~ClipOwner() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

inline void append_bytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
}

// A 48 x 32 picture in two colours, as PNG bytes.
inline std::string picture(unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px(48 * 32 * 3);
  for (size_t i = 0; i < px.size(); i += 3) {
    const bool stripe = (i / 3) % 48 < 24;
    px[i] = stripe ? r : 255;
    px[i + 1] = stripe ? g : 255;
    px[i + 2] = stripe ? b : 255;
  }
  std::string out;
  stbi_write_png_to_func(append_bytes, &out, 48, 32, 3, px.data(), 48 * 3);
  return out;
}

// A photo-like picture of `w` x `h` pixels whose PNG does not compress (about 3 bytes a pixel).
inline std::string noisy_picture(int w, int h) {
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 3);
  uint32_t x = 2463534242u;
  for (unsigned char& c : px) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<unsigned char>(x);
  }
  std::string out;
  stbi_write_png_to_func(append_bytes, &out, w, h, 3, px.data(), w * 3);
  return out;
}

}  // namespace bkl_e2e
