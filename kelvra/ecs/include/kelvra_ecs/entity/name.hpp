#pragma once

#include <platform/base/cow_str.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>

namespace kelvra_reflect {
template <class T>
struct DeclTag;
}  // namespace kelvra_reflect

namespace kelvra_ecs {

// A human-readable entity name that caches a hash of its text, so names
// compare fast. Table-stored, mutable and cloneable like any plain component.
// The text is either borrowed static text or an owned string.
class Name {
 public:
  // The cached hash of the empty text, the default name's.
  static constexpr std::uint64_t EMPTY_HASH = 0x5d20e9800fd1aa82ull;

  // A name referring to a text that lives for the whole program.
  static Name from_static(std::string_view text) { return Name(platform::base::CowStr::borrowed(text)); }

  // The empty name, borrowing the empty text.
  Name() : Name(platform::base::CowStr()) {}
  explicit Name(std::string text) : Name(platform::base::CowStr::owned(std::move(text))) {}
  explicit Name(const char* text) : Name(std::string(text)) {}

  [[nodiscard]] std::string_view as_str() const noexcept { return text_.view(); }
  [[nodiscard]] const platform::base::CowStr& text() const noexcept { return text_; }
  [[nodiscard]] std::uint64_t hash() const noexcept { return hash_; }

  // Replaces the text and recomputes the hash.
  void set(std::string text) {
    text_ = platform::base::CowStr::owned(std::move(text));
    update_hash();
  }

  // Recomputes the cached hash from the text. Code that changes the text calls it.
  void update_hash() noexcept { hash_ = hash_text(as_str()); }
  // The hash a name with this text caches: the text's bytes and a 0xFF
  // terminator through the fixed-seed hasher; "" gives EMPTY_HASH.
  [[nodiscard]] static std::uint64_t hash_text(std::string_view text) noexcept;

  // Hashes are compared first, then the texts byte for byte.
  friend bool operator==(const Name& a, const Name& b) noexcept {
    return a.hash_ == b.hash_ && a.as_str() == b.as_str();
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return hash_; }

  // The reflection declaration (kelvra_ecs/reflect/name.hpp) names the two
  // parts, which reflection sets independently of each other.
  template <class KelvraDeclared>
  requires std::is_same_v<KelvraDeclared, Name>
  friend constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KelvraDeclared>);

 private:
  explicit Name(platform::base::CowStr text) : text_(std::move(text)) { update_hash(); }

  // unsigned long long, not std::uint64_t (unsigned long here): the hash is
  // reflected as the 64-bit integer, not as the machine word.
  unsigned long long hash_ = 0;
  platform::base::CowStr text_;
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::Name> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::Name& name, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(name.as_str(), ctx);
  }
};
