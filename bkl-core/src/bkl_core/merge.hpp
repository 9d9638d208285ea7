#pragma once
// Field-by-field merge of two versions of one note by their change stamps.
#include "bkl_core/model.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::merge {

// For each stamped field the larger stamp wins, the first side on a tie; colour and repeat
// rule come from the first side when it has one; pinned and follow-across-Spaces from either.
// Fails when the identifiers differ.
[[nodiscard]] Result<model::Note> merge_notes(const model::Note& first, const model::Note& second);

}  // namespace bkl_core::merge
