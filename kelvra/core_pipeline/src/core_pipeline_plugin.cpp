#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"

namespace kelvra_core_pipeline {

void CorePipelinePlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_core_pipeline
