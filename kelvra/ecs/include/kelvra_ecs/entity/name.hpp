#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kelvra_ecs {

// A human-readable entity name that caches a hash of its text, so names
// compare fast. Table-stored, mutable and cloneable like any plain component.
class Name {
 public:
  // A name referring to a text that lives for the whole program.
  static Name from_static(std::string_view text) { return Name(Text(std::in_place_index<0>, text)); }

  Name() : Name(std::string()) {}
  explicit Name(std::string text) : Name(Text(std::in_place_index<1>, std::move(text))) {}
  explicit Name(const char* text) : Name(std::string(text)) {}

  [[nodiscard]] std::string_view as_str() const noexcept {
    return text_.index() == 0 ? std::get<0>(text_) : std::string_view(std::get<1>(text_));
  }
  [[nodiscard]] std::uint64_t hash() const noexcept { return hash_; }

  // Replaces the text and recomputes the hash.
  void set(std::string text) {
    text_ = Text(std::in_place_index<1>, std::move(text));
    update_hash();
  }

  // Recomputes the cached hash from the text. Code that changes the text calls it.
  void update_hash() noexcept;

  // Hashes are compared first, then the texts byte for byte.
  friend bool operator==(const Name& a, const Name& b) noexcept {
    return a.hash_ == b.hash_ && a.as_str() == b.as_str();
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return hash_; }

 private:
  using Text = std::variant<std::string_view, std::string>;
  explicit Name(Text text) : text_(std::move(text)) { update_hash(); }

  std::uint64_t hash_ = 0;
  Text text_;
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::Name> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::Name& name, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(name.as_str(), ctx);
  }
};
