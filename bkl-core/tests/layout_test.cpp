#include <gtest/gtest.h>

#include <string>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_test/name_taker.hpp"
#include "test_util.hpp"

using bkl_core::layout::LayoutStore;
using bkl_core::layout::StickyLayout;
using bkl_test::EnvGuard;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;
namespace fs = std::filesystem;

namespace {
// The device variables for one scope; nullopt removes a variable.
struct DeviceEnv {
  EnvGuard env;
  DeviceEnv(std::optional<std::string> c, std::optional<std::string> h, std::optional<std::string> u) {
    env.set("COMPUTERNAME", c).set("HOSTNAME", h).set("USERNAME", u);
  }
};

// A store in a vault of its own, without device names, whose reports of damage go to the test
// process's configuration (its diagnostic log).
struct DamagedLayout : testing::Test {
  TempDir tmp{};
  EnvGuard cfg{"BKL_CONFIG_DIR", bkl_state_test::process_config_dir().string()};
  DeviceEnv none{std::nullopt, std::nullopt, std::nullopt};
  LayoutStore store = LayoutStore::create(tmp.path / "v");
};
}  // namespace

TEST(LayoutStore, DeviceKeyFromHostAndUserNames) {
  using bkl_core::layout::fnv1a_hex;
  // Each row: COMPUTERNAME, HOSTNAME, USERNAME, the hashed text.
  struct Row {
    std::optional<std::string> computer, host, user;
    const char* hashed;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, std::nullopt, "pc/"},
      {std::nullopt, "mac", std::nullopt, "mac/"},
      {"", "mac", std::nullopt, "/"},  // an empty variable is still taken
      {"box", "mac", "ann", "box/ann"},
      {std::nullopt, "\xff", "", "pc/"},  // not valid text: as if absent
  };
  for (const auto& r : rows) {
    DeviceEnv env(r.computer, r.host, r.user);
    EXPECT_EQ(LayoutStore::create("/v").device, fnv1a_hex(r.hashed)) << r.hashed;
  }
  EXPECT_EQ(fnv1a_hex("pc/"), "90504511");
  EXPECT_EQ(fnv1a_hex(""), "811c9dc5");

  DeviceEnv none(std::nullopt, std::nullopt, std::nullopt);
  auto store = LayoutStore::create("/v");
  EXPECT_EQ(store.file_path(), fs::path("/v/.brisklet/desktop-90504511.layout.json"));
}

TEST(LayoutStore, SaveWritesCompactRecordsAndLoadsThemBack) {
  TempDir tmp;
  DeviceEnv none(std::nullopt, std::nullopt, std::nullopt);
  auto store = LayoutStore::create(tmp.path);
  StickyLayout one{"a", 1.0f, 2.5f, 100.0f, 80.0f, std::nullopt, std::nullopt, 0, std::nullopt};
  ASSERT_TRUE(store.save({one}));
  EXPECT_EQ(slurp(tmp.path / ".brisklet/desktop-90504511.layout.json"),
            R"([{"id":"a","x":1.0,"y":2.5,"w":100.0,"h":80.0,"docked":null,"color":null,"z":0}])");

  StickyLayout two{"b", -3.25f, 0.1f, 260.0f, 300.0f, "right", "mint", 1, 212.5f};
  ASSERT_TRUE(store.save({one, two}));
  EXPECT_TRUE(slurp(store.file_path()).ends_with(R"("docked":"right","color":"mint","z":1,"manual_h":212.5}])"));
  auto back = store.load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector{one, two}));
}

