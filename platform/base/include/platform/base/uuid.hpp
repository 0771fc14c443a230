#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::base {

__extension__ using UuidBits = unsigned __int128;

// A 128-bit universally unique identifier, held as its 16 bytes in the order
// of its text form.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static constexpr Uuid nil() { return Uuid{}; }
  static constexpr Uuid from_u128(UuidBits value) {
    const std::array<std::uint64_t, 2> words = {big_endian(static_cast<std::uint64_t>(value >> 64)),
                                                big_endian(static_cast<std::uint64_t>(value))};
    return Uuid{std::bit_cast<std::array<std::uint8_t, 16>>(words)};
  }
  // The bytes as one number, the first byte highest. Two word loads, not a loop: ids of assets
  // are hashed and compared by this on every lookup.
  [[nodiscard]] constexpr UuidBits as_u128() const {
    const auto words = std::bit_cast<std::array<std::uint64_t, 2>>(bytes);
    return (static_cast<UuidBits>(big_endian(words[0])) << 64) | big_endian(words[1]);
  }
  [[nodiscard]] constexpr bool is_nil() const {
    for (std::uint8_t b : bytes) {
      if (b != 0) return false;
    }
    return true;
  }

  // Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits joined by "-".
  [[nodiscard]] std::string hyphenated() const;
  // One of the text forms, hexadecimal digits in either case: 32 digits, the
  // hyphenated form, the hyphenated form in braces ("{...}"), or "urn:uuid:"
  // followed by the hyphenated form. None for any other text.
  static std::optional<Uuid> parse(std::string_view text);

  friend constexpr bool operator==(const Uuid& a, const Uuid& b) { return a.as_u128() == b.as_u128(); }

 private:
  // A word read from or written to bytes in text order.
  static constexpr std::uint64_t big_endian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return std::byteswap(word);
    return word;
  }
};

// A UUID that is never the nil UUID.
class NonNilUuid {
 public:
  // None for the nil UUID.
  static constexpr std::optional<NonNilUuid> make(Uuid value) {
    if (value.is_nil()) return std::nullopt;
    return NonNilUuid(value);
  }

  [[nodiscard]] constexpr const Uuid& get() const { return value_; }
  [[nodiscard]] std::string hyphenated() const { return value_.hyphenated(); }

  friend constexpr bool operator==(const NonNilUuid&, const NonNilUuid&) = default;

 private:
  explicit constexpr NonNilUuid(Uuid value) : value_(value) {}
  Uuid value_;
};

}  // namespace platform::base
