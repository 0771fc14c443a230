#pragma once

#include <utility>
#include <variant>

#include "kelvra_render/settings/gpu_settings.hpp"
#include "kelvra_render/settings/render_resources.hpp"

namespace kelvra_render::settings {

// How the renderer gets its GPU device: created from settings, or handed over ready-made.
class RenderCreation {
 public:
  struct Automatic {
    GpuSettings settings;
  };
  struct Manual {
    RenderResources resources;
  };

  // `Automatic` with the engine's default settings (read from the process environment).
  RenderCreation() : value_(Automatic{GpuSettings::from_env()}) {}
  RenderCreation(Automatic automatic) : value_(std::move(automatic)) {}  // NOLINT: a mode converts
  RenderCreation(Manual manual) : value_(std::move(manual)) {}           // NOLINT

  // The settings when automatic, else none.
  [[nodiscard]] const GpuSettings* automatic() const noexcept {
    const auto* a = std::get_if<Automatic>(&value_);
    return a != nullptr ? &a->settings : nullptr;
  }
  // The resources when manual, else none.
  [[nodiscard]] const RenderResources* manual() const noexcept {
    const auto* m = std::get_if<Manual>(&value_);
    return m != nullptr ? &m->resources : nullptr;
  }

 private:
  std::variant<Automatic, Manual> value_;
};

}  // namespace kelvra_render::settings
