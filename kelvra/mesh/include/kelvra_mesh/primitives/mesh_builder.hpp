#pragma once

// The interface of the shape mesh builders: a small settings record whose `build` reads the record
// and returns a new mesh, leaving the record as it was.

#include "kelvra_mesh/mesh.hpp"

#include <concepts>

namespace kelvra_mesh {

template <class B>
concept MeshBuilder = requires(const B& builder) {
  { builder.build() } -> std::same_as<Mesh>;
};

}  // namespace kelvra_mesh
