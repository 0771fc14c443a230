#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace platform::base {

// Text that is either borrowed static text or an owned string.
class CowStr {
 public:
  CowStr() : value_(std::string_view()) {}
  // Borrows text that lives for the whole run.
  static CowStr borrowed(std::string_view static_text) { return CowStr(static_text); }
  static CowStr owned(std::string text) { return CowStr(std::move(text)); }

  [[nodiscard]] bool is_borrowed() const { return std::holds_alternative<std::string_view>(value_); }
  [[nodiscard]] bool is_owned() const { return !is_borrowed(); }
  [[nodiscard]] std::string_view view() const {
    if (const auto* b = std::get_if<std::string_view>(&value_)) return *b;
    return std::get<std::string>(value_);
  }
  operator std::string_view() const { return view(); }
  // The owned string, when owned.
  [[nodiscard]] const std::string* owned_string() const { return std::get_if<std::string>(&value_); }
  [[nodiscard]] std::string* owned_string_mut() { return std::get_if<std::string>(&value_); }

  friend bool operator==(const CowStr& a, const CowStr& b) { return a.view() == b.view(); }

 private:
  explicit CowStr(std::string_view text) : value_(text) {}
  explicit CowStr(std::string text) : value_(std::move(text)) {}

  std::variant<std::string_view, std::string> value_;
};

}  // namespace platform::base