TEST(LayoutStore, LoadOfMissingEmptyAndSparseFiles) {
  TempDir tmp;
  auto store = LayoutStore::create(tmp.path);
  testing::internal::CaptureStderr();
  auto missing = store.load();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  ASSERT_TRUE(store.save({}));
  EXPECT_EQ(slurp(store.file_path()), "[]");
  EXPECT_TRUE(store.load()->empty());

  spit(store.file_path(), R"([{"id":"n","x":1,"y":2,"w":3,"h":4,"z":7,"manual_h":null,"extra":{"k":[1]}}])");
  auto sparse = store.load();
  ASSERT_TRUE(sparse);
  ASSERT_EQ(sparse->size(), 1u);
  EXPECT_EQ((*sparse)[0], (StickyLayout{"n", 1, 2, 3, 4, std::nullopt, std::nullopt, 7, std::nullopt}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DamagedLayout, DamagedFileLoadsEmptyAndIsReported) {
  const std::string prefix = "bkl-core: layout.json parse failed (degraded to empty layout): device=90504511 ";
  // Missing z, z out of range, duplicate key, a second value, not an array.
  const char* damaged[] = {R"([{"id":"a","x":1,"y":2,"w":3,"h":4}])",
                           R"([{"id":"a","x":1,"y":2,"w":3,"h":4,"z":-1}])",
                           R"([{"id":"a","id":"b","x":1,"y":2,"w":3,"h":4,"z":0}])", "[] []", "{}"};
  for (const char* text : damaged) {
    spit(store.file_path(), text);
    auto log_file = bkl_core::diag_log::log_dir() / "app.log";
    auto log_before = slurp(log_file);
    testing::internal::CaptureStderr();
    auto r = store.load();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << text;
    EXPECT_TRUE(r->empty()) << text;
    ASSERT_TRUE(err.starts_with(prefix)) << err;
    const std::string line = err.substr(0, err.find('\n'));
    EXPECT_NE(line.find(" at line 1 column "), std::string::npos) << err;
    EXPECT_NE(slurp(log_file).find("][degrade] " + line, log_before.size()), std::string::npos);
    EXPECT_EQ(slurp(store.file_path()), text);
  }

  // The whole line for a record without its stacking order.
  spit(store.file_path(), R"([{"id":"a","x":1,"y":2,"w":3,"h":4}])");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(store.load()->empty());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), prefix + "missing field `z` at line 1 column 2\n");
}

// Damage that the JSON reader refuses for the whole file costs only the records that hold it:
// the others load, and the file's bytes are kept beside it before a save can replace them.
TEST_F(DamagedLayout, DamageToTheWholeTextLeavesTheRecordsThatRead) {
  const std::string a = R"({"id":"a","x":300,"y":200,"w":240,"h":180,"docked":null,"color":null,"z":0})";
  const std::string c = R"({"id":"c","x":10,"y":20,"w":240,"h":180,"docked":null,"color":"mint","z":2})";
  struct Case {
    const char* kind;
    std::string text;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"number out of range", "[" + a + R"(,{"id":"b","x":1e999,"y":2,"w":3,"h":4,"z":1},)" + c + "]", {"a", "c"}},
      {"duplicate key", "[" + a + R"(,{"id":"b","x":1,"x":2,"y":2,"w":3,"h":4,"z":1},)" + c + "]", {"a", "c"}},
      {"bad escape", "[" + a + R"(,{"id":"b\q","x":1,"y":2,"w":3,"h":4,"z":1},)" + c + "]", {"a", "c"}},
      {"lone surrogate", "[" + a + R"(,{"id":"b\ud800","x":1,"y":2,"w":3,"h":4,"z":1},)" + c + "]", {"a", "c"}},
      {"NaN", "[" + a + R"(,{"id":"b","x":NaN,"y":2,"w":3,"h":4,"z":1},)" + c + "]", {"a", "c"}},
      {"trailing comma", "[" + a + "," + c + ",]", {"a", "c"}},
      {"comma inside a record", "[" + a + R"(,{"id":"b","x":1,"y":2,"w":3,"h":4,"z":1,},)" + c + "]", {"a", "c"}},
      {"brackets in a string", "[" + a + R"(,{"id":"b],[{","x":1e999,"y":2,"w":3,"h":4,"z":1},)" + c + "]",
       {"a", "c"}},
      {"cut off", "[" + a + "," + c + R"(,{"id":"b","x":1)", {"a", "c"}},
      {"not an array", "{" + a + "}", {}},
  };
  const fs::path kept = store.file_path().string() + ".damaged";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    fs::remove_all(tmp.path / "v");
    spit(store.file_path(), k.text);
    bool damaged = false;
    testing::internal::CaptureStderr();
    auto r = store.load(&damaged);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    std::vector<std::string> ids;
    for (const auto& l : *r) ids.push_back(l.id);
    EXPECT_EQ(ids, k.ids);
    EXPECT_TRUE(damaged);
    EXPECT_NE(err.find("kept in " + kept.string()), std::string::npos) << err;
    EXPECT_EQ(slurp(kept), k.text);
    EXPECT_EQ(slurp(store.file_path()), k.text);
  }

  // Loaded again, the same damage is kept once; other damage later never replaces the first copy.
  const std::string first = slurp(kept);
  (void)store.load();
  EXPECT_FALSE(fs::exists(kept.string() + ".1"));
  spit(store.file_path(), "[" + a + ",]");
  (void)store.load();
  EXPECT_EQ(slurp(kept), first);
  EXPECT_EQ(slurp(kept.string() + ".1"), "[" + a + ",]");

  // A file that is no text at all is an error, and its bytes are kept too.
  spit(store.file_path(), "[\"\xff\"]");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.load());
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(kept.string() + ".2"), "[\"\xff\"]");
}

