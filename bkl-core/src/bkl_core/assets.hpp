#pragma once
// Image files beside the notes: the "assets" folder next to a note's file, new names, free
// names, safe writes, copies between folders and the rewriting of references in note text.
//
// An image name taken from a note is outside input: it must be one plain path component, or it
// is refused, so nothing outside the vault is read or written through a reference.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::assets {

namespace fs = std::filesystem;

// Numbered candidates "stem-2.ext" .. "stem-9999.ext" are tried before giving up.
constexpr int MAX_NUMBERED = 9999;

fs::path assets_dir_for(const fs::path& folder);

// png, jpg, jpeg, gif, tif, tiff, bmp, webp, heic in any letter case; `ext` has no dot.
bool ext_is_image(std::string_view ext);

// "20260501-093015-k3x9.png" from the local time and a random part; none when the extension is
// empty, longer than 8 characters or not only "a"-"z" and "0"-"9".
std::optional<std::string> new_asset_filename(const datetime::LocalDateTime& now, std::string_view ext);

// Four characters of "0123456789abcdefghijklmnopqrstuvwxyz" drawn from the seed.
std::string rand4_from(uint64_t seed);

// The path under which a file called `name` can be stored in `folder` without replacing another:
// `name` itself when nothing is there (not even a dangling link), else the first free
// "stem-2.ext" .. "stem-9999.ext" (a name without an extension is numbered "notes-2."), else the
// plain name. This is only a look: the writers below take the name with the write itself, so a
// file that appears after the look is never replaced.
fs::path resolve_asset_target(const fs::path& folder, std::string_view name);

// Writes `bytes` to "<path>.part" (made by this call alone), flushes them and moves the file to
// `path` without replacing anything there: EEXIST when a file took `path` since it was found free
// (or another write holds its ".part"). No ".part" file is left behind, on success or failure.
[[nodiscard]] Status atomic_write_asset(const fs::path& path, std::string_view bytes);

// Stores an image in `folder` as a paste does: the free name resolve_asset_target finds, written
// with atomic_write_asset; should another file take that name meanwhile, the next free numbered
// name, again taken by the write itself. Returns the path used. Fails when the name is not a
// plain component or every numbered name is taken.
[[nodiscard]] Result<fs::path> write_at_free_name(const fs::path& folder, std::string_view name, std::string_view bytes);

struct CopiedAsset {
  std::string name{};    // the image's file name in the target's assets folder
  bool written{false};   // false when an identical file of that name was already there
  bool operator==(const CopiedAsset&) const = default;
};

// Copies "assets/<name>" of the source note's folder into the target note's assets folder.
// None when the name is not plain, the source cannot be read (symbolic links are not
// followed) or the copy cannot be written.
std::optional<CopiedAsset> copy_asset_between(const fs::path& source_folder, const fs::path& target_folder,
                                              std::string_view name);

// Replaces every "](assets/<old>)" by "](assets/<new>)"; other mentions are left alone.
std::string rewrite_asset_ref(std::string_view text, std::string_view old_name, std::string_view new_name);

// The images of one assets folder that got other names where they were moved or copied: old
// name to new name.
using AssetRenames = std::map<std::string, std::string, std::less<>>;
// Rewrites every "](assets/<old>)" whose name `renames` holds to its new name, in one pass:
// a reference is rewritten at most once, so a new name that is another image's old name is
// never rewritten again.
std::string rewrite_asset_refs(std::string_view text, const AssetRenames& renames);

// The file name of a reference "assets/<name>" when the name is plain, else none.
std::optional<std::string> asset_name_of_ref(std::string_view reference);

// Reads the image a note refers to ("assets/<name>", relative to the note's folder); none for
// any other reference, a symbolic link, anything that is not a readable regular file, or a file
// larger than `max_bytes`.
std::optional<std::string> read_asset(const fs::path& note_folder, std::string_view reference,
                                      uint64_t max_bytes = UINT64_MAX);

}  // namespace bkl_core::assets
