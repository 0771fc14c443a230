#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvra_diagnostic {

// The name of a diagnostic ("frame_time", "fps", ...): its text and the
// 64-bit FNV-1a hash of the text's bytes, computed once when the path is made.
// The text is either static (borrowed, never freed) or owned and shared by the
// copies of the path. Maps keyed by paths hash with the stored hash.
class DiagnosticPath {
 public:
  // A path over a string literal, borrowed for good. Constant-initialisable,
  // so paths kept in static constants need no start-up code:
  //   static constinit const DiagnosticPath FPS{"fps"};
  template <std::size_t N>
  constexpr explicit DiagnosticPath(const char (&text)[N]) noexcept
      : text_(text, N - 1), hash_(fnv1a(text_)) {}
  // A path over text that outlives every use of the path.
  [[nodiscard]] static DiagnosticPath from_static(std::string_view text) noexcept {
    return DiagnosticPath(text, nullptr);
  }
  // A path owning a copy of the text.
  explicit DiagnosticPath(std::string text);

  [[nodiscard]] constexpr std::string_view as_str() const noexcept { return text_; }
  [[nodiscard]] constexpr std::uint64_t hash() const noexcept { return hash_; }
  // What the engine's hash maps hash a path by.
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return hash_; }

  // Equal when the hash, the length and the bytes are equal.
  [[nodiscard]] friend constexpr bool operator==(const DiagnosticPath& a, const DiagnosticPath& b) noexcept {
    return a.hash_ == b.hash_ && a.text_ == b.text_;
  }

  // The 64-bit FNV-1a hash of the bytes of `text`.
  [[nodiscard]] static constexpr std::uint64_t fnv1a(std::string_view text) noexcept {
    std::uint64_t hash = OFFSET_BASIS;
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= PRIME;
    }
    return hash;
  }

 private:
  static constexpr std::uint64_t OFFSET_BASIS = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t PRIME = 0x100000001b3ull;

  constexpr DiagnosticPath(std::string_view text, std::nullptr_t) noexcept : text_(text), hash_(fnv1a(text)) {}
  explicit DiagnosticPath(std::shared_ptr<const std::string> owned) noexcept;

  // Keeps owned text alive; empty for static text. The heap string never
  // moves, so text_ stays valid across copies and moves of the path.
  std::shared_ptr<const std::string> owned_;
  std::string_view text_;
  std::uint64_t hash_;
};

}  // namespace kelvra_diagnostic
