#pragma once

// Small glTF documents built by hand for the loader tests: typed data appended to one buffer, each
// run with a view of its own and an accessor over it.
//
//   DocumentBuilder b;
//   const Index positions = b.add<float, 3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
//   auto converted = convert_attribute("POSITION", positions, b.document, b.blocks(), ...);

#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelvra_gltf::gltf_document_support {

using platform::gltf::Index;

template <class T>
constexpr platform::gltf::ComponentType component_type_of() {
  using platform::gltf::ComponentType;
  if constexpr (std::is_same_v<T, float>) return ComponentType::Float;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return ComponentType::UnsignedInt;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return ComponentType::UnsignedShort;
  else if constexpr (std::is_same_v<T, std::int16_t>) return ComponentType::Short;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return ComponentType::UnsignedByte;
  else return ComponentType::Byte;
}

constexpr platform::gltf::AccessorType accessor_type_of(std::size_t components) {
  using platform::gltf::AccessorType;
  switch (components) {
    case 1: return AccessorType::Scalar;
    case 2: return AccessorType::Vec2;
    case 3: return AccessorType::Vec3;
    case 4: return AccessorType::Vec4;
    case 9: return AccessorType::Mat3;
    default: return AccessorType::Mat4;
  }
}

struct DocumentBuilder {
  platform::gltf::Document document;
  std::vector<std::vector<std::uint8_t>> buffers{1};

  DocumentBuilder() { document.buffers.resize(1); }

  // Appends `bytes` to buffer 0 at a 4-byte boundary and adds a view over them; its index.
  Index add_view(const void* bytes, std::size_t size, std::optional<std::uint32_t> stride = std::nullopt) {
    std::vector<std::uint8_t>& buffer = buffers[0];
    buffer.resize((buffer.size() + 3) / 4 * 4);
    platform::gltf::BufferView view;
    view.buffer = 0;
    view.byte_offset = buffer.size();
    view.byte_length = size;
    view.byte_stride = stride;
    buffer.resize(buffer.size() + size);
    if (size != 0) std::memcpy(buffer.data() + view.byte_offset, bytes, size);
    document.buffers[0].byte_length = buffer.size();
    document.buffer_views.push_back(view);
    return static_cast<Index>(document.buffer_views.size() - 1);
  }

  // Adds an accessor and returns its index.
  Index add_accessor(platform::gltf::Accessor accessor) {
    document.accessors.push_back(std::move(accessor));
    return static_cast<Index>(document.accessors.size() - 1);
  }

  // The elements tightly packed in a view of their own, under an accessor of their type (N of 1 to
  // 4 a scalar or vector, 16 a MAT4).
  template <class T, std::size_t N>
  Index add(const std::vector<std::array<T, N>>& elements, bool normalized = false) {
    platform::gltf::Accessor accessor;
    accessor.buffer_view = add_view(elements.data(), elements.size() * sizeof(elements[0]));
    accessor.component_type = component_type_of<T>();
    accessor.type = accessor_type_of(N);
    accessor.normalized = normalized;
    accessor.count = elements.size();
    return add_accessor(std::move(accessor));
  }

  template <class T>
  Index add_scalars(const std::vector<T>& values) {
    platform::gltf::Accessor accessor;
    accessor.buffer_view = add_view(values.data(), values.size() * sizeof(T));
    accessor.component_type = component_type_of<T>();
    accessor.type = platform::gltf::AccessorType::Scalar;
    accessor.count = values.size();
    return add_accessor(std::move(accessor));
  }

  [[nodiscard]] platform::gltf::BufferBlocks blocks() const { return buffers; }
};

}  // namespace kelvra_gltf::gltf_document_support
