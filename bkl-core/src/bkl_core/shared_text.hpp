#pragma once
// A text that never changes once made, shared by reference count: a long note's Markdown handed
// from the editor to the application (and from thread to thread) without a copy per hand. Reading
// it as a `std::string` costs nothing; keeping it as one copies it.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace bkl_core {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string s) : text_(std::make_shared<const std::string>(std::move(s))) {}
  SharedText(const char* s) : SharedText(std::string(s)) {}

  const std::string& str() const { return text_ ? *text_ : none(); }
  operator const std::string&() const { return str(); }
  std::string_view view() const { return str(); }
  size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }

  // Two handles on the same text are equal without reading it.
  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

 private:
  static const std::string& none() {
    static const std::string nothing;
    return nothing;
  }
  std::shared_ptr<const std::string> text_{};
};

}  // namespace bkl_core
