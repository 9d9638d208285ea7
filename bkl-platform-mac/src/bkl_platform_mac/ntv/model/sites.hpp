#pragma once
// Reading the blocks back from the text view: the attribute runs of its text are cut into lines,
// each line's kind comes from its paragraph token, consecutive code lines form one block, and
// every segment is restyled for its kind. The result keeps each block's range in the view.
#include <optional>
#include <string>
#include <vector>

#include "blocks.hpp"

namespace bkl_platform_mac::ntv::model {

// A run of characters whose custom attributes are equal throughout.
struct NtvRun {
  std::u16string text{};
  std::optional<std::string> para{};    // "bkl-md-para"
  std::optional<std::string> md{};      // "bkl-md"
  std::optional<std::string> marker{};  // "bkl-md-mk"
  std::optional<std::string> img{};     // "bkl-md-img"
  std::optional<std::string> src{};     // "bkl-md-src"
  bool operator==(const NtvRun&) const = default;
};

// A block read back with its range [start, end) in the view, without the line feed after it.
struct NtvSite {
  NtvBlock block{};
  size_t start{0};
  size_t end{0};
  // The file's line the whole line was read from, when all its text carries the same one.
  std::optional<std::string> src{};
  bool operator==(const NtvSite&) const = default;
};

namespace sites {

// The runs of a whole text cut into sites; the empty lines at the text's end make no sites.
std::vector<NtvSite> runs_to_sites(const std::vector<NtvRun>& runs);
// The same for a stretch of whole lines inside a text: its empty last lines are sites too, since
// text may follow them.
std::vector<NtvSite> runs_to_sites_inside(const std::vector<NtvRun>& runs);
// Drops the empty sites a text ends with, as a whole text's reading does; a site it keeps there.
void trim_trailing_empty(std::vector<NtvSite>& sites);
bool kept_at_end(const NtvSite& site);
// The segments of one line restyled for the kind; text, style and marker flags are kept.
std::vector<NtvSeg> project_line_segs(const NtvPara& para, const std::vector<NtvSeg>& segs);
// The segments of a code block restyled as code, with their inline styles cleared.
std::vector<NtvSeg> project_code_segs(const std::vector<NtvSeg>& segs);
std::vector<NtvBlock> site_blocks(const std::vector<NtvSite>& sites);
// True when the sites do not cover the view's lines one to one, as when a line holding text
// beside an object, or two objects, read back as several blocks. Positions in the view then
// no longer name blocks: the session renders the blocks again before it runs a command or
// takes a position from the view.
bool needs_rerender(const std::vector<NtvSite>& sites);

}  // namespace sites

}  // namespace bkl_platform_mac::ntv::model
