/*
 * Defines the transform plugin's build step, which leaves the app unchanged.
 */
#include "kelvra_transform/plugins.hpp"

namespace kelvra_transform::plugins {

void TransformPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_transform::plugins
