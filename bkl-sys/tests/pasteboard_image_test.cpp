#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "bkl_sys/image.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/attributed_string.hpp"

using namespace bkl_sys;

namespace {

void append_bytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string encoded(const char* format, int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 1] = 10;
    px[i + 2] = 10;
    px[i + 3] = 255;
  }
  std::string out;
  if (std::string(format) == "png") stbi_write_png_to_func(append_bytes, &out, w, h, 4, px.data(), w * 4);
  if (std::string(format) == "jpg") stbi_write_jpg_to_func(append_bytes, &out, w, h, 4, px.data(), 90);
  if (std::string(format) == "bmp") stbi_write_bmp_to_func(append_bytes, &out, w, h, 4, px.data());
  return out;
}

// A 1 x 1 GIF.
const std::string GIF("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 43);

}  // namespace

TEST(Pasteboard, TypesChangeCountAndTheSystemText) {
  Pasteboard pb;
  EXPECT_EQ(pb.clear_contents(), 1);
  pb.set_string("# md", PASTEBOARD_TYPE_STRING);
  pb.set_string("# md", "com.corvalt.bkl.md");
  pb.set_data(std::string("\x89PNG", 4), PASTEBOARD_TYPE_PNG);
  EXPECT_EQ(pb.change_count(), 4);
  EXPECT_EQ(pb.types(), (std::vector<std::string>{"com.corvalt.bkl.md", "public.png", "public.utf8-plain-text"}));
  EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_PNG), std::string("\x89PNG", 4));
  EXPECT_EQ(pb.string_for_type("public.tiff"), std::nullopt);
  pb.set_rich_text(AttributedString::from_utf8("r"));
  ASSERT_TRUE(pb.rich_text());
  EXPECT_EQ(pb.rich_text()->utf8(), "r");

  // With the system clipboard hooked in, our plain text goes out; when another program writes
  // the clipboard, its text wins and our own types go.
  std::optional<std::string> system = "before";
  pb.set_system_hook({[&] { return system; }, [&](const std::string& s) { system = s; }});
  pb.set_string("mine", PASTEBOARD_TYPE_STRING);
  EXPECT_EQ(system, "mine");
  EXPECT_EQ(pb.string_for_type("com.corvalt.bkl.md"), "# md");
  const int64_t before = pb.change_count();
  system = "theirs";
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "theirs");
  EXPECT_EQ(pb.string_for_type("com.corvalt.bkl.md"), std::nullopt);
  EXPECT_EQ(pb.rich_text(), nullptr);
  EXPECT_GT(pb.change_count(), before);
}

TEST(Images, ThumbnailsOfPngJpegGifAndNothingElse) {
  // A 1,000 x 500 image becomes at most 760 on its longer side; smaller ones are not enlarged.
  auto big = decode_thumbnail(encoded("png", 1000, 500));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pixel_width, 760);
  EXPECT_EQ(big->pixel_height, 380);
  EXPECT_EQ(big->size, (Size{760, 380}));
  EXPECT_EQ(big->rgba.size(), 760u * 380 * 4);
  EXPECT_EQ(big->rgba[0], 200);
  auto jpg = decode_thumbnail(encoded("jpg", 40, 30));
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->pixel_width, 40);
  auto gif = decode_thumbnail(GIF);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->pixel_width, 1);
  EXPECT_FALSE(decode_thumbnail(encoded("bmp", 4, 4)));
  EXPECT_FALSE(decode_thumbnail("not an image"));
  EXPECT_FALSE(decode_thumbnail(encoded("png", 10, 10).substr(0, 30)));  // truncated
}

TEST(Images, CacheDecodesEachPathAndContentOnce) {
  ImageCache cache(500);  // bytes: room for the 8 x 8 image or the 9 x 9 one, not both
  const std::string a = encoded("png", 8, 8);
  const std::string b = encoded("png", 9, 9);
  auto first = cache.thumbnail("assets/a.png", a);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.thumbnail("assets/a.png", a), first);
  EXPECT_EQ(cache.decodes(), 1u);
  // New content under the same path is decoded again; so is a broken file, which gives none.
  EXPECT_EQ(cache.thumbnail("assets/a.png", b)->pixel_width, 9);
  EXPECT_EQ(cache.thumbnail("assets/c.png", "junk"), nullptr);
  EXPECT_EQ(cache.decodes(), 3u);
  // Over the budget, the least recently used entry went.
  cache.thumbnail("assets/a.png", a);
  EXPECT_EQ(cache.decodes(), 4u);
}

