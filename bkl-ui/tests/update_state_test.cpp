/*
 * Tests for UpdateState and update_notify_edge. A table gives one row per state variant, with
 * whether that state allows a new check or a download and the name it reports. A second test feeds
 * each state, together with the version already announced, to update_notify_edge. It expects a
 * version back only when an Available state offers a version other than the one already announced.
 */
#include <gtest/gtest.h>

#include "bkl_ui/update/update.hpp"

using bkl_ui::update::UpdateState;
using S = UpdateState;

namespace {

// A manifest with only its version set, which is all an Available state needs to carry an offer
// here.
bkl_core::updater::UpdateManifest offering(const std::string& version) {
  bkl_core::updater::UpdateManifest m;
  m.version = version;
  return m;
}

}  // namespace

// Every variant, with whether it lets a new check or a download start.
TEST(UpdateState, WhichStatesAllowACheckOrADownload) {
  // Downloading takes a shared atomic counter, so the row needs a live one to build that state.
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  struct Row {
    UpdateState state;
    const char* name;
    bool check;
    bool download;
  } rows[] = {
      {S::Idle{}, "idle", true, false},
      {S::Checking{}, "checking", false, false},
      {S::UpToDate{"0.3.0"}, "up-to-date", true, false},
      {S::Available{offering("0.4.0")}, "available", false, true},
      {S::Downloading{100, counter}, "downloading", false, false},
      {S::Verifying{}, "verifying", false, false},
      {S::Installing{}, "installing", false, false},
      {S::Installed{}, "installed", false, false},
      {S::Failed{"boom", std::nullopt}, "failed", true, false},
      {S::RestartFailed{}, "restart-failed", true, false},
  };
  // The table must cover every variant: adding a variant to UpdateState without adding a row here
  // stops the build.
  static_assert(std::size(rows) == std::variant_size_v<UpdateState::Variant>);
  for (const auto& r : rows) {
    EXPECT_EQ(r.state.allows_check(), r.check) << r.name;
    EXPECT_EQ(r.state.allows_download(), r.download) << r.name;
    EXPECT_STREQ(r.state.name(), r.name);
  }
  // A default-constructed state is Idle.
  EXPECT_TRUE(UpdateState().is<S::Idle>());
}

// A version is announced once per run: again only when a different one is offered.
TEST(UpdateState, NotifyEdgeAnnouncesEachOfferedVersionOnce) {
  using bkl_ui::update::update_notify_edge;
  UpdateState available = S::Available{offering("0.4.0")};
  // Nothing has been announced yet, so the offered 0.4.0 comes back.
  EXPECT_EQ(update_notify_edge(std::nullopt, available), "0.4.0");
  // 0.4.0 was already announced, so nothing comes back.
  EXPECT_EQ(update_notify_edge("0.4.0", available), std::nullopt);
  EXPECT_EQ(update_notify_edge("0.3.9", available), "0.4.0");
  for (const UpdateState& other : {UpdateState(S::Idle{}), UpdateState(S::UpToDate{"0.4.0"}),
                                   UpdateState(S::Failed{"x", std::nullopt}), UpdateState(S::Installed{})}) {
    // Other states announce nothing, even UpToDate carrying the same 0.4.0.
    EXPECT_EQ(update_notify_edge(std::nullopt, other), std::nullopt) << other.name();
    EXPECT_EQ(update_notify_edge("0.3.9", other), std::nullopt) << other.name();
  }
}
