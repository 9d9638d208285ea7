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
#include "bkl_sys/text/text_storage.hpp"

namespace bkl_platform_mac::ntv::session::site_cache {

struct SiteCache {
  std::vector<model::NtvSite> sites{};
  // The Markdown of each site, written when first asked for.
  std::vector<std::optional<std::string>> md{};
  bool valid{false};
  // The edits since the sites were read, and since the marker repairs last looked.
  std::optional<bkl_sys::EditInfo> unread{};
  std::optional<bkl_sys::EditInfo> unrepaired{};
};

// Called by the storage's edit observer.
void note_edit(SiteCache& c, const bkl_sys::EditInfo& e);

// The sites of the storage's text, as `render::storage_sites` reads them.
const std::vector<model::NtvSite>& sites(SiteCache& c, const bkl_sys::TextStorage& st);

// The Markdown of the storage's text, as the serializer writes its blocks.
std::string markdown(SiteCache& c, const bkl_sys::TextStorage& st);

// The whole lines edited since the last call (the whole text after it was replaced); none when
// nothing was edited.
std::optional<bkl_sys::Range> take_unrepaired(SiteCache& c, const bkl_sys::TextStorage& st);

}  // namespace bkl_platform_mac::ntv::session::site_cache
