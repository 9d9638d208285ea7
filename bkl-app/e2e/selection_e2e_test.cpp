// Selections that reach into a list item's marker, cut and pasted with real keys: the sticker,
// the note's file and the clipboard hold the same text.
#include <gtest/gtest.h>

#include "edge_steps.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

using Selection = BaseFolder;

// Shift+Right from the end of an item onto the next line takes the next item's marker whole:
// the cut joins that item's text to the line (the sticker showed "• • pears" while the file held
// "- pears", and the clipboard got "apples\n- ", which pasted a stray "-" line). The clipboard
// holds the text and the line break the user selected.
TEST_F(Selection, ACutThroughTheNextItemsMarkerTakesItWhole) {
  edge_steps(base, "sel01", "Fruit\n- apples\n- pears\n- plums",
             {
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+x", "Fruit\n- pears\n- plums", "\u2022 pears\n\u2022 plums",
                  "apples\n"},
                 {"key --delay 60 Home", "Fruit\n- pears\n- plums", "\u2022 pears\n\u2022 plums"},
                 {"type --delay 60 Y", "Fruit\n- Ypears\n- plums", "\u2022 Ypears\n\u2022 plums"},
                 // Two steps right take the first letter of the item's text as well: the marker and
                 // that letter are copied, and paste as an item of their own.
                 {"key --delay 60 End shift+Right shift+Right ctrl+x", "Fruit\n- Ypearslums", "\u2022 Ypearslums",
                  "- p"},
                 {"key --delay 60 ctrl+End ctrl+v", "Fruit\n- Ypearslums\n- p", "\u2022 Ypearslums\n\u2022 p"},
             });
}

TEST_F(Selection, ACutThroughTheNextOrderedItemsNumberTakesItWhole) {
  edge_steps(base, "sel02", "Steps\n1. one\n2. two\n3. three",
             {
                 // The first item's number stays, and so does the next one's, as the file holds them.
                 {"key --delay 60 ctrl+Home shift+End shift+Right ctrl+x", "Steps\n1. two\n3. three", "1. two\n3. three",
                  "one\n"},
                 {"key --delay 60 Home", "Steps\n1. two\n3. three", "1. two\n3. three"},
                 {"type --delay 60 Y", "Steps\n1. Ytwo\n3. three", "1. Ytwo\n3. three"},
             });
}

// Shift+Left from the start of an item's text takes the line break before it with the marker
// (the marker alone was selected: the cut removed nothing and copied "- ", pasted as "pears-").
TEST_F(Selection, ShiftLeftFromAnItemsTextTakesTheLineBreakWithTheMarker) {
  edge_steps(base, "sel03", "Fruit\n- apples\n- pears",
             {
                 {"key --delay 60 ctrl+End Home shift+Left shift+Left ctrl+x", "Fruit\n- applepears", "\u2022 applepears",
                  "s\n"},
                 {"key --delay 60 ctrl+End ctrl+v", "Fruit\n- applepearss", "\u2022 applepearss"},
             });
}

}  // namespace
