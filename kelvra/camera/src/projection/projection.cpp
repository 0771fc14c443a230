/*
 * Lets callers use a projection without knowing which of its three variants it holds: the calls go
 * by the variant index to the held payload, or through the pointer a custom projection keeps. The
 * const matrix and corner queries share one dispatcher, while the other calls switch for
 * themselves. The usability check and the frustum are built on those same queries, so they reflect
 * the last update and keep no state of their own.
 */
#include "kelvra_camera/projection/projection.hpp"

#include "kelvra_camera/primitives/frustum.hpp"

#include <kelvra_reflect/debug.hpp>

#include <cmath>
#include <string>

namespace kelvra_camera::projection {

namespace {

// The held projection's own interface: the payload, or the box of a custom projection.
template <class F>
decltype(auto) with_projection(const Projection& p, F&& f) {
  // The return type is deduced from all three calls, so f must give the same type for both
  // payloads and for the custom interface. A fourth variant would land in the default case, where
  // std::get<2> throws.
  switch (p.index()) {
    case 0:
      return f(std::get<0>(p).field0);
    case 1:
      return f(std::get<1>(p).field0);
    default:
      return f(*std::get<2>(p).field0.dyn_projection);
  }
}

}  // namespace

vecmath::Mat4 Projection::get_clip_from_view() const {
  return with_projection(*this, [](const auto& p) { return p.get_clip_from_view(); });
}

vecmath::Mat4 Projection::get_clip_from_view_for_sub(const camera::SubCameraView& sub_view) const {
  return with_projection(*this, [&](const auto& p) { return p.get_clip_from_view_for_sub(sub_view); });
}

// Needs a mutable payload, which with_projection cannot give because it takes the projection by
// const reference.
void Projection::update(float width, float height) {
  switch (index()) {
    case 0:
      std::get<0>(*this).field0.update(width, height);
      break;
    case 1:
      std::get<1>(*this).field0.update(width, height);
      break;
    default:
      std::get<2>(*this).field0.dyn_projection->update(width, height);
      break;
  }
}

// The two payloads hold far as a field and the custom interface has it as a call, so one generic
// callable cannot serve all three.
float Projection::far() const {
  switch (index()) {
    case 0:
      return std::get<0>(*this).field0.far;
    case 1:
      return std::get<1>(*this).field0.far;
    default:
      return std::get<2>(*this).field0.dyn_projection->far();
  }
}

namespace {
bool finite(float v) noexcept { return std::isfinite(v); }
// x * 0 is 0 for a finite x and NaN otherwise: one comparison for the sixteen elements.
bool finite(const vecmath::Mat4& m) noexcept {
  const auto zero = [](const vecmath::Vec4& v) { return v.x * 0.0F + v.y * 0.0F + v.z * 0.0F + v.w * 0.0F; };
  // A NaN from one element survives the additions, and NaN == 0 is false: a single infinite
  // element makes inf * 0 = NaN and rejects the matrix. Negative elements give -0, which still
  // equals 0. This needs IEEE arithmetic; options that assume finite math may fold the test to
  // true.
  return zero(m.x_axis) + zero(m.y_axis) + zero(m.z_axis) + zero(m.w_axis) == 0.0F;
}
}  // namespace

// An infinite far distance makes the projection unusable even if its matrix is finite. The near
// distance is tested only where the payload has such a field; for a custom projection the matrix
// and far decide alone.
bool Projection::is_usable() const {
  if (!finite(get_clip_from_view()) || !finite(far())) return false;
  switch (index()) {
    case 0:
      return finite(std::get<0>(*this).field0.near);
    case 1:
      return finite(std::get<1>(*this).field0.near);
    default:
      return true;
  }
}

FrustumCorners Projection::get_frustum_corners(float z_near, float z_far) const {
  return with_projection(*this, [&](const auto& p) { return p.get_frustum_corners(z_near, z_far); });
}

primitives::Frustum Projection::compute_frustum(
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) const {
  return frustum_from_projection(get_clip_from_view(), far(), camera_transform);
}

kelvra_reflect::FmtResult Projection::debug(kelvra_reflect::Formatter& f) const {
  // The payload is rendered to text before f is involved, so the settings of f do not reach it.
  std::string payload;
  switch (index()) {
    case 0:
      payload = debug_text(std::get<0>(*this).field0);
      break;
    case 1:
      payload = debug_text(std::get<1>(*this).field0);
      break;
    default:
      payload = debug_text(std::get<2>(*this).field0);
      break;
  }
  return f.debug_tuple(variant_name())
      .field_with([&payload](kelvra_reflect::Formatter& out) { return out.write_str(payload); })
      .finish();
}

std::string debug_text(const Projection& value) { return kelvra_reflect::debug_string(value); }

}  // namespace kelvra_camera::projection
