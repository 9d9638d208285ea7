#pragma once
// The editor's diagnostic switches that only print: input-method state lines around text changes
// (BKL_NTV_TSM_DIAG), dumps of the storage's attribute runs (BKL_NTV_STRIKE_DUMP), the height
// measurement's line (BKL_NTV_HDEBUG) and the toolbar commands' lines (BKL_NTV_TB_DIAG). Each is
// off unless its switch is set. Main thread only, except the diagnostic clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_sys {
class TextStorage;
class TextView;
}  // namespace bkl_sys

namespace bkl_platform_mac::ntv::session {

// Whole milliseconds on the diagnostic clock, which starts at its first use.
int64_t tsm_diag_ms();

// Stores (tag, now) as the last input-method action when BKL_NTV_TSM_DIAG is set.
void tsm_diag_mark(std::string_view tag);
// The last mark: its tag and clock milliseconds.
std::optional<std::pair<std::string, int64_t>> tsm_diag_last();
// Prints the input-method state of the view and what changed in its text since the last look,
// when BKL_NTV_TSM_DIAG is set.
void tsm_diag_observe(bkl_sys::TextView& tv, std::string_view id);
// "NF" for the not-found location, else the number.
std::string tsm_diag_loc(uint64_t location);
// The text of a diagnostic line: line feeds as "\n" (two characters), object characters as "<OBJ>".
std::string diag_shown(std::u16string_view text);

// Dumps the storage's attribute runs under a phase label when BKL_NTV_STRIKE_DUMP is set.
void strike_dump_attrs(const bkl_sys::TextStorage& storage, std::string_view id, std::string_view phase);
bool strike_dump_on();
// The height measurement's comparison with the text's bounding rectangle (BKL_NTV_HDEBUG) and the
// toolbar commands' reading of the blocks (BKL_NTV_TB_DIAG).
bool height_debug_on();
bool toolbar_diag_on();

}  // namespace bkl_platform_mac::ntv::session
