/*
 * Keeps the FrameCount resource and advances it by one at each run of a system in Last.
 */
#include "kelvra_diagnostic/frame_count_diagnostics_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_diagnostic {

void update_frame_count(kelvra_ecs::ResMut<FrameCount> frame_count) {
  // Unsigned arithmetic wraps at 2^32.
  frame_count->value = frame_count.get().value + 1;
}

namespace frame_count_diagnostics_plugin {

void FrameCountPlugin::build(kelvra_app::App& app) {
  app.init_resource<FrameCount>();
  // Last comes after Update, so the frame-time measurement there reads the count before this frame
  // is added.
  app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&update_frame_count>());
}

}  // namespace frame_count_diagnostics_plugin

}  // namespace kelvra_diagnostic
