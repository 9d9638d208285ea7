#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bkl_test/child_env.hpp"
#include "bkl_test/env.hpp"

namespace {

bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

size_t starting(const std::vector<std::string>& env, const std::string& head) {
  return size_t(std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(head); }));
}

}  // namespace

// The program under test inherits the test's environment, less what the test takes over: an
// entry of the test's replaces the inherited one of its name, and an entry that is only a name
// (no "=") leaves that variable out; no other inherited variable is lost either way.
TEST(ChildEnvironment, TheTestsEntriesReplaceOrRemoveOnlyTheirOwnNames) {
  bkl_test::EnvGuard env;
  env.set("BKL_CE_KEEP", "kept");
  env.set("BKL_CE_SET", "inherited");
  env.set("BKL_CE_GONE", "inherited");
  env.set("BKL_CE_GONEX", "a longer name");
  struct Row {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::string> present;
    std::vector<std::string> absent_names;
  } rows[] = {
      {"a new value", {"BKL_CE_SET=mine"}, {"BKL_CE_KEEP=kept", "BKL_CE_SET=mine", "BKL_CE_GONE=inherited"}, {}},
      {"a name alone", {"BKL_CE_GONE"}, {"BKL_CE_KEEP=kept", "BKL_CE_SET=inherited", "BKL_CE_GONEX=a longer name"},
       {"BKL_CE_GONE="}},
      {"an empty value", {"BKL_CE_SET="}, {"BKL_CE_KEEP=kept", "BKL_CE_SET="}, {}},
      {"an empty entry", {""}, {"BKL_CE_KEEP=kept", "BKL_CE_SET=inherited", "BKL_CE_GONE=inherited"}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto child = bkl_test::child_environment(r.extra);
    for (const auto& p : r.present) EXPECT_TRUE(has(child, p)) << p;
    for (const auto& a : r.absent_names) EXPECT_EQ(starting(child, a), 0u) << a;
    // One entry per name, and none without a value.
    EXPECT_EQ(starting(child, "BKL_CE_SET="), 1u);
    EXPECT_TRUE(std::all_of(child.begin(), child.end(), [](const std::string& e) { return e.find('=') != std::string::npos; }));
  }
}
