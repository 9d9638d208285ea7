#pragma once
// Notes that wait to be written and cannot be now (another instance holds the vault, or their last
// save failed and waits for its retry, which backs off to half a minute): their text goes to a kept
// file on the writer thread in the frame that would have written it, and again at each change, so
// that the kept file follows the typing as the note does when saves work. Main thread only.
#include <string>
#include <vector>

#include "bkl_app/app.hpp"

namespace bkl_app::keep_waiting {

// Every note waiting to be written.
std::vector<std::string> pending_ids(const app::OpenVault& vault);

void step(app::OpenVault& vault, const Ports& ports, const std::vector<std::string>& waiting);

}  // namespace bkl_app::keep_waiting
