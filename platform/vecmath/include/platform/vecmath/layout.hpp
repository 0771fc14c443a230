/*
 * Checks at compile time that each listed vector, mask, quaternion, matrix and affine type has the
 * size, alignment and field offsets written here. It holds only static assertions, so it adds no
 * run-time code or data, and a mismatch stops the build of any source that includes it. The full
 * type headers are included because sizeof and offsetof need complete types, which the forward
 * declarations don't give. Each type goes through the same steps: size with alignment, then the
 * traits that allow raw copying, then field offsets where fields are named. The types build on
 * each other, so a change to a vector's layout usually shows up again in the matrices made from
 * it.
 */
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/vecmath/affine.hpp"
#include "platform/vecmath/bvec.hpp"
#include "platform/vecmath/euler.hpp"
#include "platform/vecmath/mat.hpp"
#include "platform/vecmath/quat.hpp"
#include "platform/vecmath/vec.hpp"

// The memory layout of every value type, fixed at compile time: reflection reaches fields in place
// and GPU buffers copy these values byte for byte, so a change here is a format change.

namespace vecmath::layout_check {

static_assert(sizeof(BVec2) == 2 && alignof(BVec2) == 1);
// Standard layout is what makes offsetof well defined on the type, and trivially copyable is what
// makes a memcpy of it valid, so this pair is asserted for each struct and class below.
static_assert(std::is_standard_layout_v<BVec2> && std::is_trivially_copyable_v<BVec2>);
// Offsets catch what the size can't: swapping x and y would still give two bytes, but every stored
// value would then read back with its lanes exchanged.
static_assert(offsetof(BVec2, x) == 0 && offsetof(BVec2, y) == 1);
// Three lanes stay three bytes and aren't rounded up to four, so in an array the element at index
// 1 starts at byte 3.
static_assert(sizeof(BVec3) == 3 && alignof(BVec3) == 1);
static_assert(std::is_standard_layout_v<BVec3> && std::is_trivially_copyable_v<BVec3>);
static_assert(offsetof(BVec3, x) == 0 && offsetof(BVec3, y) == 1 && offsetof(BVec3, z) == 2);
static_assert(sizeof(BVec4) == 4 && alignof(BVec4) == 1);
static_assert(std::is_standard_layout_v<BVec4> && std::is_trivially_copyable_v<BVec4>);
static_assert(offsetof(BVec4, x) == 0 && offsetof(BVec4, y) == 1 && offsetof(BVec4, z) == 2 &&
              offsetof(BVec4, w) == 3);
// The aligned mask takes 16 bytes where BVec3 takes 3, so the two can't be copied onto each other
// byte for byte. Only its size, alignment and traits are fixed here, not the position of any lane.
static_assert(sizeof(BVec3A) == 16 && alignof(BVec3A) == 16);
static_assert(std::is_standard_layout_v<BVec3A> && std::is_trivially_copyable_v<BVec3A>);
static_assert(sizeof(BVec4A) == 16 && alignof(BVec4A) == 16);
static_assert(std::is_standard_layout_v<BVec4A> && std::is_trivially_copyable_v<BVec4A>);
static_assert(sizeof(I8Vec2) == 2 && alignof(I8Vec2) == 1);
static_assert(std::is_standard_layout_v<I8Vec2> && std::is_trivially_copyable_v<I8Vec2>);
static_assert(offsetof(I8Vec2, x) == 0 && offsetof(I8Vec2, y) == 1);
static_assert(sizeof(I8Vec3) == 3 && alignof(I8Vec3) == 1);
static_assert(std::is_standard_layout_v<I8Vec3> && std::is_trivially_copyable_v<I8Vec3>);
static_assert(offsetof(I8Vec3, x) == 0 && offsetof(I8Vec3, y) == 1 && offsetof(I8Vec3, z) == 2);
static_assert(sizeof(I8Vec4) == 4 && alignof(I8Vec4) == 1);
static_assert(std::is_standard_layout_v<I8Vec4> && std::is_trivially_copyable_v<I8Vec4>);
static_assert(offsetof(I8Vec4, x) == 0 && offsetof(I8Vec4, y) == 1 && offsetof(I8Vec4, z) == 2 &&
              offsetof(I8Vec4, w) == 3);
static_assert(sizeof(U8Vec2) == 2 && alignof(U8Vec2) == 1);
static_assert(std::is_standard_layout_v<U8Vec2> && std::is_trivially_copyable_v<U8Vec2>);
static_assert(offsetof(U8Vec2, x) == 0 && offsetof(U8Vec2, y) == 1);
static_assert(sizeof(U8Vec3) == 3 && alignof(U8Vec3) == 1);
static_assert(std::is_standard_layout_v<U8Vec3> && std::is_trivially_copyable_v<U8Vec3>);
static_assert(offsetof(U8Vec3, x) == 0 && offsetof(U8Vec3, y) == 1 && offsetof(U8Vec3, z) == 2);
static_assert(sizeof(U8Vec4) == 4 && alignof(U8Vec4) == 1);
static_assert(std::is_standard_layout_v<U8Vec4> && std::is_trivially_copyable_v<U8Vec4>);
static_assert(offsetof(U8Vec4, x) == 0 && offsetof(U8Vec4, y) == 1 && offsetof(U8Vec4, z) == 2 &&
              offsetof(U8Vec4, w) == 3);
// Integer vectors take the alignment of their scalar, here 2, whatever their total size.
static_assert(sizeof(I16Vec2) == 4 && alignof(I16Vec2) == 2);
static_assert(std::is_standard_layout_v<I16Vec2> && std::is_trivially_copyable_v<I16Vec2>);
static_assert(offsetof(I16Vec2, x) == 0 && offsetof(I16Vec2, y) == 2);
static_assert(sizeof(I16Vec3) == 6 && alignof(I16Vec3) == 2);
static_assert(std::is_standard_layout_v<I16Vec3> && std::is_trivially_copyable_v<I16Vec3>);
static_assert(offsetof(I16Vec3, x) == 0 && offsetof(I16Vec3, y) == 2 && offsetof(I16Vec3, z) == 4);
// Eight bytes in size but only 2-aligned: an I16Vec4 may start at an address such as 6, so it must
// not be accessed as if it were an aligned 64-bit integer.
static_assert(sizeof(I16Vec4) == 8 && alignof(I16Vec4) == 2);
static_assert(std::is_standard_layout_v<I16Vec4> && std::is_trivially_copyable_v<I16Vec4>);
static_assert(offsetof(I16Vec4, x) == 0 && offsetof(I16Vec4, y) == 2 && offsetof(I16Vec4, z) == 4 &&
              offsetof(I16Vec4, w) == 6);
static_assert(sizeof(U16Vec2) == 4 && alignof(U16Vec2) == 2);
static_assert(std::is_standard_layout_v<U16Vec2> && std::is_trivially_copyable_v<U16Vec2>);
static_assert(offsetof(U16Vec2, x) == 0 && offsetof(U16Vec2, y) == 2);
static_assert(sizeof(U16Vec3) == 6 && alignof(U16Vec3) == 2);
static_assert(std::is_standard_layout_v<U16Vec3> && std::is_trivially_copyable_v<U16Vec3>);
static_assert(offsetof(U16Vec3, x) == 0 && offsetof(U16Vec3, y) == 2 && offsetof(U16Vec3, z) == 4);
static_assert(sizeof(U16Vec4) == 8 && alignof(U16Vec4) == 2);
static_assert(std::is_standard_layout_v<U16Vec4> && std::is_trivially_copyable_v<U16Vec4>);
static_assert(offsetof(U16Vec4, x) == 0 && offsetof(U16Vec4, y) == 2 && offsetof(U16Vec4, z) == 4 &&
              offsetof(U16Vec4, w) == 6);
static_assert(sizeof(IVec2) == 8 && alignof(IVec2) == 4);
static_assert(std::is_standard_layout_v<IVec2> && std::is_trivially_copyable_v<IVec2>);
static_assert(offsetof(IVec2, x) == 0 && offsetof(IVec2, y) == 4);
static_assert(sizeof(IVec3) == 12 && alignof(IVec3) == 4);
static_assert(std::is_standard_layout_v<IVec3> && std::is_trivially_copyable_v<IVec3>);
static_assert(offsetof(IVec3, x) == 0 && offsetof(IVec3, y) == 4 && offsetof(IVec3, z) == 8);
// Same size as Vec4 but aligned to 4 instead of 16. After a single leading float in a struct, an
// IVec4 member lands at offset 4, while a Vec4 member lands at offset 16.
static_assert(sizeof(IVec4) == 16 && alignof(IVec4) == 4);
static_assert(std::is_standard_layout_v<IVec4> && std::is_trivially_copyable_v<IVec4>);
static_assert(offsetof(IVec4, x) == 0 && offsetof(IVec4, y) == 4 && offsetof(IVec4, z) == 8 &&
              offsetof(IVec4, w) == 12);
static_assert(sizeof(UVec2) == 8 && alignof(UVec2) == 4);
static_assert(std::is_standard_layout_v<UVec2> && std::is_trivially_copyable_v<UVec2>);
static_assert(offsetof(UVec2, x) == 0 && offsetof(UVec2, y) == 4);
static_assert(sizeof(UVec3) == 12 && alignof(UVec3) == 4);
static_assert(std::is_standard_layout_v<UVec3> && std::is_trivially_copyable_v<UVec3>);
static_assert(offsetof(UVec3, x) == 0 && offsetof(UVec3, y) == 4 && offsetof(UVec3, z) == 8);
static_assert(sizeof(UVec4) == 16 && alignof(UVec4) == 4);
static_assert(std::is_standard_layout_v<UVec4> && std::is_trivially_copyable_v<UVec4>);
static_assert(offsetof(UVec4, x) == 0 && offsetof(UVec4, y) == 4 && offsetof(UVec4, z) == 8 &&
              offsetof(UVec4, w) == 12);
// This needs a target that aligns a long long member to 8 bytes. The 32-bit x86 System V ABI
// aligns it to 4 inside structs, so the build would stop here on such a target.
static_assert(sizeof(I64Vec2) == 16 && alignof(I64Vec2) == 8);
static_assert(std::is_standard_layout_v<I64Vec2> && std::is_trivially_copyable_v<I64Vec2>);
static_assert(offsetof(I64Vec2, x) == 0 && offsetof(I64Vec2, y) == 8);
static_assert(sizeof(I64Vec3) == 24 && alignof(I64Vec3) == 8);
static_assert(std::is_standard_layout_v<I64Vec3> && std::is_trivially_copyable_v<I64Vec3>);
static_assert(offsetof(I64Vec3, x) == 0 && offsetof(I64Vec3, y) == 8 && offsetof(I64Vec3, z) == 16);
static_assert(sizeof(I64Vec4) == 32 && alignof(I64Vec4) == 8);
static_assert(std::is_standard_layout_v<I64Vec4> && std::is_trivially_copyable_v<I64Vec4>);
static_assert(offsetof(I64Vec4, x) == 0 && offsetof(I64Vec4, y) == 8 && offsetof(I64Vec4, z) == 16 &&
              offsetof(I64Vec4, w) == 24);
static_assert(sizeof(U64Vec2) == 16 && alignof(U64Vec2) == 8);
static_assert(std::is_standard_layout_v<U64Vec2> && std::is_trivially_copyable_v<U64Vec2>);
static_assert(offsetof(U64Vec2, x) == 0 && offsetof(U64Vec2, y) == 8);
static_assert(sizeof(U64Vec3) == 24 && alignof(U64Vec3) == 8);
static_assert(std::is_standard_layout_v<U64Vec3> && std::is_trivially_copyable_v<U64Vec3>);
static_assert(offsetof(U64Vec3, x) == 0 && offsetof(U64Vec3, y) == 8 && offsetof(U64Vec3, z) == 16);
static_assert(sizeof(U64Vec4) == 32 && alignof(U64Vec4) == 8);
static_assert(std::is_standard_layout_v<U64Vec4> && std::is_trivially_copyable_v<U64Vec4>);
static_assert(offsetof(U64Vec4, x) == 0 && offsetof(U64Vec4, y) == 8 && offsetof(U64Vec4, z) == 16 &&
              offsetof(U64Vec4, w) == 24);
// Vec2 keeps the 4-byte alignment of float; the 16-byte SIMD alignment starts with Vec3A and Vec4.
static_assert(sizeof(Vec2) == 8 && alignof(Vec2) == 4);
static_assert(std::is_standard_layout_v<Vec2> && std::is_trivially_copyable_v<Vec2>);
static_assert(offsetof(Vec2, x) == 0 && offsetof(Vec2, y) == 4);
// Packed form: 3 * 4 = 12 bytes, so consecutive elements of an array start at 0, 12, 24. Widening
// it to 16 would also break the Mat3 checks below.
static_assert(sizeof(Vec3) == 12 && alignof(Vec3) == 4);
static_assert(std::is_standard_layout_v<Vec3> && std::is_trivially_copyable_v<Vec3>);
static_assert(offsetof(Vec3, x) == 0 && offsetof(Vec3, y) == 4 && offsetof(Vec3, z) == 8);
// Three floats need 12 bytes, but a size must be a multiple of the alignment, so 16-byte alignment
// makes it 16.
static_assert(sizeof(Vec3A) == 16 && alignof(Vec3A) == 16);
static_assert(std::is_standard_layout_v<Vec3A> && std::is_trivially_copyable_v<Vec3A>);
// z ends at byte 12, and nothing here fixes what bytes 12 to 15 contain. Compare values by their
// fields, not with memcmp, since equal vectors may differ in those bytes.
static_assert(offsetof(Vec3A, x) == 0 && offsetof(Vec3A, y) == 4 && offsetof(Vec3A, z) == 8);
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16);
static_assert(std::is_standard_layout_v<Vec4> && std::is_trivially_copyable_v<Vec4>);
static_assert(offsetof(Vec4, x) == 0 && offsetof(Vec4, y) == 4 && offsetof(Vec4, z) == 8 &&
              offsetof(Vec4, w) == 12);
