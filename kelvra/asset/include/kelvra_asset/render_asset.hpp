#pragma once

// The worlds a render asset's data lives in. Loader settings (image, mesh)
// hold it as a field, so this header stays light: the serialised form is in
// kelvra_asset/render_asset_form.hpp, the reflection in
// kelvra_asset/reflect/render_asset.hpp.

#include <platform/base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_asset {

// Why a text is not the text form of a RenderAssetUsages. The display form is
// the message: "encountered empty flag", "unrecognized named flag `text`" or
// "invalid hex flag `digits`".
class ParseRenderAssetUsagesError {
 public:
  enum class Kind : std::uint8_t {
    // A piece between two '|' (or before or after one) is blank.
    EmptyFlag = 0,
    // A piece is neither a flag name nor "0x" and hexadecimal digits.
    InvalidNamedFlag = 1,
    // The digits after "0x" are not an 8-bit number in base 16.
    InvalidHexFlag = 2,
  };

  [[nodiscard]] static ParseRenderAssetUsagesError empty_flag() { return {Kind::EmptyFlag, {}}; }
  [[nodiscard]] static ParseRenderAssetUsagesError invalid_named_flag(std::string_view piece) {
    return {Kind::InvalidNamedFlag, std::string(piece)};
  }
  [[nodiscard]] static ParseRenderAssetUsagesError invalid_hex_flag(std::string_view digits) {
    return {Kind::InvalidHexFlag, std::string(digits)};
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The offending text: the whole piece for a name, the digits without "0x"
  // for a hexadecimal piece, empty for an empty flag.
  [[nodiscard]] const std::string& got() const noexcept { return got_; }
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ParseRenderAssetUsagesError&, const ParseRenderAssetUsagesError&) = default;

 private:
  ParseRenderAssetUsagesError(Kind kind, std::string got) : kind_(kind), got_(std::move(got)) {}

  Kind kind_;
  std::string got_;
};

// Which worlds hold a render asset's data: MAIN_WORLD (bit 0: the data stays
// in the main world) and RENDER_WORLD (bit 1: it is extracted into the render
// world). The six high bits have no names; values built from raw bits or read
// from hexadecimal text keep them. The default holds both flags (3).
//
// Text form: the names present, MAIN_WORLD first, joined by " | ", then the
// unnamed bits as "0x" and lower-case hexadecimal ("MAIN_WORLD | 0x4"); the
// empty set is the empty text. Debug form: "RenderAssetUsages(" + the text
// form + ")", with "0x0" for the empty set.
class RenderAssetUsages {
 public:
  using Bits = std::uint8_t;

  static const RenderAssetUsages MAIN_WORLD;
  static const RenderAssetUsages RENDER_WORLD;

  // MAIN_WORLD | RENDER_WORLD.
  constexpr RenderAssetUsages() noexcept : bits_(3) {}

  // The set with exactly these bits, named or not.
  [[nodiscard]] static constexpr RenderAssetUsages from_bits_retain(Bits bits) noexcept {
    return RenderAssetUsages(bits, 0);
  }
  // The set with the named bits among these.
  [[nodiscard]] static constexpr RenderAssetUsages from_bits_truncate(Bits bits) noexcept {
    return RenderAssetUsages(static_cast<Bits>(bits & ALL_BITS), 0);
  }
  [[nodiscard]] static constexpr RenderAssetUsages empty() noexcept { return RenderAssetUsages(0, 0); }
  // Every named flag.
  [[nodiscard]] static constexpr RenderAssetUsages all() noexcept { return RenderAssetUsages(ALL_BITS, 0); }
  // The flag with this exact name ("MAIN_WORLD", "RENDER_WORLD"); none for any other text.
  [[nodiscard]] static std::optional<RenderAssetUsages> from_name(std::string_view name) noexcept;

  [[nodiscard]] constexpr Bits bits() const noexcept { return bits_; }
  [[nodiscard]] constexpr bool is_empty() const noexcept { return bits_ == 0; }
  // Whether every named flag is present.
  [[nodiscard]] constexpr bool is_all() const noexcept { return (bits_ & ALL_BITS) == ALL_BITS; }
  // Whether all of `other`'s bits are present.
  [[nodiscard]] constexpr bool contains(RenderAssetUsages other) const noexcept {
    return (bits_ & other.bits_) == other.bits_;
  }
  // Whether any of `other`'s bits is present.
  [[nodiscard]] constexpr bool intersects(RenderAssetUsages other) const noexcept {
    return (bits_ & other.bits_) != 0;
  }

