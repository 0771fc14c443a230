#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where in a document a fault lies, as a chain of labels on the stack ("mesh 2", then
// "primitive 0" inside it); the text is made only when an error needs it.
namespace platform::gltf {

struct Where {
  explicit Where(std::string_view label, std::optional<std::uint32_t> index = std::nullopt,
                 const Where* parent = nullptr) noexcept
      : label(label), index(index), parent(parent) {}

  std::string_view label;
  std::optional<std::uint32_t> index;
  const Where* parent;

  // "mesh 2 primitive 0 normalTexture".
  [[nodiscard]] std::string text() const {
    std::string out = parent != nullptr ? parent->text() + " " : std::string();
    out += label;
    if (index) out += " " + std::to_string(*index);
    return out;
  }
};

}  // namespace platform::gltf
