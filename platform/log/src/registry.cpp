/*
 * Fans each record out to the layers in the order they were added, while the two filter questions
 * merge the layers' answers so that the strictest one decides.
 */
#include "platform/log/registry.hpp"

#include <algorithm>

namespace platform::log {

bool Layer::enabled(Level, std::string_view) const { return true; }
LevelFilter Layer::max_level_hint() const { return LevelFilter::Trace; }
void Layer::on_record(const Record&) {}

Registry& Registry::with(LayerBox layer) {
  // A null box is dropped here, so the loops below can dereference without a check.
  if (layer) layers_.push_back(std::move(layer));
  return *this;
}

bool Registry::enabled(Level level, std::string_view target) const {
  for (const LayerBox& layer : layers_) {
    if (!layer->enabled(level, target)) return false;
  }
  return true;
}

LevelFilter Registry::max_level_hint() const {
  LevelFilter hint = LevelFilter::Trace;
  for (const LayerBox& layer : layers_) hint = std::min(hint, layer->max_level_hint());
  return hint;
}

void Registry::record(const Record& record) {
  // enabled() is not consulted here, so a layer that says no does not keep the record from the
  // others.
  for (const LayerBox& layer : layers_) layer->on_record(record);
}

}  // namespace platform::log
