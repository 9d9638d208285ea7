/*
 * Installs two callables in each of three hook cells (the terminate consumer, the asset writer and
 * the asset copier), then calls what each getter returns; the results show the first callable is
 * the one kept.
 */
#include <gtest/gtest.h>

#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/terminate.hpp"

namespace bkl_platform_mac::ntv {
namespace {

// Each hook cell keeps its first installation for the life of the process.
TEST(EditorHooks, FirstInstallationWins) {
  session::host::set_terminate_consumer([](const std::string&, const std::string&) {});
  int second = 0;
  // The counter is captured by reference, so any call reaching this second consumer would leave it
  // nonzero.
  session::host::set_terminate_consumer([&](const std::string&, const std::string&) { ++second; });
  auto consumer = session::host::terminate_consumer();
  ASSERT_TRUE(consumer);
  (*consumer)("a", "b");
  EXPECT_EQ(second, 0);

  monitors::set_asset_writer([](const std::string&, std::string_view, const std::string& ext) -> bkl_core::Result<std::string> {
    return "assets/first." + ext;
  });
  monitors::set_asset_writer([](const std::string&, std::string_view, const std::string&) -> bkl_core::Result<std::string> {
    return "assets/second";
  });
  // Only the first writer appends the extension, so "png" gives "assets/first.png".
  EXPECT_EQ(monitors::asset_writer()("n", "bytes", "png"), bkl_core::Result<std::string>("assets/first.png"));

  monitors::set_asset_copy([](const std::string&, const std::string&, const std::string& r) { return std::optional(r + "-1"); });
  monitors::set_asset_copy([](const std::string&, const std::string&, const std::string&) { return std::optional<std::string>(); });
  // Only the first copier appends "-1" to its third argument; the second would return an empty
  // optional.
  EXPECT_EQ(monitors::asset_copier()("a", "b", "assets/x.png"), std::optional<std::string>("assets/x.png-1"));
}

}  // namespace
}  // namespace bkl_platform_mac::ntv
