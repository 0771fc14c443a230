#pragma once

// Asset files compiled into the program: the registry (an in-memory folder
// tree served as the source named "embedded") and the rule that turns the
// registering source file's location into the file's path in that tree, so
// that every package gets a folder of its own.

#include "kelvra_asset/io/memory.hpp"
#include "kelvra_asset/path.hpp"

#include <string>
#include <string_view>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_asset::io::source {
class AssetSourceBuilders;
}  // namespace kelvra_asset::io::source

namespace kelvra_asset::io::embedded {

// The name of the embedded source.
inline constexpr std::string_view EMBEDDED = "embedded";

// The world resource holding the embedded tree (created empty by the asset plugin).
class EmbeddedAssetRegistry {
 public:
  memory::Dir root_dir;

  // Adds the "embedded" builder to `builders` (replacing one there): a reader
  // and a processed reader over this tree, a processed-watch warning, no
  // writers or watchers.
  void register_source(source::AssetSourceBuilders& builders) const;

  // Stores `bytes` at `embedded_path` (replacing a file there). The watched
  // path is accepted and dropped: no embedded file is watched.
  void insert_asset(std::string watched_path, std::string_view embedded_path, memory::DataBytes bytes) const;
};

// The watched path of an embedded file: always empty (no file watcher exists).
[[nodiscard]] std::string watched_path(std::string_view source_file_path, std::string_view asset_path);

// The embedded path of `asset_path` registered from `source_file_path`: the
// package name, then the source file's folder below its nearest ancestor
// folder that ends with `source_prefix` (compared component by component;
// backslashes count as '/'), then the asset path. No such ancestor stops the
// program with "Failed to find src_prefix {:?} in {:?}".
[[nodiscard]] std::string _embedded_asset_path(std::string_view package_name, std::string_view source_prefix,
                                               std::string_view source_file_path, std::string_view asset_path);

// The package of a namespace path: the text before the first "::"
// ("kelvra_render" for "kelvra_render::globals").
[[nodiscard]] std::string_view package_of(std::string_view namespace_path) noexcept;

// The embedded path of a file that code in `namespace_path` registers from
// `source_file` (by default the calling source file, as the compiler names
// it), with the source prefix "src".
[[nodiscard]] std::string embedded_path(std::string_view namespace_path, std::string_view asset_path,
                                        const char* source_file = __builtin_FILE());

// The asset path that loads such a file: source "embedded", the embedded path.
[[nodiscard]] AssetPath embedded_asset_path(std::string_view namespace_path, std::string_view asset_path,
                                            const char* source_file = __builtin_FILE());

// Registers compiled-in bytes from plugin code (one call per file, in a
// plugin's build or finish step): finds the `EmbeddedAssetRegistry` of the
// app's main world (missing: the program stops with the world's
// missing-resource message) and stores the bytes at the embedded path of the
// calling source file. `namespace_path` is the calling code's namespace.
void embed_asset(kelvra_app::App& app, std::string_view namespace_path, std::string_view asset_path,
                 memory::DataBytes bytes, const char* source_file = __builtin_FILE());

}  // namespace kelvra_asset::io::embedded
