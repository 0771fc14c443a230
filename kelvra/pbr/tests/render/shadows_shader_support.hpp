#pragma once

// What the tests of the shadow and cluster libraries share beside their libraries
// (`shadow_libraries`): the form of the cluster tables they bind, and the shadow filter method
// definitions a pipeline sets.

#include "lighting_shader_support.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

// The storage buffer count of a device on which the view's cluster tables take their uniform form.
// The software driver's tests bind that form: the SPIR-V writer wraps the storage form's
// runtime-sized record in a further block, which the driver's compiler rejects.
inline constexpr std::uint32_t UNIFORM_FORM = 2;

// The shadow filter method definitions a pipeline may set: none, or exactly one.
struct FilterMethod {
  const char* name;
  std::vector<std::string> defs;
};

inline const std::vector<FilterMethod>& filter_methods() {
  static const std::vector<FilterMethod> methods{
      {"none", {}},
      {"hardware_2x2", {"SHADOW_FILTER_METHOD_HARDWARE_2X2"}},
      {"gaussian", {"SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"temporal", {"SHADOW_FILTER_METHOD_TEMPORAL"}},
  };
  return methods;
}

}  // namespace kelvra_pbr::render::shader_testing
