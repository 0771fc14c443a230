#pragma once

// Render-world marker, module kelvra_pbr::prepass: material type M takes part in the prepass and
// deferred passes. Set once by M's material plugin and never removed.

namespace kelvra_pbr::prepass {

template <class M>
struct PrepassEnabled {};

}  // namespace kelvra_pbr::prepass