static_assert(sizeof(DVec2) == 16 && alignof(DVec2) == 8);
static_assert(std::is_standard_layout_v<DVec2> && std::is_trivially_copyable_v<DVec2>);
static_assert(offsetof(DVec2, x) == 0 && offsetof(DVec2, y) == 8);
static_assert(sizeof(DVec3) == 24 && alignof(DVec3) == 8);
static_assert(std::is_standard_layout_v<DVec3> && std::is_trivially_copyable_v<DVec3>);
static_assert(offsetof(DVec3, x) == 0 && offsetof(DVec3, y) == 8 && offsetof(DVec3, z) == 16);
// Double types keep the scalar's alignment, as SIMD_ALIGN gives 16 for float only. A 32-byte
// aligned load from a DVec4 is therefore not guaranteed to be valid.
static_assert(sizeof(DVec4) == 32 && alignof(DVec4) == 8);
static_assert(std::is_standard_layout_v<DVec4> && std::is_trivially_copyable_v<DVec4>);
static_assert(offsetof(DVec4, x) == 0 && offsetof(DVec4, y) == 8 && offsetof(DVec4, z) == 16 &&
              offsetof(DVec4, w) == 24);
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 16);
static_assert(std::is_standard_layout_v<Quat> && std::is_trivially_copyable_v<Quat>);
// The scalar part w comes last, at byte 12. Moving it to the front would keep the size at 16 but
// change the meaning of every stored rotation.
static_assert(offsetof(Quat, x) == 0 && offsetof(Quat, y) == 4 && offsetof(Quat, z) == 8 &&
              offsetof(Quat, w) == 12);
