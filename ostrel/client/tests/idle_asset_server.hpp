#pragma once

// An asset server over an empty folder in memory, for worlds that run the client's systems without
// an app: it loads nothing and knows no asset, so a list of no scenes counts as loaded and a handle
// it does not track never does. Shared by the tests and the benchmarks.

#include <kelvra_asset/io/memory.hpp>
#include <kelvra_asset/io/source.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/server/loaders.hpp>

#include <memory>

namespace ostrel_client::idle_assets {

inline kelvra_asset::AssetServer idle_asset_server() {
  using namespace kelvra_asset;
  io::source::AssetSourceBuilders builders;
  builders.ensure_default_source(io::source::AssetSourceBuilder().with_reader(
      [] { return io::erase_reader(io::memory::MemoryAssetReader(io::memory::Dir())); }));
  return AssetServer::new_with_loaders(builders.build_sources(false, false),
                                       std::make_shared<SharedAssetLoaders>(), AssetReadMode::Unprocessed,
                                       MetaFileCheck::never(), false, UnapprovedPathMode::Reject);
}

}  // namespace ostrel_client::idle_assets
