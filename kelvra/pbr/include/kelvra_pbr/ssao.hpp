#pragma once

// Screen-space ambient occlusion, module kelvra_pbr::ssao.
//
// Stand-in: the camera component alone, whose presence the mesh pipeline's view key reads.

namespace kelvra_pbr::ssao {

struct ScreenSpaceAmbientOcclusion {};

}  // namespace kelvra_pbr::ssao
