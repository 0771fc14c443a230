#pragma once

// The primitive shapes' definitions over the shared struct reflection; the circular sector and
// segment have a flat text form of their own.

#include "kelvra_math/reflect/primitives.hpp"

#include "struct_reflect_ops.hpp"

#include <string>
#include <string_view>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_math::primitives::shape_reflection {

// The flattened form of the circular sector and segment: their arc's "radius" and "half_angle" in an
// unnamed map.
platform::serial::Status write_flat_arc(const dim2::Arc2d& arc, platform::serial::Writer& writer);
// Reads that map; any other input is refused against `expecting` ("struct CircularSector").
platform::serial::Result<dim2::Arc2d> read_flat_arc(platform::serial::Reader& reader,
                                                    std::string_view expecting);

template <class T>
platform::serial::Result<T> read_flat(platform::serial::Reader& reader) {
  static const platform::base::NeverDestroyed<std::string> expecting("struct " +
                                                         std::string(kelvra_reflect::TypePath<T>::short_type_path()));
  auto arc = read_flat_arc(reader, expecting.get());
  if (!arc) return platform::serial::fail(std::move(arc).error());
  return T{*arc};
}

}  // namespace kelvra_math::primitives::shape_reflection

#define KELVRA_MATH_SHAPE_DEFINITIONS(DIM, NAME)                    \
  KELVRA_MATH_STRUCT_REFLECTION(kelvra_math::primitives::DIM::NAME, \
                                kelvra_math::primitives::shape_tables::NAME)

// The flat arc form of the circular sector and segment.
#define KELVRA_MATH_FLAT_ARC_FORM(NAME)                                                               \
  platform::serial::Status platform::serial::Form<kelvra_math::primitives::dim2::NAME>::write(        \
      const kelvra_math::primitives::dim2::NAME& value, Writer& writer) {                             \
    return kelvra_math::primitives::shape_reflection::write_flat_arc(value.arc, writer);              \
  }                                                                                                   \
  platform::serial::Result<kelvra_math::primitives::dim2::NAME>                                       \
  platform::serial::Form<kelvra_math::primitives::dim2::NAME>::read(Reader& reader) {                 \
    return kelvra_math::primitives::shape_reflection::read_flat<kelvra_math::primitives::dim2::NAME>( \
        reader);                                                                                      \
  }