TEST(Pasteboard, TheSystemClipboardIsUsedOnlyOnTheMainThreadAndNeverUnderTheLock) {
  Pasteboard pb;
  std::mutex mu;
  std::vector<std::thread::id> callers;
  std::vector<std::function<void()>> posted;
  std::vector<std::future<size_t>> probes;
  bool blocked = false;
  std::optional<std::string> system = "before";
  // Each call into the clipboard checks from another thread that the pasteboard is not locked.
  static thread_local bool probing = false;
  auto probe = [&] {
    std::lock_guard lock(mu);
    callers.push_back(std::this_thread::get_id());
    if (probing) return;
    probes.push_back(std::async(std::launch::async, [&pb] {
      probing = true;
      return pb.types().size();
    }));
    if (probes.back().wait_for(std::chrono::seconds(2)) == std::future_status::timeout) blocked = true;
  };
  SystemClipboardHook hook;
  hook.read_text = [&] {
    probe();
    return system;
  };
  hook.write_text = [&](const std::string& s) {
    probe();
    system = s;
  };
  hook.post_to_main = [&](std::function<void()> fn) {
    std::lock_guard lock(mu);
    posted.push_back(std::move(fn));
  };
  pb.set_system_hook(hook);
  const std::thread::id main = std::this_thread::get_id();

  // A worker copies: its text is ours at once, and reaches the system clipboard on the main thread.
  std::thread worker([&] {
    pb.set_string("from a worker", PASTEBOARD_TYPE_STRING);
    EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "from a worker");
  });
  worker.join();
  EXPECT_EQ(system, "before");
  // The main thread reads before the handed-over write ran: the pending text still wins.
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "from a worker");
  EXPECT_EQ(system, "from a worker");
  for (auto& fn : posted) fn();
  pb.set_string("from main", PASTEBOARD_TYPE_STRING);
  EXPECT_EQ(system, "from main");
  system = "theirs";
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "theirs");
  for (auto& f : probes) f.get();
  EXPECT_FALSE(blocked);
  for (const auto& id : callers) EXPECT_EQ(id, main);
}

TEST(ImageCache, CountsDecodesWhileOtherThreadsDecode) {
  // Run under ThreadSanitizer, this shows the decode count is read under the cache's lock.
  ImageCache cache;
  const std::string png = encoded("png", 4, 4);
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) (void)cache.thumbnail("img-" + std::to_string(t * 100 + i) + ".png", png);
    });
  }
  size_t seen = 0;
  std::thread reader([&] {
    while (!stop) seen = std::max(seen, cache.decodes());
  });
  for (auto& th : threads) th.join();
  stop = true;
  reader.join();
  EXPECT_EQ(cache.decodes(), 150u);
  EXPECT_LE(seen, 150u);
}

TEST(Pasteboard, TypesWeDoNotHoldAreAskedOfAnotherProgramOnlyWhileItOwnsTheClipboard) {
  // The clipboard already holds another program's text and image when the hook goes in.
  Pasteboard pb;
  std::optional<std::string> system = "copied before we started";
  std::vector<std::string> asked;
  SystemClipboardHook hook;
  hook.read_text = [&] { return system; };
  hook.write_text = [&](const std::string& s) { system = s; };
  hook.read_data = [&](std::string_view type) -> std::optional<std::string> {
    asked.emplace_back(type);
    if (type == PASTEBOARD_TYPE_PNG) return std::string("\x89PNG theirs", 11);
    return std::nullopt;
  };
  pb.set_system_hook(hook);
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "copied before we started");
  EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_PNG), std::string("\x89PNG theirs", 11));
  EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_FILE_URL), std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"public.png", "public.file-url"}));

  // Off the main thread the other program is never asked.
  asked.clear();
  std::thread([&] { EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_PNG), std::nullopt); }).join();
  EXPECT_TRUE(asked.empty());

  // Once we copy, the clipboard is ours: its image is not someone else's any more.
  pb.clear_contents();
  pb.set_string("mine", PASTEBOARD_TYPE_STRING);
  EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_PNG), std::nullopt);
  EXPECT_TRUE(asked.empty());

  // Another program copies an image only: its empty text tells us, and the image is read again.
  system.reset();
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), std::nullopt);
  EXPECT_EQ(pb.data_for_type(PASTEBOARD_TYPE_PNG), std::string("\x89PNG theirs", 11));
  EXPECT_EQ(asked, (std::vector<std::string>{"public.png"}));
}
