// The desktop entry of the note-link handler: the desktop starts the sender for bkl: URLs, never
// the program itself, which would take the URL for a vault folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// bkl-app/data, beside the tests' folder.
std::filesystem::path data_dir() { return std::filesystem::path(BKL_TEST_DATA).parent_path().parent_path() / "data"; }

TEST(NoteLinkEntry, TheSenderHandlesTheSchemeAndTheProgramNever) {
  std::ifstream in(data_dir() / "brisklet-url.desktop");
  ASSERT_TRUE(in);
  std::map<std::string, std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (auto eq = line.find('='); eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Exec"], "bkl-open-url %u");
  EXPECT_EQ(keys["MimeType"], "x-scheme-handler/bkl;");
  EXPECT_EQ(keys["NoDisplay"], "true");

  std::ifstream main_entry(data_dir() / "brisklet.desktop");
  std::stringstream text;
  text << main_entry.rdbuf();
  EXPECT_EQ(text.str().find("x-scheme-handler"), std::string::npos);
  EXPECT_EQ(text.str().find("%u"), std::string::npos);
}

}  // namespace
