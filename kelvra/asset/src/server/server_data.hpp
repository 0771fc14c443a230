#pragma once

// The shared record behind every copy of an AssetServer, for the server's own sources.

#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/server.hpp"
#include "kelvra_asset/server/info.hpp"
#include "kelvra_asset/server/loaders.hpp"
#include "unbounded_queue.hpp"

#include <kelvra_tasks/task_set.hpp>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <utility>

namespace kelvra_asset::server_detail {

struct ServerData {
  ServerData(io::source::AssetSources s, std::shared_ptr<SharedAssetLoaders> l, AssetReadMode m, MetaFileCheck c,
             bool watching, UnapprovedPathMode u)
      : sources(std::move(s)), mode(m), meta_check(std::move(c)), unapproved(u), loaders(std::move(l)),
        infos(watching) {}

  io::source::AssetSources sources;
  AssetReadMode mode;
  MetaFileCheck meta_check;
  UnapprovedPathMode unapproved;
  std::shared_ptr<SharedAssetLoaders> loaders;
  std::shared_mutex infos_lock;
  AssetInfos infos;
  // Load tasks and the bookkeeping send; only the main-thread handler receives.
  asset_queue::UnboundedQueue<InternalAssetEvent> events;
  // Set by `stop_tasks`: no task starts any more.
  std::atomic<bool> stopping{false};
  // The folder loads and reloads, which nobody awaits (the load tasks are kept by the bookkeeping).
  kelvra_tasks::TaskSet background;
};

// Starts the load task of one asset and records it; runs under the bookkeeping's write lock. A
// labelled request may instead wait for a load of its file under way, or fail at once for a label
// the loaded file does not have.
void spawn_load_task(const AssetServer& server, AssetInfos& infos, const UntypedHandle& handle, AssetPath path,
                     LoadGuard guard);

struct Access {
  [[nodiscard]] static ServerData& of(const AssetServer& server) noexcept { return *server.data_; }
};

}  // namespace kelvra_asset::server_detail
