// The variant names of the two tonemapping settings.

#include "kelvra_core_pipeline/tonemapping/settings.hpp"

#include "settings_names.hpp"

namespace kelvra_core_pipeline::tonemapping {

// A byte outside the variants only comes from memory written around the type: it reads as the default.
std::string_view Tonemapping::name() const noexcept {
  return index() < VARIANT_COUNT ? settings_names::TONEMAPPING[index()] : settings_names::TONEMAPPING[TonyMcMapface];
}

std::string_view DebandDither::name() const noexcept {
  return index() < VARIANT_COUNT ? settings_names::DEBAND_DITHER[index()] : settings_names::DEBAND_DITHER[Disabled];
}

}  // namespace kelvra_core_pipeline::tonemapping
