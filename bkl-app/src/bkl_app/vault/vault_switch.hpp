#pragma once
// Moving the running application onto another notes folder, or refusing and changing nothing.
#include <filesystem>
#include <optional>
#include <string>

#include "bkl_app/app.hpp"

namespace bkl_app::vault_switch {

// Why a target is refused before anything changes, as the catalogue key of the reason shown under
// the path; none when it may be switched to.
std::optional<std::string> nested_reason(const std::filesystem::path& current, const std::filesystem::path& target);
// Whether the target is the current vault written another way (a trailing separator, a link).
bool same_vault(const std::filesystem::path& current, const std::filesystem::path& target);

// Switches to the target, or refuses with a toast and a log line and changes nothing (except the
// recent list for the current vault). Before the new board is installed, every change of the
// old board is written into the old vault and the reminder state and layout are saved there.
void switch_vault_and_persist(app::App& app, const std::filesystem::path& target);

}  // namespace bkl_app::vault_switch
