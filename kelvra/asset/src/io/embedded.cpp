/*
 * Turns the source file that embeds an asset, plus the asset's relative path, into a path under
 * the package name, and stores the bytes in an in-memory directory under it. Embedding and
 * building an asset path both go through the same path function, so equal arguments name the same
 * entry. Registering a source builder gives readers over that directory.
 */
#include "kelvra_asset/io/embedded.hpp"

#include "kelvra_asset/io/source.hpp"

#include "kelvra_app/app.hpp"
#include "platform/base/panic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace kelvra_asset::io::embedded {

namespace {

// The components of a '/'-separated path: a leading "/" is a root component;
// empty parts and "." after the first component are dropped.
std::vector<std::string_view> embedded_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    parts.push_back(path.substr(0, 1));
    i = 1;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

// Adds a slash only between non-empty texts and only when the base lacks one, so an empty part
// changes nothing. A part that itself starts with a slash still gives a double one.
void embedded_join(std::string& base, std::string_view part) {
  if (part.empty()) return;
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(part);
}

constexpr std::string_view EMBEDDED_WATCH_WARNING = "Consider enabling the `embedded_watcher` feature.";

}  // namespace

void EmbeddedAssetRegistry::register_source(source::AssetSourceBuilders& builders) const {
  // Each closure owns its own `Dir` object, so neither refers back to the registry when the
  // builder calls it later.
  memory::Dir first = root_dir;
  memory::Dir second = root_dir;
  auto builder = source::AssetSourceBuilder()
                     .with_reader([dir = std::move(first)] { return erase_reader(memory::MemoryAssetReader(dir)); })
                     .with_processed_reader(
                         [dir = std::move(second)] { return erase_reader(memory::MemoryAssetReader(dir)); })
                     .with_processed_watch_warning(EMBEDDED_WATCH_WARNING);
  builders.insert(CowText::from_static(EMBEDDED), std::move(builder));
}

void EmbeddedAssetRegistry::insert_asset(std::string watched_path, std::string_view embedded_path,
                                         memory::DataBytes bytes) const {
  (void)watched_path;
  root_dir.insert_asset(embedded_path, std::move(bytes));
}

std::string watched_path(std::string_view, std::string_view) { return {}; }

std::string _embedded_asset_path(std::string_view package_name, std::string_view source_prefix,
                                 std::string_view source_file_path, std::string_view asset_path) {
  std::string working(source_file_path);
  // Only the source file's path is normalised, so the prefix and the asset path must already use
  // forward slashes.
  std::replace(working.begin(), working.end(), '\\', '/');
  const auto file = embedded_components(working);
  const auto prefix = embedded_components(source_prefix);
  // Candidates are the file's ancestors, nearest first: its first `k`
  // components. A root alone has no parent, so an absolute path stops at it;
  // a relative one ends with the empty path.
  const bool absolute = !file.empty() && file.front() == "/";
  const std::size_t last = absolute ? 1 : 0;
  std::optional<std::size_t> matched;
  // An empty file path skips the loop and so panics below, even with an empty prefix. The break at
  // zero keeps the unsigned `k` from wrapping.
  for (std::size_t k = file.empty() ? 0 : file.size() - 1; !file.empty() && k + 1 > last; --k) {
    // The size test comes first so that the iterator offset can't go negative. Whole components
    // are compared: "src" doesn't match "mysrc".
    if (k >= prefix.size() && std::equal(prefix.begin(), prefix.end(), file.begin() + static_cast<std::ptrdiff_t>(k - prefix.size()))) {
      matched = k;
      break;
    }
    if (k == 0) break;
  }
  if (!matched) {
    platform::base::panic(fmt::format("Failed to find src_prefix {:?} in {:?}", source_prefix, working));
  }
  std::string result(package_name);
  // The file name is left out. With package "foo", prefix "src" and file "x/src/ui/a.cpp", `k` = 3
  // fails on "ui", `k` = 2 matches, and "icon.png" gives "foo/ui/icon.png". With several "src"
  // directories the innermost wins.
  for (std::size_t i = *matched; i + 1 < file.size(); ++i) embedded_join(result, file[i]);
  embedded_join(result, asset_path);
  return result;
}

std::string_view package_of(std::string_view namespace_path) noexcept {
  // Without "::", `find` returns `npos` and the whole text is the package.
  return namespace_path.substr(0, namespace_path.find("::"));
}

std::string embedded_path(std::string_view namespace_path, std::string_view asset_path,
                          const char* source_file) {
  // `source_file` must be a non-null, terminated string, as it is converted to a view here.
  return _embedded_asset_path(package_of(namespace_path), "src", source_file, asset_path);
}

AssetPath embedded_asset_path(std::string_view namespace_path, std::string_view asset_path,
                              const char* source_file) {
  const std::string path = embedded_path(namespace_path, asset_path, source_file);
  return AssetPath(AssetSourceId::Name(CowText::from_static(EMBEDDED)), CowText::shared(path));
}

void embed_asset(kelvra_app::App& app, std::string_view namespace_path, std::string_view asset_path,
                 memory::DataBytes bytes, const char* source_file) {
  const auto& registry = app.world().resource_mut<EmbeddedAssetRegistry>();
  // Worked out before the bytes are moved, so a panic over a missing "src" leaves the registry
  // without a new entry.
  const std::string path = embedded_path(namespace_path, asset_path, source_file);
  registry.insert_asset(watched_path(source_file, asset_path), path, std::move(bytes));
}

}  // namespace kelvra_asset::io::embedded
