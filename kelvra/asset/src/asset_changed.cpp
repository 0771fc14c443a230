#include "kelvra_asset/asset_changed.hpp"

#include <platform/log/log.hpp>

namespace kelvra_asset::asset_changed_detail {

namespace {

constexpr std::string_view ASSET_CHANGED_LOG_TARGET = "kelvra_asset::asset_changed";

// Characters after which a new type name may start.
constexpr bool starts_name_after(char c) {
  return c == '<' || c == '>' || c == ',' || c == ' ' || c == '&' || c == '*' || c == '[' || c == ']';
}

}  // namespace

std::string strip_module_paths(std::string_view full) {
  std::string out;
  out.reserve(full.size());
  // Where the name being written began in `out`: a "::" drops what came since.
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':') {
      out.resize(name_start);
      ++i;
      continue;
    }
    out += full[i];
    if (starts_name_after(full[i])) name_start = out.size();
  }
  return out;
}

void report_missing_changes(std::string_view component) {
  platform::log::error(
      ASSET_CHANGED_LOG_TARGET,
      "AssetChanges<{0}> resource was removed, please do not remove AssetChanges<{0}> when using "
      "the AssetChanged<{0}> world query",
      component);
}

}  // namespace kelvra_asset::asset_changed_detail
