/*
 * Collects warnings by key and, on flush, logs one line per distinct key in first-added order.
 */
#include "kelvra_gltf/loader/repeated_warnings.hpp"

#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <utility>

namespace kelvra_gltf::loader {

void RepeatedWarnings::add(std::string key, std::string line) {
  // The size before the push is the new entry's index; a repeated key keeps its old index and its
  // line is dropped.
  const auto [slot, made] = by_key_.try_emplace(std::move(key), said_.size());
  if (made) said_.push_back(Said{std::move(line), 0});
  ++said_[slot->second].parts;
}

void RepeatedWarnings::flush() {
  for (const Said& said : said_) {
    if (said.parts == 1) {
      platform::log::warn(target_, "{}", platform::log::escaped(said.line));
    } else {
      platform::log::warn(target_, "{} ({} {} in all)", platform::log::escaped(said.line), said.parts,
                          parts_);
    }
  }
  said_.clear();
  // Must empty together with said_, since its values index into it.
  by_key_.clear();
}

}  // namespace kelvra_gltf::loader
