#pragma once

// `OpaqueRecord<Bytes>`, module kelvra_pbr::render: a GPU record of a fixed size whose fields the
// CPU side does not model yet. The per-view buffers of lights, fog, light probes and screen-space
// reflections hold such records until the code that fills them arrives; each is written as zeros,
// which every shader reading it takes as "nothing there".

#include <platform/buffer_layout/shader_type.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvra_pbr::render {

template <std::size_t Bytes>
struct OpaqueRecord {
  static_assert(Bytes % 8 == 0, "records are made of 8-byte words at least");
  static constexpr std::size_t SIZE = Bytes;
};

}  // namespace kelvra_pbr::render

// Laid out as a WGSL struct of `Bytes` bytes: 16-byte aligned when its size allows, else 8.
template <std::size_t Bytes>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::OpaqueRecord<Bytes>> {
  template <AddressSpace S>
  static constexpr Layout layout() noexcept {
    constexpr std::uint64_t align = Bytes % 16 == 0 ? 16 : 8;
    const std::uint64_t extent = S == AddressSpace::Uniform ? round_up(16, Bytes) : Bytes;
    return Layout{align, Bytes, extent, 0};
  }
  template <AddressSpace S>
  static void write(const kelvra_pbr::render::OpaqueRecord<Bytes>&, std::uint8_t* out) {
    std::memset(out, 0, Bytes);
  }
};