// A file another program makes under the damaged copy's name while the copy is written is kept:
// the copy takes the next name. The other program answers the copy's temporary file; bytes that
// are no text at all skip the parse, and their size keeps the write going past that answer.
TEST_F(DamagedLayout, ADamagedCopyNeverReplacesAFileThatAppearsWhileItIsWritten) {
  const std::string bytes(8 << 20, '\xff');
  spit(store.file_path(), bytes);
  const fs::path kept = store.file_path().string() + ".damaged";
  bkl_test::NameTaker other(store.file_path().parent_path(), kept.filename().string(), "theirs");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.load());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(other.made());
  EXPECT_EQ(slurp(kept), "theirs");
  EXPECT_TRUE(slurp(kept.string() + ".1") == bytes);
  EXPECT_NE(err.find("kept in " + kept.string() + ".1"), std::string::npos) << err;
}

// One record that does not read (a number out of range, a missing field) costs that sticker
// only: the others load, the damage is said once, and loading leaves the file as it was.
TEST_F(DamagedLayout, ADamagedRecordLeavesTheOthers) {
  const std::string text =
      R"([{"id":"a","x":300,"y":200,"w":240,"h":180,"docked":null,"color":null,"z":0},)"
      R"({"id":"b","x":1e60,"y":2,"w":3,"h":4,"docked":null,"color":null,"z":1},)"
      R"({"id":"c","x":10,"y":20,"w":240,"h":180,"docked":null,"color":"mint","z":2},)"
      R"({"id":"d","x":1,"y":2,"w":3,"h":4,"docked":null,"color":null,"z":-3}])";
  spit(store.file_path(), text);
  bool damaged = false;
  testing::internal::CaptureStderr();
  auto r = store.load(&damaged);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], (StickyLayout{"a", 300, 200, 240, 180, std::nullopt, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ((*r)[1].id, "c");
  EXPECT_TRUE(damaged);
  EXPECT_TRUE(err.starts_with("bkl-core: layout.json parse failed (kept the 2 records that read")) << err;
  EXPECT_EQ(slurp(store.file_path()), text);

  // A sound file is not damaged.
  ASSERT_TRUE(store.save(*r));
  EXPECT_EQ(store.load(&damaged)->size(), 2u);
  EXPECT_FALSE(damaged);
}

TEST(LayoutStore, UnreadableFileIsAnError) {
  TempDir tmp;
  auto store = LayoutStore::create(tmp.path);
  fs::create_directories(store.file_path());  // a folder where the file should be
  EXPECT_FALSE(store.load());

  TempDir bad;
  auto other = LayoutStore::create(bad.path);
  spit(other.file_path(), "[\"\xff\"]");  // not UTF-8
  EXPECT_FALSE(other.load());
}
