#pragma once
// Reading the YAML header of a note file into a Frontmatter. Internal to the md module.
#include <optional>
#include <string_view>

#include "bkl_core/md.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::md::header {

// The header as the strict reader takes it: the exact form our writer emits is read directly,
// anything else goes through the YAML reader.
[[nodiscard]] Result<Frontmatter> read(std::string_view header);
// Always through the YAML reader.
[[nodiscard]] Result<Frontmatter> read_general(std::string_view header);
// Only the form our writer emits (plain or simply quoted values, keys in writing order, no
// comments, no carriage returns); none for anything else, including a header that would be
// invalid, so that the YAML reader decides every case outside that form.
std::optional<Frontmatter> read_canonical(std::string_view header);

}  // namespace bkl_core::md::header
