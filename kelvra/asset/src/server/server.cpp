#include "kelvra_asset/server.hpp"

#include "kelvra_asset/event.hpp"
#include "kelvra_asset/folder.hpp"
#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/loader.hpp"
#include "kelvra_asset/server/info.hpp"
#include "kelvra_asset/server/loaders.hpp"
#include "server/server_data.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/usages.hpp>
#include <mutex>
#include <platform/base/panic.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <shared_mutex>
#include <utility>

namespace kelvra_asset {

namespace server_detail {

void apply_settings_transform(AssetMetaDyn& meta, TypeId settings_type, std::string_view settings_name,
                              const std::function<void(void*)>& f) {
  std::optional<kelvra_reflect::AnyMut> settings = meta.loader_settings_mut();
  if (!settings) return;
  if (settings->type_id() != settings_type) {
    platform::log::error("kelvra_asset::server", "Configured settings type {} does not match AssetLoader settings type",
                         settings_name);
    return;
  }
  f(settings->data());
}

}  // namespace server_detail

namespace {

constexpr std::string_view SERVER_TARGET = "kelvra_asset::server";

using server_detail::ServerData;


}  // namespace

// ---------------------------------------------------------------- small values

MetaFileCheck MetaFileCheck::paths(std::vector<AssetPath> paths) {
  auto set = std::make_shared<platform::base::HashSet<AssetPath>>();
  for (AssetPath& path : paths) set->insert(std::move(path).into_owned());
  MetaFileCheck check;
  check.kind_ = Kind::Paths;
  check.paths_ = std::move(set);
  return check;
}

bool MetaFileCheck::should_read(const AssetPath& path) const {
  switch (kind_) {
    case Kind::Always:
      return true;
    case Kind::Paths:
      return paths_ && paths_->contains(path);
    case Kind::Never:
      break;
  }
  return false;
}

std::string AssetLoadState::debug_string() const {
  switch (kind_) {
    case Kind::NotLoaded:
      return "NotLoaded";
    case Kind::Loading:
      return "Loading";
    case Kind::Loaded:
      return "Loaded";
    case Kind::Failed:
      break;
  }
  return "Failed(" + (error_ ? error_->debug_string() : std::string()) + ")";
}

// ---------------------------------------------------------------- the server record

AssetServer AssetServer::new_with_loaders(io::source::AssetSources sources, std::shared_ptr<SharedAssetLoaders> loaders,
                                          AssetReadMode mode, MetaFileCheck meta_check, bool watching_for_changes,
                                          UnapprovedPathMode unapproved) {
  return AssetServer(std::make_shared<ServerData>(std::move(sources), std::move(loaders), mode, std::move(meta_check),
                                                  watching_for_changes, unapproved));
}

AssetServer::InfosGuard::InfosGuard(InfosGuard&& other) noexcept
    : infos(std::exchange(other.infos, nullptr)), lock(std::exchange(other.lock, nullptr)), exclusive(other.exclusive) {}

AssetServer::InfosGuard::~InfosGuard() {
  if (lock == nullptr) return;
  auto* mutex = static_cast<std::shared_mutex*>(lock);
  if (exclusive) {
    mutex->unlock();
  } else {
    mutex->unlock_shared();
  }
}

AssetServer::InfosGuard AssetServer::lock_infos() const {
  data_->infos_lock.lock();
  return InfosGuard(&data_->infos, &data_->infos_lock, true);
}

AssetServer::InfosGuard AssetServer::lock_infos_shared() const {
  data_->infos_lock.lock_shared();
  return InfosGuard(&data_->infos, &data_->infos_lock, false);
}

const io::source::AssetSources& AssetServer::sources() const noexcept { return data_->sources; }
AssetReadMode AssetServer::mode() const noexcept { return data_->mode; }
UnapprovedPathMode AssetServer::unapproved_path_mode() const noexcept { return data_->unapproved; }
bool AssetServer::watching_for_changes() const noexcept { return data_->infos.track_changes(); }
const std::shared_ptr<SharedAssetLoaders>& AssetServer::loaders() const noexcept { return data_->loaders; }

// ---------------------------------------------------------------- registration

void AssetServer::register_handle_provider(AssetHandleProvider provider) const {
  write_infos([&](AssetInfos& infos) { infos.set_provider(std::move(provider)); });
}

void AssetServer::register_notifiers(TypeId type_id, LoadedNotifier loaded, FailedNotifier failed) const {
  write_infos([&](AssetInfos& infos) { infos.set_notifiers(type_id, loaded, failed); });
}

void AssetServer::register_loader_erased(std::shared_ptr<ErasedAssetLoader> loader) const {
  std::unique_lock lock(data_->loaders->lock);
  data_->loaders->loaders.push(std::move(loader));
}

void AssetServer::preregister_loader_erased(std::string_view type_name, TypeId asset_type_id,
                                            std::string_view asset_type_name,
                                            std::span<const std::string_view> extensions) const {
  std::unique_lock lock(data_->loaders->lock);
  data_->loaders->loaders.reserve(type_name, asset_type_id, asset_type_name, extensions);
}

// ---------------------------------------------------------------- channel

void AssetServer::send_asset_event(InternalAssetEvent event) const { data_->events.push(std::move(event)); }

void AssetServer::send_loaded_asset(UntypedAssetId id, ErasedLoadedAsset asset) const {
  // Depth first without recursion: a sub-asset's own sub-assets go before it, every sub-asset
  // before the asset that holds it.
  struct Pending {
    UntypedAssetId id;
    ErasedLoadedAsset asset;
    bool expanded;
  };
  std::vector<Pending> stack;
  stack.push_back(Pending{id, std::move(asset), false});
  while (!stack.empty()) {
    if (stack.back().expanded) {
      Pending done = std::move(stack.back());
      stack.pop_back();
      send_asset_event(InternalAssetEvent::load_succeeded(done.id, std::move(done.asset)));
      continue;
    }
    stack.back().expanded = true;
    LabeledAssets labels = std::move(stack.back().asset.parts_by_label);
    stack.back().asset.parts_by_label.clear();
    // Pushed in reverse so that they are sent in the map's order.
    std::vector<Pending> parts;
    parts.reserve(labels.size());
    for (auto& [label, part] : labels) parts.push_back(Pending{part.label_handle.id(), part.take_loaded(), false});
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(std::move(*it));
  }
}

// ---------------------------------------------------------------- handles and queries

UntypedHandle AssetServer::get_or_create_path_handle_erased(AssetPath path, TypeId type_id,
                                                            std::string_view type_name,
                                                            MetaTransformFn meta_transform) const {
  path = std::move(path).into_owned();
  return write_infos([&](AssetInfos& infos) {
    return infos
        .get_or_create_path_handle_erased(std::move(path), type_id, type_name, HandleLoadMode::NoLoad,
                                          std::move(meta_transform))
        .first;
  });
}

bool AssetServer::is_loaded_with_dependencies(const UntypedAssetId& id) const {
  return read_infos([&](const AssetInfos& infos) {
    const AssetInfo* info = infos.get(id);
    return info != nullptr && info->state.is_loaded() && info->deps_state.is_loaded() &&
           info->rec_deps_state.is_loaded();
  });
}

bool AssetServer::is_loading_any(TypeId type_id) const {
  return read_infos([&](const AssetInfos& infos) { return infos.any_loading(type_id); });
}

std::optional<AssetLoadStates> AssetServer::get_load_states(const UntypedAssetId& id) const {
  return read_infos([&](const AssetInfos& infos) -> std::optional<AssetLoadStates> {
    const AssetInfo* info = infos.get(id);
    if (info == nullptr) return std::nullopt;
    return AssetLoadStates{info->state, info->deps_state, info->rec_deps_state};
  });
}

std::vector<UntypedHandle> AssetServer::get_handles_untyped(const AssetPath& path) const {
  return read_infos([&](const AssetInfos& infos) { return infos.get_path_handles(path); });
}

// ---------------------------------------------------------------- load requests

namespace {

bool refused_as_unapproved(const AssetPath& path, UnapprovedPathMode mode, bool override_unapproved) {
  if (!path.is_unapproved() || mode == UnapprovedPathMode::Accept) return false;
  if (mode == UnapprovedPathMode::RejectUnlessOverridden && override_unapproved) return false;
  platform::log::error(SERVER_TARGET, "Asset path {} is unapproved. See UnapprovedPathMode for details.",
                       platform::log::escaped(path.to_string()));
  return true;
}

// A load of a file counted as under way when the request was made. Until the load procedure takes
// it over, dropping it (a task cancelled before it ever ran) ends that load as one without an
// outcome, so that the requests waiting for it are not left waiting.
class FileLoadTicket {
 public:
  FileLoadTicket(AssetServer server, std::optional<AssetPath> file)
      : server_(std::move(server)), file_(std::move(file)) {}
  FileLoadTicket(FileLoadTicket&& other) noexcept
      : server_(other.server_), file_(std::exchange(other.file_, std::nullopt)) {}
  FileLoadTicket(const FileLoadTicket&) = delete;
  FileLoadTicket& operator=(const FileLoadTicket&) = delete;
  FileLoadTicket& operator=(FileLoadTicket&&) = delete;
  ~FileLoadTicket() {
    if (!file_) return;
    server_.send_asset_event(InternalAssetEvent::file_load_ended(std::move(*file_), std::nullopt, std::nullopt));
  }
  // Hands the counted load over: whether there was one.
  bool take() noexcept { return std::exchange(file_, std::nullopt).has_value(); }

