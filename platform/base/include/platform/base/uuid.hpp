#pragma once

#include <array>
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
    Uuid out;
    for (int i = 15; i >= 0; --i) {
      out.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
      value >>= 8;
    }
    return out;
  }
  [[nodiscard]] constexpr UuidBits as_u128() const {
    UuidBits out = 0;
    for (std::uint8_t b : bytes) out = (out << 8) | b;
    return out;
  }
  [[nodiscard]] constexpr bool is_nil() const {
    for (std::uint8_t b : bytes) {
      if (b != 0) return false;
    }
    return true;
  }

  // Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits joined by "-".
  [[nodiscard]] std::string hyphenated() const;
  // The hyphenated form (either case); none for any other text.
  static std::optional<Uuid> parse(std::string_view text);

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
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
