#pragma once

// The written and read form of `ScalingMode`: an enum "ScalingMode" whose variant is read by its
// exact name or by its index 0 to 5 ("variant index 0 <= i < 6" for a greater one). `WindowSize` is
// a unit variant; the others are struct variants of f32 fields, read from a map of named fields
// (or by index 0 and 1; other keys are skipped with their values; a field given twice or missing is
// an error) or from a sequence of the fields in declared order.

#include "kelvra_camera/projection/orthographic.hpp"

#include <platform/serial/form.hpp>

template <>
struct platform::serial::Form<kelvra_camera::projection::ScalingMode> {
  static Status write(const kelvra_camera::projection::ScalingMode& value, Writer& writer);
  static Result<kelvra_camera::projection::ScalingMode> read(Reader& reader);
};
