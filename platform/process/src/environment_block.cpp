/*
 * Builds a child's environment in two passes: the overrides are first reduced to one value per
 * name, then the base entries they do not replace are copied ahead of them.
 */
#include "environment_block.hpp"

#include <cstring>
#include <string_view>

namespace platform::process::detail {

std::vector<std::string> merge_environment(
    const char* const* base, const std::vector<std::pair<std::string, std::string>>& overrides) {
  // Later values for the same name win; the entry keeps the place of the name's first mention.
  std::vector<std::pair<std::string_view, std::string_view>> wanted;
  // Bound by reference because the views kept in the list point into these strings; a copy would
  // be gone after each turn.
  for (const auto& [name, value] : overrides) {
    bool found = false;
    for (auto& entry : wanted) {
      if (entry.first == name) {
        entry.second = value;
        found = true;
        break;
      }
    }
    if (!found) wanted.emplace_back(name, value);
  }

  std::vector<std::string> block;
  if (base != nullptr) {
    for (const char* const* entry = base; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      // Without '=' find returns npos, and substr then takes the whole text.
      const std::string_view name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const auto& override_entry : wanted) {
        if (override_entry.first == name) {
          replaced = true;
          break;
        }
      }
      if (!replaced) block.emplace_back(text);
    }
  }
  for (const auto& [name, value] : wanted) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append("=").append(value);
    block.push_back(std::move(entry));
  }
  return block;
}

}  // namespace platform::process::detail