static_assert(sizeof(DQuat) == 32 && alignof(DQuat) == 8);
static_assert(std::is_standard_layout_v<DQuat> && std::is_trivially_copyable_v<DQuat>);
static_assert(offsetof(DQuat, x) == 0 && offsetof(DQuat, y) == 8 && offsetof(DQuat, z) == 16 &&
              offsetof(DQuat, w) == 24);
// Two 4-aligned Vec2 columns already fill 16 bytes; the alignment of 16 comes from the alignas on
// Mat2T, and without it this assertion would fail.
static_assert(sizeof(Mat2) == 16 && alignof(Mat2) == 16);
static_assert(std::is_standard_layout_v<Mat2> && std::is_trivially_copyable_v<Mat2>);
// Columns are contiguous, so the floats lie in the order x_axis.x, x_axis.y, y_axis.x, y_axis.y at
// bytes 0, 4, 8 and 12.
static_assert(offsetof(Mat2, x_axis) == 0 && offsetof(Mat2, y_axis) == 8);
// Mat3T has no alignas of its own, so size and alignment follow the column type: 3 * 12 = 36 bytes
// aligned to 4 for Vec3 columns.
static_assert(sizeof(Mat3) == 36 && alignof(Mat3) == 4);
static_assert(std::is_standard_layout_v<Mat3> && std::is_trivially_copyable_v<Mat3>);
static_assert(offsetof(Mat3, x_axis) == 0 && offsetof(Mat3, y_axis) == 12 && offsetof(Mat3, z_axis) == 24);
static_assert(sizeof(Mat3A) == 48 && alignof(Mat3A) == 16);
static_assert(std::is_standard_layout_v<Mat3A> && std::is_trivially_copyable_v<Mat3A>);
// Columns start every 16 bytes here but every 12 in Mat3: z_axis.y is at 32 + 4 = 36 in this type
// and at 24 + 4 = 28 in the packed one. Converting between them has to go through Mat3T::from, not
// a raw copy.
static_assert(offsetof(Mat3A, x_axis) == 0 && offsetof(Mat3A, y_axis) == 16 && offsetof(Mat3A, z_axis) == 32);
static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 16);
static_assert(std::is_standard_layout_v<Mat4> && std::is_trivially_copyable_v<Mat4>);
// from_translation stores its vector in w_axis, so a translation's x, y and z are found at bytes
// 48, 52 and 56.
static_assert(offsetof(Mat4, x_axis) == 0 && offsetof(Mat4, y_axis) == 16 && offsetof(Mat4, z_axis) == 32 &&
              offsetof(Mat4, w_axis) == 48);
