#pragma once

// `RenderLayers`, module kelvra_camera::visibility::render_layers: the numbered layers a view or an
// entity belongs to. An entity is a candidate for a view only when the two share a layer; an
// entity or view without the component stands for layer 0 alone. Reflection:
// kelvra_camera/visibility/render_layers_reflect.hpp.

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/base/small_vector.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvra_camera::visibility::render_layers {

// Layer n is bit (n mod 64) of word (n / 64); words missing from the end of the list count as zero.
// One word is kept inline, so layers 0 to 63 need no allocation. Layer numbers have no bound but
// memory: layer 1,000,000 makes a list of 15,626 words.
struct RenderLayers {
  // Reflected as "u64" (the standard 64-bit alias reflects as the size type here).
  using Word = unsigned long long;
  using Words = platform::base::SmallVector<Word, 1>;
  static constexpr std::size_t BITS_PER_WORD = 64;

  Words words;

  // Layer 0 alone.
  RenderLayers() : words{Word{1}} {}
  // GCC 12 at -O3 reads the move of a small vector that holds its words inline as a read of its
  // unset heap fields (-Wmaybe-uninitialized, -Wuninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
  explicit RenderLayers(Words list) : words(std::move(list)) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // No layer: intersects nothing (but itself).
  [[nodiscard]] static RenderLayers none() { return RenderLayers(Words{}); }
  // One layer.
  [[nodiscard]] static RenderLayers layer(std::size_t n) { return none().with(n); }
  // Every listed layer.
  [[nodiscard]] static RenderLayers from_layers(std::initializer_list<std::size_t> layers) {
    RenderLayers out = none();
    for (const std::size_t n : layers) out.add(n);
    return out;
  }

  // The value stood for by an absent component. Users pass this one shared, never-modified value
  // in place of a missing component, so two absent components meet through the same storage.
  [[nodiscard]] static const RenderLayers& shared_default() noexcept;

  // Adds layer n, growing the list to n / 64 + 1 words when it is shorter.
  void add(std::size_t n) {
    const std::size_t word = n / BITS_PER_WORD;
    if (words.size() <= word) words.resize(word + 1, Word{0});
    words[word] |= Word{1} << (n % BITS_PER_WORD);
  }
  // Clears layer n; the list keeps its length.
  void remove(std::size_t n) noexcept {
    const std::size_t word = n / BITS_PER_WORD;
    if (word < words.size()) words[word] &= ~(Word{1} << (n % BITS_PER_WORD));
  }
  [[nodiscard]] RenderLayers with(std::size_t n) && {
    add(n);
    return std::move(*this);
  }
  [[nodiscard]] RenderLayers with(std::size_t n) const& { return RenderLayers(*this).with(n); }
  [[nodiscard]] RenderLayers without(std::size_t n) const& {
    RenderLayers out(*this);
    out.remove(n);
    return out;
  }

  [[nodiscard]] bool contains(std::size_t n) const noexcept {
    const std::size_t word = n / BITS_PER_WORD;
    return word < words.size() && ((words[word] >> (n % BITS_PER_WORD)) & 1u) != 0;
  }

  // Whether the two share a layer. The same storage on both sides (one value, or the shared
  // default twice) answers true without reading the words, even for an empty list.
  [[nodiscard]] bool intersects(const RenderLayers& other) const noexcept {
    if (words.data() == other.words.data()) return true;
    const std::size_t n = words.size() < other.words.size() ? words.size() : other.words.size();
    for (std::size_t i = 0; i < n; ++i) {
      if ((words[i] & other.words[i]) != 0) return true;
    }
    return false;
  }

  // The layer numbers in ascending order: 64 x word index + bit index of every set bit.
  [[nodiscard]] std::vector<std::size_t> layers() const;

  // "RenderLayers([0, 3, 64])".
  [[nodiscard]] std::string debug_string() const;

  // Exact word lists: [1] and [1, 0] name the same layers but are different values.
  friend bool operator==(const RenderLayers& a, const RenderLayers& b) noexcept { return a.words == b.words; }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RenderLayers>();
  }
};

}  // namespace kelvra_camera::visibility::render_layers

namespace kelvra_camera::visibility {
using render_layers::RenderLayers;
}  // namespace kelvra_camera::visibility
