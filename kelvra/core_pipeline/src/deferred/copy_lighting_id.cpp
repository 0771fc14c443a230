#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

void CopyDeferredLightingIdPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id
