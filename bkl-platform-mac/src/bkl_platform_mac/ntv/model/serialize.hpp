#pragma once
// The editor's blocks written back as the Markdown subset the note store reads.
#include <string>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::serialize {

// One line per block (a code block: its fence and lines), joined by "\n", no final line feed.
std::string serialize_md(const std::vector<NtvBlock>& blocks);
// The inline Markdown of one block's segments: marker segments skipped, texts verbatim, style
// markers written where the style changes.
std::string ser_inline(const std::vector<NtvSeg>& segs);

}  // namespace bkl_platform_mac::ntv::model::serialize
