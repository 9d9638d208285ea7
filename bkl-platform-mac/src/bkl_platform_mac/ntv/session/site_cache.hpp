#pragma once
// The blocks of an editor's text, kept between keystrokes. Each edit of the text storage marks the
// lines it touched; the next reading reads only those lines again, with a line of context on each
// side so that code lines join and split as in a reading of the whole text. The Markdown of each
// block is kept as well, so the note's Markdown is the kept pieces joined. A keystroke in a note of
// thousands of lines then costs what it costs in a note of a few.
#include <optional>
#include <string>
#include <vector>

#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_sys/text/gap_steps.hpp"
#include "bkl_sys/text/text_storage.hpp"

namespace bkl_platform_mac::ntv::session::site_cache {

// A site and its Markdown, written when first asked for.
struct Kept {
  model::NtvSite site{};
  std::optional<std::string> md{};
};
// A site's place moves with an edit before it; its block and Markdown stay.
struct KeptSteps {
  using Step = size_t;  // added modulo 2^64, so a shrinking text steps back
  static Step add(Step a, Step b) { return a + b; }
  static bool is_zero(Step s) { return s == 0; }
  static void apply(Kept& k, Step s) {
    k.site.start += s;
    k.site.end += s;
  }
  static void unapply(Kept& k, Step s) {
    k.site.start -= s;
    k.site.end -= s;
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
};

// Called by the storage's edit observer.
void note_edit(SiteCache& c, const bkl_sys::EditInfo& e);

// Brings the kept sites up to date with the storage's text.
void refresh(SiteCache& c, const bkl_sys::TextStorage& st);

// After `refresh`: how many sites there are, site k's block and its place in the text (start to
// end), and the first site ending at or after p (the count when none does).
size_t count(const SiteCache& c);
const model::NtvBlock& block(const SiteCache& c, size_t k);
bkl_sys::Range place(const SiteCache& c, size_t k);
size_t first_ending_from(const SiteCache& c, size_t p);

// The sites of the storage's text, as `render::storage_sites` reads them, copied: for whole-text
// commands; a keystroke's work asks only for the sites it touches.
std::vector<model::NtvSite> sites(SiteCache& c, const bkl_sys::TextStorage& st);

// The Markdown of the storage's text, as the serializer writes its blocks.
std::string markdown(SiteCache& c, const bkl_sys::TextStorage& st);

// The whole lines edited since the last call (the whole text after it was replaced); none when
// nothing was edited.
std::optional<bkl_sys::Range> take_unrepaired(SiteCache& c, const bkl_sys::TextStorage& st);

}  // namespace bkl_platform_mac::ntv::session::site_cache
