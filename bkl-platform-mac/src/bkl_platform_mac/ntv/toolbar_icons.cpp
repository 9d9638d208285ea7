/*
 * Holds the toolbar's drawn icons in a map built once, keyed by symbol name. Fallback names are
 * entries that copy their primary's icon, and the forward arrows are the backward arrow mirrored,
 * so each shape is described once. icon_named looks up a name without building a string and
 * returns a pointer into the map.
 */
#include "bkl_platform_mac/ntv/toolbar_icons.hpp"

#include <map>

namespace bkl_platform_mac::ntv::toolbar {

namespace {

using P = bkl_sys::Point;

// Takes a copy and flips x across the 16-point box, so 3.5 becomes 12.5; dots and letters are left
// as they are.
Icon mirrored(Icon icon) {
  for (IconStroke& s : icon.strokes) {
    for (P& p : s.points) p.x = ICON_BOX - p.x;
  }
  return icon;
}

const std::map<std::string, Icon, std::less<>>& icons() {
  // A function-local static, built on the first call and never changed afterwards, so pointers
  // into it stay valid. std::less<> lets find take a string_view directly.
  static const std::map<std::string, Icon, std::less<>> set = [] {
    std::map<std::string, Icon, std::less<>> m;
    Icon back;
    back.strokes = {{{P{13, 13}, P{13, 8}, P{12, 6}, P{10, 5}, P{3.5, 5}}}, {{P{6.5, 2}, P{3.5, 5}, P{6.5, 8}}}};
    m["arrow.uturn.backward"] = back;
    m["arrow.counterclockwise"] = back;
    m["arrow.uturn.forward"] = mirrored(back);
    m["arrow.clockwise"] = mirrored(back);
    m["bold"] = Icon{{}, {}, IconLetters{"B", 14, true, false}};
    // Aliases are copies of the value, not references, so every name owns its own Icon.
    m["b"] = m["bold"];
    // A slanted stem with its two bars: a letter would need a sheared face.
    m["italic"] = Icon{{{{P{9.5, 3}, P{6.5, 13}}, 1.6}, {{P{7.5, 3}, P{12, 3}}, 1.4}, {{P{4, 13}, P{8.5, 13}}, 1.4}}, {}, {}};
    m["textformat.italic"] = m["italic"];
    m["strikethrough"] = Icon{{{{P{2, 8.5}, P{14, 8.5}}, 1.25}}, {}, IconLetters{"S", 14, false, false}};
    m["textformat.strikethrough"] = m["strikethrough"];
    m["chevron.left.forwardslash.chevron.right"] =
        Icon{{{{P{5, 4}, P{1.5, 8}, P{5, 12}}}, {{P{11, 4}, P{14.5, 8}, P{11, 12}}}, {{P{9.5, 2.5}, P{6.5, 13.5}}}}, {}, {}};
    m["chevron.left.slash.chevron.right"] = m["chevron.left.forwardslash.chevron.right"];
    m["textformat.size"] = Icon{{}, {}, IconLetters{"Aa", 12, true, false}};
    m["textformat"] = m["textformat.size"];
    m["list.bullet"] = Icon{{{{P{6, 3.5}, P{14.5, 3.5}}}, {{P{6, 8}, P{14.5, 8}}}, {{P{6, 12.5}, P{14.5, 12.5}}}},
                            {{P{2.5, 3.5}}, {P{2.5, 8}}, {P{2.5, 12.5}}},
                            {}};
    m["circle.grid.cross"] = m["list.bullet"];
    m["checklist"] = Icon{{{{P{1.5, 4}, P{3, 5.5}, P{5.5, 2.5}}},
                           {{P{1.5, 11}, P{3, 12.5}, P{5.5, 9.5}}},
                           {{P{8, 4}, P{14.5, 4}}},
                           {{P{8, 11.5}, P{14.5, 11.5}}}},
                          {},
                          {}};
    m["checkmark.square"] = Icon{{{{P{2, 2}, P{14, 2}, P{14, 14}, P{2, 14}, P{2, 2}}}, {{P{4.5, 8}, P{7, 10.5}, P{11.5, 5}}}}, {}, {}};
    m["text.quote"] = Icon{{{{P{2.5, 3}, P{2.5, 13}}, 2}, {{P{6, 4}, P{14.5, 4}}}, {{P{6, 8}, P{14.5, 8}}}, {{P{6, 12}, P{12, 12}}}},
                           {},
                           {}};
    m["quote.opening"] = m["text.quote"];
    m["minus"] = Icon{{{{P{3, 8}, P{13, 8}}, 1.75}}, {}, {}};
    m["line.diagonal"] = Icon{{{{P{3, 13}, P{13, 3}}, 1.75}}, {}, {}};
    return m;
  }();
  return set;
}

}  // namespace

// Null when the name has no entry, which choose_icon reports as a miss.
const Icon* icon_named(std::string_view name) {
  auto it = icons().find(name);
  return it == icons().end() ? nullptr : &it->second;
}

}  // namespace bkl_platform_mac::ntv::toolbar