 private:
  AssetServer server_;
  std::optional<AssetPath> file_;
};

kelvra_tasks::Async<void> run_load_task(AssetServer server, UntypedHandle handle, AssetPath path, LoadGuard guard,
                                        FileLoadTicket ticket) {
  auto loading = server.load_internal(std::move(handle), std::move(path), false, {}, ticket.take());
  LoadResult result = co_await std::move(loading);
  if (!result) platform::log::error(SERVER_TARGET, "{}", result.error().log_text());
  guard.reset();
}

}  // namespace

namespace server_detail {

// A labelled asset whose file is loading already waits for that load instead: reading the file again
// would replace every sub-asset the first read gave, with whatever was changed in them since. The
// choice is made here, when the request is made, so that requests made together share one read
// whichever of their tasks runs first. For the same reason a label that the loaded file does not
// have fails at once from what its last load gave, without reading the file again.
void spawn_load_task(const AssetServer& server, AssetInfos& infos, const UntypedHandle& handle, AssetPath path,
                     LoadGuard guard) {
  AssetPath file = path.without_label().into_owned();
  // A request with settings of its own reads the file with them.
  if (path.has_label() && !(handle.is_strong() && handle.strong()->meta_transform())) {
    if (infos.wait_for_file_load(file, handle.id(), path)) return;
    if (const std::vector<std::string>* labels = infos.loaded_file_labels(file)) {
      const std::string_view label = *path.label();
      if (!std::binary_search(labels->begin(), labels->end(), label)) {
        AssetLoadError error = AssetLoadError::MissingLabel{file, std::string(label), *labels};
        platform::log::error(SERVER_TARGET, "{}", error.log_text());
        server.send_asset_event(InternalAssetEvent::load_failed(handle.id(), path, std::move(error)));
        return;
      }
    }
  }
  // A server being stopped starts nothing: the task could outlive what its loader uses.
  if (Access::of(server).stopping.load(std::memory_order_acquire)) return;
  // The read is under way from the request on, for the labelled requests that come after it.
  infos.begin_file_load(file);
  kelvra_tasks::Task<void> task = kelvra_tasks::IoTaskPool::get().spawn_future(
      run_load_task(server, handle, std::move(path), std::move(guard), FileLoadTicket(server, std::move(file))));
  infos.set_load_task(handle.id(), std::move(task));
}

}  // namespace server_detail

UntypedHandle AssetServer::load_erased(AssetPath path, TypeId type_id, std::string_view type_name,
                                       MetaTransformFn meta_transform, LoadGuard guard,
                                       bool override_unapproved) const {
  path = std::move(path).into_owned();
  if (refused_as_unapproved(path, data_->unapproved, override_unapproved)) {
    return UntypedHandle(type_id, DEFAULT_ASSET_UUID);
  }
  auto lock = lock_infos();
  auto [handle, should_load] = lock.infos->get_or_create_path_handle_erased(path, type_id, type_name,
                                                                            HandleLoadMode::LoadIfNeeded,
                                                                            std::move(meta_transform));
  if (should_load) server_detail::spawn_load_task(*this, *lock.infos, handle, std::move(path), std::move(guard));
  return handle;
}

void AssetServer::stop_tasks() const {
  // Set first: a request that saw it clear holds the bookkeeping's lock until its task is recorded,
  // so the tasks taken below include it, and a request after this starts none.
  data_->stopping.store(true, std::memory_order_seq_cst);
  std::vector<kelvra_tasks::Task<void>> loads = write_infos([](AssetInfos& infos) { return infos.take_load_tasks(); });
  // Outside the lock: a load being polled may need it to end.
  for (kelvra_tasks::Task<void>& task : loads) data_->background.add(std::move(task));
  data_->background.stop();
}

Handle<LoadedFolder> AssetServer::load_folder(AssetPath path) const {
  path = std::move(path).into_owned();
  const TypeId type_id = kelvra_reflect::type_id_of<LoadedFolder>();
  if (refused_as_unapproved(path, data_->unapproved, false)) return Handle<LoadedFolder>();
  auto [handle, should_load] = write_infos([&](AssetInfos& infos) {
    return infos.get_or_create_path_handle_erased(path, type_id, kelvra_reflect::TypePath<LoadedFolder>::type_path(),
                                                  HandleLoadMode::LoadIfNeeded, {});
  });
  if (should_load) load_folder_internal(handle.id(), std::move(path));
  return std::move(handle).typed<LoadedFolder>();
}

}  // namespace kelvra_asset