  constexpr void insert(RenderAssetUsages other) noexcept { bits_ = static_cast<Bits>(bits_ | other.bits_); }
  constexpr void remove(RenderAssetUsages other) noexcept { bits_ = static_cast<Bits>(bits_ & ~other.bits_); }
  constexpr void toggle(RenderAssetUsages other) noexcept { bits_ = static_cast<Bits>(bits_ ^ other.bits_); }
  // Inserts `other` when `value`, else removes it.
  constexpr void set(RenderAssetUsages other, bool value) noexcept {
    if (value) {
      insert(other);
    } else {
      remove(other);
    }
  }

  [[nodiscard]] constexpr RenderAssetUsages union_with(RenderAssetUsages other) const noexcept {
    return from_bits_retain(static_cast<Bits>(bits_ | other.bits_));
  }
  [[nodiscard]] constexpr RenderAssetUsages intersection(RenderAssetUsages other) const noexcept {
    return from_bits_retain(static_cast<Bits>(bits_ & other.bits_));
  }
  [[nodiscard]] constexpr RenderAssetUsages difference(RenderAssetUsages other) const noexcept {
    return from_bits_retain(static_cast<Bits>(bits_ & ~other.bits_));
  }
  [[nodiscard]] constexpr RenderAssetUsages symmetric_difference(RenderAssetUsages other) const noexcept {
    return from_bits_retain(static_cast<Bits>(bits_ ^ other.bits_));
  }
  // The named flags that are absent (unnamed bits never appear).
  [[nodiscard]] constexpr RenderAssetUsages complement() const noexcept {
    return from_bits_retain(static_cast<Bits>(~bits_ & ALL_BITS));
  }

  friend constexpr RenderAssetUsages operator|(RenderAssetUsages a, RenderAssetUsages b) noexcept {
    return a.union_with(b);
  }
  friend constexpr RenderAssetUsages operator&(RenderAssetUsages a, RenderAssetUsages b) noexcept {
    return a.intersection(b);
  }
  friend constexpr RenderAssetUsages operator-(RenderAssetUsages a, RenderAssetUsages b) noexcept {
    return a.difference(b);
  }
  friend constexpr RenderAssetUsages operator^(RenderAssetUsages a, RenderAssetUsages b) noexcept {
    return a.symmetric_difference(b);
  }
  friend constexpr RenderAssetUsages operator~(RenderAssetUsages a) noexcept { return a.complement(); }
  constexpr RenderAssetUsages& operator|=(RenderAssetUsages other) noexcept {
    insert(other);
    return *this;
  }
  constexpr RenderAssetUsages& operator&=(RenderAssetUsages other) noexcept {
    bits_ = static_cast<Bits>(bits_ & other.bits_);
    return *this;
  }
  constexpr RenderAssetUsages& operator-=(RenderAssetUsages other) noexcept {
    remove(other);
    return *this;
  }
  constexpr RenderAssetUsages& operator^=(RenderAssetUsages other) noexcept {
    toggle(other);
    return *this;
  }

  friend constexpr bool operator==(RenderAssetUsages, RenderAssetUsages) noexcept = default;

  // The text form, and appended to `out`.
  [[nodiscard]] std::string to_string() const;
  void append_to(std::string& out) const;
  // Reads the text form: blanks around the whole text and around each piece
  // are ignored; an empty or blank text is the empty set; pieces are joined
  // by '|', each a flag name (exact case) or "0x" and up to 8 bits of
  // hexadecimal digits (either case, an optional leading '+'). The first bad
  // piece is the error.
  [[nodiscard]] static platform::base::Expected<RenderAssetUsages, ParseRenderAssetUsagesError> parse(
      std::string_view text);
  // "RenderAssetUsages(MAIN_WORLD | RENDER_WORLD)", "RenderAssetUsages(0x0)".
  [[nodiscard]] std::string debug_string() const;

 private:
  static constexpr Bits ALL_BITS = 3;
  constexpr RenderAssetUsages(Bits bits, int) noexcept : bits_(bits) {}

  Bits bits_;
};

inline constexpr RenderAssetUsages RenderAssetUsages::MAIN_WORLD = RenderAssetUsages::from_bits_retain(1);
inline constexpr RenderAssetUsages RenderAssetUsages::RENDER_WORLD = RenderAssetUsages::from_bits_retain(2);

}  // namespace kelvra_asset

// Hashes the 8-bit value.
template <>
struct std::hash<kelvra_asset::RenderAssetUsages> {
  std::size_t operator()(kelvra_asset::RenderAssetUsages usages) const noexcept {
    return std::hash<unsigned>()(usages.bits());
  }
};
