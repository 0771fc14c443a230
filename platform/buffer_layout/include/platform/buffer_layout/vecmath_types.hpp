#pragma once

// The vector-math types in GPU buffers: vectors of f32, i32 and u32 as `vecN<f32>`, `vecN<i32>` and
// `vecN<u32>`, and the square f32 matrices as `matNxN<f32>`, column by column. A three-lane vector
// takes 12 bytes at a 16-byte alignment, so a following scalar fills its fourth lane; `Vec3A` is
// written as the same 12 bytes. A matrix's columns are vectors of its rows, each at the column
// vector's alignment: a `mat3x3<f32>` is three 12-byte columns 16 bytes apart.

#include <cstdint>
#include <cstring>

#include "platform/buffer_layout/shader_type.hpp"
#include "platform/vecmath/mat.hpp"
#include "platform/vecmath/vec.hpp"

namespace platform::buffer_layout {

namespace detail {

// A vector of `Lanes` 4-byte lanes whose first lane is at the start of the host value.
template <class V, std::uint64_t Lanes>
struct Vector {
  static constexpr std::uint64_t SIZE = Lanes * 4;
  static constexpr std::uint64_t ALIGN = Lanes == 2 ? 8 : 16;
  template <AddressSpace>
  static constexpr Layout layout() noexcept {
    return {ALIGN, SIZE, SIZE, 0};
  }
  template <AddressSpace>
  static void write(const V& value, std::uint8_t* out) noexcept {
    std::memcpy(out, &value.x, SIZE);
  }
};

// A square matrix of `Columns` columns of type `Col`, held as the members x_axis, y_axis, ...
template <class M, class Col, std::uint64_t Columns>
struct Matrix {
  static constexpr std::uint64_t STRIDE = round_up(Vector<Col, Columns>::ALIGN, Vector<Col, Columns>::SIZE);
  template <AddressSpace>
  static constexpr Layout layout() noexcept {
    return {Vector<Col, Columns>::ALIGN, Columns * STRIDE, Columns * STRIDE, 0};
  }
  template <AddressSpace S>
  static void write(const M& value, std::uint8_t* out) noexcept {
    const Col* columns[4] = {&value.x_axis, &value.y_axis, nullptr, nullptr};
    if constexpr (Columns > 2) columns[2] = &value.z_axis;
    if constexpr (Columns > 3) columns[3] = &value.w_axis;
    for (std::uint64_t i = 0; i < Columns; ++i) {
      Vector<Col, Columns>::template write<S>(*columns[i], out + i * STRIDE);
      pad(out + i * STRIDE, Vector<Col, Columns>::SIZE, STRIDE);
    }
  }
};

}  // namespace detail

template <class T>
requires(sizeof(T) == 4) struct ShaderType<vecmath::Vec2T<T>> : detail::Vector<vecmath::Vec2T<T>, 2> {
};
template <class T, std::size_t Align>
requires(sizeof(T) == 4) struct ShaderType<vecmath::Vec3T<T, Align>>
    : detail::Vector<vecmath::Vec3T<T, Align>, 3> {
};
template <class T>
requires(sizeof(T) == 4) struct ShaderType<vecmath::Vec4T<T>> : detail::Vector<vecmath::Vec4T<T>, 4> {
};

template <>
struct ShaderType<vecmath::Mat2> : detail::Matrix<vecmath::Mat2, vecmath::Vec2, 2> {};
template <>
struct ShaderType<vecmath::Mat3> : detail::Matrix<vecmath::Mat3, vecmath::Vec3, 3> {};
template <>
struct ShaderType<vecmath::Mat3A> : detail::Matrix<vecmath::Mat3A, vecmath::Vec3A, 3> {};
template <>
struct ShaderType<vecmath::Mat4> : detail::Matrix<vecmath::Mat4, vecmath::Vec4, 4> {};

}  // namespace platform::buffer_layout
