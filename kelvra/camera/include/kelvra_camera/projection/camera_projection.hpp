#pragma once

// The projection interface of cameras, module kelvra_camera::projection.
//
// A projection maps view space (right-handed, looking along -Z, +Y up) onto clip space with reverse
// depth: depth 1 on the near plane, falling with distance. Every projection answers six
// operations, in this order:
//   get_clip_from_view()               the matrix of the whole view
//   get_clip_from_view_for_sub(sub)    the matrix of one sub-rectangle of a larger image
//   update(width, height)              adapt to a target of that logical size
//   far(projection)                    the far distance, which bounds only the frustum; a free
//                                      function, since the projections keep a field `far`
//   get_frustum_corners(z_near, z_far) eight view-space points of a slice of the view volume
//   compute_frustum(transform)         the world-space culling frustum
// The first five belong to each projection; `compute_frustum` has one shared definition over
// `get_clip_from_view` and `far` (`frustum_from_projection`), which each projection type and the
// boxed form forward to.
//
// `DynCameraProjection` is the boxed form of any projection, used by `CustomProjection`.

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kelvra_transform::components::global_transform {
class GlobalTransform;
}  // namespace kelvra_transform::components::global_transform

namespace kelvra_camera::camera {
struct SubCameraView;
}  // namespace kelvra_camera::camera

namespace kelvra_camera::primitives {
struct Frustum;
}  // namespace kelvra_camera::primitives

