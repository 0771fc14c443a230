#pragma once

// The written and read forms of the 3D camera's load op and depth usage bits.
//
// - `Camera3dDepthLoadOp`: an enum "Camera3dDepthLoadOp" whose variant is read by its exact name
//   ("Clear", "Load", as text or bytes) or by its unsigned index ("variant index 0 <= i < 2" for a
//   greater one); every other identifier is refused as a "variant identifier". `Clear` holds one
//   f32 as a newtype payload, `Load` is a unit variant. Any other shape is an invalid type against
//   "enum Camera3dDepthLoadOp".
// - `Camera3dDepthTextureUsage`: a newtype struct "Camera3dDepthTextureUsage" around its u32, read
//   from that newtype or from a sequence whose first element is the u32 (an empty one is an
//   invalid length against "tuple struct Camera3dDepthTextureUsage with 1 element"); any other
//   shape is an invalid type against "tuple struct Camera3dDepthTextureUsage".

#include "kelvra_camera/components/camera3d.hpp"

#include <platform/serial/form.hpp>

template <>
struct platform::serial::Form<kelvra_camera::components::Camera3dDepthLoadOp> {
  static Status write(const kelvra_camera::components::Camera3dDepthLoadOp& value, Writer& writer);
  static Result<kelvra_camera::components::Camera3dDepthLoadOp> read(Reader& reader);
};

template <>
struct platform::serial::Form<kelvra_camera::components::Camera3dDepthTextureUsage> {
  static Status write(const kelvra_camera::components::Camera3dDepthTextureUsage& value, Writer& writer);
  static Result<kelvra_camera::components::Camera3dDepthTextureUsage> read(Reader& reader);
};
