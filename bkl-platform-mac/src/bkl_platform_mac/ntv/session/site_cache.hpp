#pragma once
// The blocks of an editor's text, kept between keystrokes. Each edit of the text storage marks the
// lines it touched; the next reading reads only those lines again, with a line of context on each
// side so that code lines join and split as in a reading of the whole text. The Markdown of each
// block is kept as well, so the note's Markdown is the kept pieces joined. A keystroke in a note of
// thousands of lines then costs what it costs in a note of a few.
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/shared_text.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_sys/text/gap_steps.hpp"
#include "bkl_sys/text/text_storage.hpp"

namespace bkl_platform_mac::ntv::session::site_cache {

// A site, its Markdown (written when first asked for) and where that Markdown starts in the
// note's Markdown as last joined.
struct Kept {
  model::NtvSite site{};
  std::optional<std::string> md{};
  size_t md_at{0};
};
// A site's place in the text and its Markdown's place in the joined Markdown move with an edit
// before it; its block and Markdown stay. Both are added modulo 2^64, so a shrinking text steps
// back.
struct KeptSteps {
  struct Step {
    size_t text{0};
    size_t md{0};
  };
  static Step add(Step a, Step b) { return Step{a.text + b.text, a.md + b.md}; }
  static bool is_zero(const Step& s) { return s.text == 0 && s.md == 0; }
  static void apply(Kept& k, const Step& s) {
    k.site.start += s.text;
    k.site.end += s.text;
    k.md_at += s.md;
  }
  static void unapply(Kept& k, const Step& s) {
    k.site.start -= s.text;
    k.site.end -= s.text;
    k.md_at -= s.md;
  }
};

struct SiteCache {
  // The sites in order, kept where the text was last edited: the sites after an edit move by a
  // pending step instead of one by one.
  bkl_sys::GapSteps<Kept, KeptSteps> kept{};
  bool valid{false};
  // The edits since the sites were read, and since the marker repairs last looked.
  std::optional<bkl_sys::EditInfo> unread{};
  std::optional<bkl_sys::EditInfo> unrepaired{};
  // The note's Markdown as last joined, while `joined_ok`: each site's piece followed by a line
  // feed, the last line feed left out of `joined` (which is the note's Markdown, shared with
  // whoever it was handed to) but counted in `joined_len`. The sites [first, last) read since then
  // have no piece in it yet, and stand for its bytes [from, to). The next join writes only those.
  bkl_core::SharedText joined{};
  size_t joined_len{0};
  bool joined_ok{false};
  struct Unjoined {
    size_t first{0};
    size_t last{0};
    size_t from{0};
    size_t to{0};
  };
  std::optional<Unjoined> unjoined{};
  // How many sites do not start on the line after the one before (see `tiles_lines`).
  size_t seams{0};
};

// Called by the storage's edit observer.
void note_edit(SiteCache& c, const bkl_sys::EditInfo& e);

// Brings the kept sites up to date with the storage's text.
void refresh(SiteCache& c, const bkl_sys::TextStorage& st);

// After `refresh`: how many sites there are, site k's block and its place in the text (start to
// end), and the first site ending at or after p (the count when none does).
size_t count(const SiteCache& c);
const model::NtvBlock& block(const SiteCache& c, size_t k);
// The file's line site k was read from, when it has one.
const std::optional<std::string>& source(const SiteCache& c, size_t k);
bkl_sys::Range place(const SiteCache& c, size_t k);
size_t first_ending_from(const SiteCache& c, size_t p);

// Where a caret put at p may rest: at the start of a list item's text when p lies at the item's
// start or inside its marker, since text typed there would go before the marker; p otherwise.
size_t past_item_marker(SiteCache& c, const bkl_sys::TextStorage& st, size_t p);

// Whether the sites cover the text's lines one to one, as `model::sites::needs_rerender` says
// they do not; counted as sites are read, so asking costs nothing.
bool tiles_lines(SiteCache& c, const bkl_sys::TextStorage& st);

// The sites of the storage's text, as `render::storage_sites` reads them, copied: for whole-text
// commands; a keystroke's work asks only for the sites it touches.
std::vector<model::NtvSite> sites(SiteCache& c, const bkl_sys::TextStorage& st);

// The Markdown of the storage's text, as the serializer writes its blocks; the same shared text
// until the storage changes.
bkl_core::SharedText markdown(SiteCache& c, const bkl_sys::TextStorage& st);

// The whole lines edited since the last call (the whole text after it was replaced); none when
// nothing was edited.
std::optional<bkl_sys::Range> take_unrepaired(SiteCache& c, const bkl_sys::TextStorage& st);

}  // namespace bkl_platform_mac::ntv::session::site_cache
