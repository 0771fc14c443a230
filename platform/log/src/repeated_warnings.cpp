/*
 * Groups warnings by key, keeping the first line and a count for each, until flush() reports the
 * repeats in first-seen order and clears both containers.
 */
#include "platform/log/repeated_warnings.hpp"

#include "platform/log/escaped.hpp"
#include "platform/log/log.hpp"

#include <utility>

namespace platform::log {

void RepeatedWarnings::add(std::string key, std::string line) {
  // said_.size() is the index a new key's entry gets from the push_back below; a repeated key
  // keeps its old index and its own line is dropped.
  const auto [slot, made] = by_key_.try_emplace(std::move(key), said_.size());
  if (made) {
    if (say_ == Say::FirstAtOnce) warn(target_, "{}", escaped(line));
    said_.push_back(Said{std::move(line), 0});
  }
  ++said_[slot->second].parts;
}

void RepeatedWarnings::flush() {
  for (const Said& said : said_) {
    if (said.parts > 1) {
      warn(target_, "{} ({} {} in all)", escaped(said.line), said.parts, parts_);
    } else if (say_ == Say::AtFlush) {
      warn(target_, "{}", escaped(said.line));
    }
  }
  said_.clear();
  by_key_.clear();
}

}  // namespace platform::log