// For double the alignas on Mat2T evaluates to 8, which the columns already have, so it changes
// nothing.
static_assert(sizeof(DMat2) == 32 && alignof(DMat2) == 8);
static_assert(std::is_standard_layout_v<DMat2> && std::is_trivially_copyable_v<DMat2>);
static_assert(offsetof(DMat2, x_axis) == 0 && offsetof(DMat2, y_axis) == 16);
static_assert(sizeof(DMat3) == 72 && alignof(DMat3) == 8);
static_assert(std::is_standard_layout_v<DMat3> && std::is_trivially_copyable_v<DMat3>);
static_assert(offsetof(DMat3, x_axis) == 0 && offsetof(DMat3, y_axis) == 24 && offsetof(DMat3, z_axis) == 48);
static_assert(sizeof(DMat4) == 128 && alignof(DMat4) == 8);
static_assert(std::is_standard_layout_v<DMat4> && std::is_trivially_copyable_v<DMat4>);
static_assert(offsetof(DMat4, x_axis) == 0 && offsetof(DMat4, y_axis) == 32 &&
              offsetof(DMat4, z_axis) == 64 && offsetof(DMat4, w_axis) == 96);
// The translation starts at 16, and two floats there end at byte 24; the 16-byte alignment then
// rounds the size up to 32.
static_assert(sizeof(Affine2) == 32 && alignof(Affine2) == 16);
static_assert(std::is_standard_layout_v<Affine2> && std::is_trivially_copyable_v<Affine2>);
static_assert(offsetof(Affine2, matrix2) == 0 && offsetof(Affine2, translation) == 16);
static_assert(sizeof(Affine3A) == 64 && alignof(Affine3A) == 16);
static_assert(std::is_standard_layout_v<Affine3A> && std::is_trivially_copyable_v<Affine3A>);
// Size and translation offset match those of Mat4, yet the bytes aren't interchangeable: an affine
// Mat4 holds 0, 0, 0, 1 in the fourth float of its columns, while nothing fixes those bytes here.
static_assert(offsetof(Affine3A, matrix3) == 0 && offsetof(Affine3A, translation) == 48);
static_assert(sizeof(DAffine2) == 48 && alignof(DAffine2) == 8);
static_assert(std::is_standard_layout_v<DAffine2> && std::is_trivially_copyable_v<DAffine2>);
static_assert(offsetof(DAffine2, matrix2) == 0 && offsetof(DAffine2, translation) == 32);
// 72 bytes of matrix plus three doubles give 96, already a multiple of 8, so no tail is added.
static_assert(sizeof(DAffine3) == 96 && alignof(DAffine3) == 8);
static_assert(std::is_standard_layout_v<DAffine3> && std::is_trivially_copyable_v<DAffine3>);
static_assert(offsetof(DAffine3, matrix3) == 0 && offsetof(DAffine3, translation) == 72);
// Enumerators count up from 0, so the last of the 24 must be 23; adding or removing one before it
// breaks the build. Reordering earlier ones leaves 23 unchanged but alters stored values and the
// row euler_axes picks, so their order must be kept too.
static_assert(sizeof(EulerRot) == 1 && static_cast<int>(EulerRot::XZXEx) == 23);

}  // namespace vecmath::layout_check
