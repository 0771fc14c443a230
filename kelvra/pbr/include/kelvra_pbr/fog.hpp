#pragma once

// Distance fog, module kelvra_pbr::fog.
//
// Stand-in: the camera component alone, whose presence the mesh pipeline's view key reads.

namespace kelvra_pbr::fog {

struct DistanceFog {};

}  // namespace kelvra_pbr::fog
