/*
 * Gives the number of components in an accessor element and the bytes in each component; a Vec3 of
 * Float is 3 * 4 = 12 bytes.
 */
#include "platform/gltf/document.hpp"

namespace platform::gltf {

std::uint32_t component_count(AccessorType type) noexcept {
  switch (type) {
    case AccessorType::Scalar:
      return 1;
    case AccessorType::Vec2:
      return 2;
    case AccessorType::Vec3:
      return 3;
    case AccessorType::Vec4:
    case AccessorType::Mat2:
      return 4;
    case AccessorType::Mat3:
      return 9;
    case AccessorType::Mat4:
      break;
  }
  // Mat4 leaves the switch to end here, so each path through the function returns a value.
  return 16;
}

std::uint32_t component_size(ComponentType type) noexcept {
  switch (type) {
    case ComponentType::Byte:
    case ComponentType::UnsignedByte:
      return 1;
    case ComponentType::Short:
    case ComponentType::UnsignedShort:
      return 2;
    case ComponentType::UnsignedInt:
    case ComponentType::Float:
      break;
  }
  return 4;
}

}  // namespace platform::gltf
