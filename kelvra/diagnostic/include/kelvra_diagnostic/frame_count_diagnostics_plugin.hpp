#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>

#include <cstdint>

namespace kelvra_diagnostic {

// The number of frames completed, wrapping from 4294967295 to 0. It counts up
// in Last, so systems of earlier labels in frame k (from 0) read k.
struct FrameCount {
  std::uint32_t value = 0;
};

// Counts the frame: FrameCount += 1, wrapping; marks it changed.
void update_frame_count(kelvra_ecs::ResMut<FrameCount> frame_count);

namespace frame_count_diagnostics_plugin {

// Inserts FrameCount (0) unless present and counts frames in Last.
struct FrameCountPlugin : kelvra_app::PluginBase<FrameCountPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace frame_count_diagnostics_plugin

using frame_count_diagnostics_plugin::FrameCountPlugin;

}  // namespace kelvra_diagnostic
