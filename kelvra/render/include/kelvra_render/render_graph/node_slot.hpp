#pragma once

#include <kelvra_ecs/entity/entity.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_render::render_resource {
// The engine's GPU object wrappers; slot values only pass them along.
class Buffer;
class TextureView;
class Sampler;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::render_graph {

// The kind of value a slot carries.
enum class SlotType : std::uint8_t { Buffer, TextureView, Sampler, Entity };

// "Buffer", "TextureView", "Sampler" or "Entity".
[[nodiscard]] std::string_view slot_type_name(SlotType type) noexcept;

// One value passed through a slot; its slot type is the alternative it holds.
// The GPU objects are shared: passing a value along never copies the object.
class SlotValue {
 public:
  using Value = std::variant<std::shared_ptr<const render_resource::Buffer>,
                             std::shared_ptr<const render_resource::TextureView>,
                             std::shared_ptr<const render_resource::Sampler>, kelvra_ecs::Entity>;

  SlotValue(std::shared_ptr<const render_resource::Buffer> buffer) : value_(std::move(buffer)) {}   // NOLINT
  SlotValue(std::shared_ptr<const render_resource::TextureView> view) : value_(std::move(view)) {}  // NOLINT
  SlotValue(std::shared_ptr<const render_resource::Sampler> sampler)
      : value_(std::move(sampler)) {}                       // NOLINT
  SlotValue(kelvra_ecs::Entity entity) : value_(entity) {}  // NOLINT

  [[nodiscard]] SlotType slot_type() const noexcept { return static_cast<SlotType>(value_.index()); }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

// A slot's name and the kind of value it carries.
struct SlotInfo {
  // A static name is viewed, an owned one is held.
  std::variant<std::string_view, std::string> name;
  SlotType slot_type = SlotType::Buffer;

  SlotInfo(std::string_view static_name, SlotType type) : name(static_name), slot_type(type) {}
  SlotInfo(std::string owned_name, SlotType type) : name(std::move(owned_name)), slot_type(type) {}
  SlotInfo(const char* static_name, SlotType type) : name(std::string_view(static_name)), slot_type(type) {}

  [[nodiscard]] std::string_view name_text() const noexcept {
    return std::visit([](const auto& text) { return std::string_view(text); }, name);
  }
};

// The slots of one side of a node; a slot's position is its index.
using SlotInfos = std::vector<SlotInfo>;

// Names a slot by its index or by its name.
class SlotLabel {
 public:
  enum class Kind : std::uint8_t { Index, Name };

  [[nodiscard]] static SlotLabel index(std::size_t index) { return SlotLabel(index); }
  [[nodiscard]] static SlotLabel name(std::string name) { return SlotLabel(std::move(name)); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const std::size_t* get_index() const noexcept { return std::get_if<std::size_t>(&value_); }
  [[nodiscard]] const std::string* get_name() const noexcept { return std::get_if<std::string>(&value_); }

  // Index(3) or Name("color").
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const SlotLabel&, const SlotLabel&) = default;

 private:
  explicit SlotLabel(std::size_t index) : value_(index) {}
  explicit SlotLabel(std::string name) : value_(std::move(name)) {}

  std::variant<std::size_t, std::string> value_;
};

}  // namespace kelvra_render::render_graph
