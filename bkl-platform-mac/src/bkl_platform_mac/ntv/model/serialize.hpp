#pragma once
// The editor's blocks written back as the Markdown subset the note store reads.
#include <cstdint>
#include <string>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model::serialize {

// One line per block (a code block: its fence and lines), joined by "\n", no final line feed.
std::string serialize_md(const std::vector<NtvBlock>& blocks);
// How text that would read as markup is written. `AsTyped`: verbatim. `Kept`: an empty bold pair
// ("****", which reads as nothing) keeps it text where it can: between a "~" of styled text and
// another "~", and between a "~" of any text and a strike marker, so that "~~" typed inside a
// style reads back as text and not as a strike marker (the dialect has no escapes; a "~" alone is
// never a marker); and in front of white space at the start of a quote's text, which a reader
// would trim.
enum class TextForm : uint8_t { AsTyped, Kept };

// The inline Markdown of one block's segments: marker segments skipped, texts verbatim, style
// markers written where the style changes.
std::string ser_inline(const std::vector<NtvSeg>& segs, TextForm form = TextForm::AsTyped);

}  // namespace bkl_platform_mac::ntv::model::serialize