namespace kelvra_camera::projection {

// The eight corners of a view-volume slice: bottom right, top right, top left, bottom left at
// z_near, then the same four at z_far.
using FrustumCorners = std::array<vecmath::Vec3A, 8>;

// The world-space frustum of a camera at `camera_transform` whose projection has the matrix
// `clip_from_view` and the far distance `far`: half-spaces 0 to 4 from the matrix, half-space 5
// the plane `far` in front of the camera along its view direction. A sub-view never enters it.
[[nodiscard]] primitives::Frustum frustum_from_projection(
    const vecmath::Mat4& clip_from_view, float far,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept;

// The five operations a projection type brings itself; `compute_frustum` is added for all of them.
template <class P>
concept CameraProjection = requires(P& p, const P& cp, const camera::SubCameraView& sub, float f) {
  { cp.get_clip_from_view() } -> std::same_as<vecmath::Mat4>;
  { cp.get_clip_from_view_for_sub(sub) } -> std::same_as<vecmath::Mat4>;
  { p.update(f, f) } -> std::same_as<void>;
  { far(cp) } -> std::same_as<float>;
  { cp.get_frustum_corners(f, f) } -> std::same_as<FrustumCorners>;
};

// A compile-time identity of a concrete projection type, without RTTI: the address of one
// variable per type.
using ProjectionTypeId = const void*;

namespace sealed {
template <class T>
struct ProjectionTypeTag {
  static constexpr char tag = 0;
};
}  // namespace sealed

template <class T>
[[nodiscard]] constexpr ProjectionTypeId projection_type_id() noexcept {
  return &sealed::ProjectionTypeTag<std::remove_cvref_t<T>>::tag;
}

// A debug-formattable projection: `debug_text(value)` found for it.
template <class P>
concept DebugTextProjection = requires(const P& p) {
  { debug_text(p) } -> std::convertible_to<std::string>;
};

// The boxed form of a projection. Only `BoxedProjection<T>` implements it, for every copyable
// projection type with a debug text; a holder reaches the concrete value through `downcast`.
class DynCameraProjection {
 public:
  DynCameraProjection() = default;
  DynCameraProjection(const DynCameraProjection&) = delete;
  DynCameraProjection& operator=(const DynCameraProjection&) = delete;
  virtual ~DynCameraProjection() = default;

  [[nodiscard]] virtual vecmath::Mat4 get_clip_from_view() const = 0;
  [[nodiscard]] virtual vecmath::Mat4 get_clip_from_view_for_sub(
      const camera::SubCameraView& sub_view) const = 0;
  virtual void update(float width, float height) = 0;
  [[nodiscard]] virtual float far() const = 0;
  [[nodiscard]] virtual FrustumCorners get_frustum_corners(float z_near, float z_far) const = 0;
  [[nodiscard]] primitives::Frustum compute_frustum(
      const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) const noexcept;

  [[nodiscard]] virtual std::string debug_text() const = 0;
  [[nodiscard]] virtual ProjectionTypeId type_id() const noexcept = 0;
  [[nodiscard]] virtual std::unique_ptr<DynCameraProjection> clone_box() const = 0;

  template <class T>
  [[nodiscard]] bool is() const noexcept {
    return type_id() == projection_type_id<T>();
  }
  // The held value when it is a T, else null.
  template <class T>
  [[nodiscard]] const T* downcast() const noexcept {
    return is<T>() ? static_cast<const T*>(value_address()) : nullptr;
  }
  template <class T>
  [[nodiscard]] T* downcast() noexcept {
    return is<T>() ? static_cast<T*>(const_cast<void*>(value_address())) : nullptr;
  }

 private:
  [[nodiscard]] virtual const void* value_address() const noexcept = 0;
};

template <class T>
concept BoxableProjection = CameraProjection<T> && DebugTextProjection<T> && std::copy_constructible<T> &&
    std::is_nothrow_move_constructible_v<T> && std::is_object_v<T>;

namespace sealed {
template <class T>
constexpr float far_of(const T& projection) noexcept {
  return far(projection);
}
template <class T>
std::string debug_text_of(const T& projection) {
  return std::string(debug_text(projection));
}
}  // namespace sealed

template <BoxableProjection T>
class BoxedProjection final : public DynCameraProjection {
 public:
  explicit BoxedProjection(T value) : value_(std::move(value)) {}

  vecmath::Mat4 get_clip_from_view() const override { return value_.get_clip_from_view(); }
  vecmath::Mat4 get_clip_from_view_for_sub(const camera::SubCameraView& sub_view) const override {
    return value_.get_clip_from_view_for_sub(sub_view);
  }
  void update(float width, float height) override { value_.update(width, height); }
  float far() const override { return sealed::far_of(value_); }
  FrustumCorners get_frustum_corners(float z_near, float z_far) const override {
    return value_.get_frustum_corners(z_near, z_far);
  }
  std::string debug_text() const override { return sealed::debug_text_of(value_); }
  ProjectionTypeId type_id() const noexcept override { return projection_type_id<T>(); }
  std::unique_ptr<DynCameraProjection> clone_box() const override {
    return std::make_unique<BoxedProjection<T>>(value_);
  }

 private:
  const void* value_address() const noexcept override { return &value_; }

  T value_;
};

template <BoxableProjection T>
[[nodiscard]] std::unique_ptr<DynCameraProjection> box_projection(T value) {
  return std::make_unique<BoxedProjection<T>>(std::move(value));
}

// A projection of a type the engine does not know, held in a box it owns alone. The default holds
// a default `PerspectiveProjection`. Copies clone the box; a moved-from value holds an empty box
// and may only be destroyed or assigned to.
struct CustomProjection {
  std::unique_ptr<DynCameraProjection> dyn_projection;

  CustomProjection();
  explicit CustomProjection(std::unique_ptr<DynCameraProjection> boxed) noexcept
      : dyn_projection(std::move(boxed)) {}
  CustomProjection(const CustomProjection& other);
  CustomProjection& operator=(const CustomProjection& other);
  CustomProjection(CustomProjection&&) noexcept = default;
  CustomProjection& operator=(CustomProjection&&) noexcept = default;
  ~CustomProjection();

  // Every custom projection is equal to every other: their boxed values are not compared.
  friend bool operator==(const CustomProjection&, const CustomProjection&) noexcept { return true; }
};

// "CustomProjection { dyn_projection: <the boxed projection's debug text> }".
[[nodiscard]] std::string debug_text(const CustomProjection& value);

}  // namespace kelvra_camera::projection
