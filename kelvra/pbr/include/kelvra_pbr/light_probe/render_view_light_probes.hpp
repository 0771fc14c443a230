#pragma once

// The light probes of one kind a view sees, module kelvra_pbr::light_probe.
//
// Stand-in: the per-view component alone, whose presence the mesh pipeline's view key reads; the
// gathering of probes comes with the light-probe plugin.

namespace kelvra_pbr::light_probe {

// Render-world component of a view: its probes of kind C (environment maps or irradiance volumes).
template <class C>
struct RenderViewLightProbes {};

}  // namespace kelvra_pbr::light_probe
