#pragma once
// Reading the editor's text back: attribute values, runs of equal custom attributes, and the
// blocks of a text storage; plus the text-changed observer and view layer colours.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/view.hpp"

namespace bkl_platform_mac::ntv::attr {

// The string value of an attribute at a UTF-16 index; none when absent, not a string or past
// the end.
std::optional<std::string> read_attr(std::string_view name, size_t index, const bkl_sys::AttributedString& s);
// Maximal runs of characters whose four custom attributes are equal (the image value counts only
// inside image lines).
std::vector<model::NtvRun> read_runs(const bkl_sys::AttributedString& s);
// The blocks the storage holds now.
std::vector<model::NtvBlock> storage_blocks(const bkl_sys::TextStorage& storage);
size_t storage_len_of(const bkl_sys::TextView& view);

// Runs `fn` for every "NSTextDidChangeNotification" of any view, for the life of the centre.
uint64_t observe_text_did_change(bkl_sys::NotificationCenter& center, std::function<void(const bkl_sys::Notification&)> fn);

// Gives the view a layer with that background.
void set_layer_bg(bkl_sys::View& view, bkl_sys::Rgba color);
// Sets or clears (none) the background of a view's layer; a view without a layer is left alone.
void layer_set_background_color(bkl_sys::View& view, std::optional<bkl_sys::Rgba> color);

}  // namespace bkl_platform_mac::ntv::attr
