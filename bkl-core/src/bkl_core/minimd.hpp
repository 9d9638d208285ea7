#pragma once
// The small Markdown dialect note bodies are shown in: one block per line (fenced code gathers its
// lines), four inline toggles, image lines, and the checkbox flip of a preview click.
// Everything here is a pure function of its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bkl_core::minimd {

struct MdStyle {
  bool bold{false};    // "**"
  bool italic{false};  // "*"
  bool code{false};    // "`"
  bool strike{false};  // "~~"
  bool operator==(const MdStyle&) const = default;
};

struct MdSpan {
  std::string text{};
  MdStyle style{};
  bool operator==(const MdSpan&) const = default;
};

// A tokeniser run; `marker` is true when the text is the markup itself.
struct MdSrcSpan {
  std::string text{};
  MdStyle style{};
  bool marker{false};
  bool operator==(const MdSrcSpan&) const = default;
};

enum class MdListKind : uint8_t { Unchecked = 0, Checked = 1, Bullet = 2 };

struct MdBlock {
  struct Heading {
    std::vector<MdSpan> spans{};
    uint8_t level{1};
    bool operator==(const Heading&) const = default;
  };
  struct Paragraph {
    std::vector<MdSpan> spans{};
    bool operator==(const Paragraph&) const = default;
  };
  struct ListItem {
    std::vector<MdSpan> spans{};
    MdListKind kind{MdListKind::Bullet};
    bool operator==(const ListItem&) const = default;
  };
  struct Ordered {
    std::vector<MdSpan> spans{};
    uint64_t number{0};
    bool operator==(const Ordered&) const = default;
  };
  struct Quote {
    std::vector<MdSpan> spans{};
    bool operator==(const Quote&) const = default;
  };
  struct Code {
    std::string text{};  // lines joined with "\n", no final line feed
    bool operator==(const Code&) const = default;
  };
  struct Rule {
    bool operator==(const Rule&) const = default;
  };
  struct Image {
    std::string alt{};
    std::string path{};  // relative, as written
    bool operator==(const Image&) const = default;
  };
  using Variant = std::variant<Heading, Paragraph, ListItem, Ordered, Quote, Code, Rule, Image>;

  Variant v{Paragraph{}};

  template <class T>
  const T* as() const { return std::get_if<T>(&v); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  bool operator==(const MdBlock&) const = default;
};

// The blocks of a note body in source order.
std::vector<MdBlock> md_parse(std::string_view text);
// The runs of one line, marker runs included. Linear in the length of the line.
std::vector<MdSrcSpan> inline_src(std::string_view line);
// The runs of one line without the markers used as markup.
std::vector<MdSpan> inline_spans(std::string_view line);
// (alt, path) when the whole line is an image reference with a safe relative path.
std::optional<std::pair<std::string, std::string>> strip_image(std::string_view line);
// The body with its index-th task checkbox (counted as md_parse finds task items) flipped,
// or none when there is no such task item.
std::optional<std::string> flip_body_checkbox(std::string_view body, size_t index);

}  // namespace bkl_core::minimd
