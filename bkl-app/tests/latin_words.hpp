#pragma once
// The Latin words left in a text drawn in Chinese, for the tests that check a failure is said in
// the user's language.
#include <algorithm>
#include <string>
#include <vector>

namespace bkl_app::testing {

// The Latin words of a text once the parts that are not the program's own words are taken out:
// the paths it names, the system's words for an error, and the program's name.
inline std::string latin_words(std::string text, const std::vector<std::string>& not_ours) {
  std::vector<std::string> cut = not_ours;
  cut.push_back("Brisklet");
  // The longest first, so a path is not cut in half by a shorter one inside it.
  std::sort(cut.begin(), cut.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& c : cut) {
    for (size_t at; !c.empty() && (at = text.find(c)) != std::string::npos;) text.replace(at, c.size(), " ");
  }
  std::string words;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool latin = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (latin) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  return words;
}

}  // namespace bkl_app::testing
