/*
 * Answers three questions about the updater's state record: whether a check may start, the short
 * name of the current variant, and whether an offered version still needs announcing. The names
 * table is indexed by the variant's index, so its order must follow the Variant's alternatives.
 */
#include "bkl_ui/update/update.hpp"

namespace bkl_ui::update {

bool UpdateState::allows_check() const { return is<Idle>() || is<UpToDate>() || is<Failed>() || is<RestartFailed>(); }

const char* UpdateState::name() const {
  static constexpr const char* NAMES[] = {"idle",       "checking",  "up-to-date", "available", "downloading",
                                          "verifying",  "installing", "installed", "failed",    "restart-failed"};
  // This catches a count mismatch only, not a reordering.
  static_assert(std::size(NAMES) == std::variant_size_v<Variant>);
  return NAMES[value.index()];
}

std::optional<std::string> update_notify_edge(const std::optional<std::string>& last_announced,
                                              const UpdateState& state) {
  const auto* a = state.get_if<UpdateState::Available>();
  if (!a) return std::nullopt;
  if (last_announced && *last_announced == a->manifest.version) return std::nullopt;
  return a->manifest.version;
}

}  // namespace bkl_ui::update
