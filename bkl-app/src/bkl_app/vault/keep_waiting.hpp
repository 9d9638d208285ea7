#pragma once
// Notes that wait to be written and cannot be now (another instance holds the vault, or their last
// save failed and waits for its retry, which backs off to half a minute): their text goes to a kept
// file on the writer thread within the bound of a normal save, and again as the typing goes on.
// Main thread only.
#include <chrono>
#include <string>
#include <vector>

#include "bkl_app/app.hpp"

namespace bkl_app::keep_waiting {

// How often one note's text is handed to the keeper while it waits.
inline constexpr std::chrono::seconds EVERY{1};

// Every note waiting to be written.
std::vector<std::string> pending_ids(const app::OpenVault& vault);

void step(app::OpenVault& vault, const Ports& ports, const std::vector<std::string>& waiting);

}  // namespace bkl_app::keep_waiting
