/*
 * Keeps the server's records of assets: their handles, load states, paths, dependencies and
 * running loads. A request for a path finds or makes a record and says whether a load must start;
 * the result comes back through process_asset_load or process_asset_fail, and process_handle_drop
 * removes the record at the end. Records point at each other by id in two pairs of sets: an asset
 * lists the dependencies it still waits for, and each of those lists the asset as a waiter. Both
 * sides must change together, once for direct dependencies and once for the whole tree below them.
 * The maps by path, file, label and loader input are side indexes that must follow records_.
 */
#include "kelvra_asset/server/info.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
#include <utility>

namespace kelvra_asset {

namespace {

constexpr std::string_view INFO_TARGET = "kelvra_asset::server::info";

// Used where the three states move together: a load starts, fails or is forgotten. A successful
// load sets them one by one, since dependencies may lag behind the asset itself.
void set_all_states(AssetInfo& info, const AssetLoadState& state) {
  info.state = state;
  info.deps_state = state;
  info.rec_deps_state = state;
}

[[noreturn]] void panic_no_provider(TypeId type, std::optional<std::string_view> type_name) {
  if (type_name) {
    platform::base::panic(fmt::format(
        "Cannot allocate an Asset Handle of type '{0}' because the asset type has not been initialized. Make sure "
        "you have called `app.init_asset::<{0}>()`",
        *type_name));
  }
  // Without a name the id is printed as two 16-digit halves, high first: high 1 and low 2 give
  // 0x00000000000000010000000000000002.
  platform::base::panic(fmt::format(
      "Cannot allocate an AssetHandle of type 'TypeId(0x{:016x}{:016x})' because the asset type has not been "
      "initialized. Make sure you have called `app.init_asset::<(actual asset type)>()`",
      type.high, type.low));
}

}  // namespace

// ---------------------------------------------------------------- events

InternalAssetEvent InternalAssetEvent::load_succeeded(UntypedAssetId id, ErasedLoadedAsset asset) {
  InternalAssetEvent event(Kind::LoadSucceeded, id);
  event.asset = std::make_unique<ErasedLoadedAsset>(std::move(asset));
  return event;
}

InternalAssetEvent InternalAssetEvent::dependencies_loaded(UntypedAssetId id) {
  return InternalAssetEvent(Kind::DependenciesLoaded, id);
}

InternalAssetEvent InternalAssetEvent::load_failed(UntypedAssetId id, AssetPath path, AssetLoadError error) {
  InternalAssetEvent event(Kind::LoadFailed, id);
  // The path is made owned because the event may outlive the text the caller's path refers to.
  event.failure = std::make_unique<Failure>(Failure{std::move(path).into_owned(), std::move(error)});
  return event;
}

InternalAssetEvent InternalAssetEvent::file_load_ended(AssetPath file, std::optional<AssetLoadError> error,
                                                       std::optional<std::vector<std::string>> labels) {
  // This event is about a file, not an asset, so its id is only a default filler and must not be
  // looked up.
  InternalAssetEvent event(Kind::FileLoadEnded, UntypedAssetId(TypeId{}, InternalAssetId(AssetIndex{})));
  event.file_load =
      std::make_unique<FileLoadEnd>(FileLoadEnd{std::move(file).into_owned(), std::move(error), std::move(labels)});
  return event;
}

InternalAssetEvent::InternalAssetEvent(InternalAssetEvent&&) noexcept = default;
InternalAssetEvent& InternalAssetEvent::operator=(InternalAssetEvent&&) noexcept = default;
InternalAssetEvent::~InternalAssetEvent() = default;

// ---------------------------------------------------------------- reads

const AssetInfo* AssetInfos::get(const UntypedAssetId& id) const {
  // Null means the id has no record. The pointer leads into records_, so do not hold it past a
  // point where the record may be erased.
  auto it = records_.find(id);
  return it == records_.end() ? nullptr : &it->second;
}

bool AssetInfos::any_loading(TypeId type) const {
  // Goes through all the records and looks at each asset's own state only; a loaded asset that
  // still waits for dependencies does not count.
  return std::any_of(records_.begin(), records_.end(), [&](const auto& record) {
    return record.first.type_id() == type && record.second.state.kind() == AssetLoadState::Kind::Loading;
  });
}

std::optional<UntypedHandle> AssetInfos::get_id_handle(const UntypedAssetId& id) const {
  const AssetInfo* info = get(id);
  if (info == nullptr) return std::nullopt;
  // The record holds the handle weakly. An empty result means either no record or a record whose
  // last strong handle is gone but whose drop is still to be processed.
  std::shared_ptr<StrongHandle> strong = info->handle_ref.lock();
  if (!strong) return std::nullopt;
  return UntypedHandle(std::move(strong));
}

std::vector<UntypedAssetId> AssetInfos::get_path_ids(const AssetPath& path) const {
  std::vector<UntypedAssetId> out;
  auto it = ids_by_path_.find(path);
  if (it == ids_by_path_.end()) return out;
  out.reserve(it->second.size());
  // Gives one id per asset type known for the path, including ids whose handles have all gone;
  // get_path_handles leaves those out.
  for (const auto& [type, id] : it->second) out.push_back(id);
  return out;
}

std::vector<UntypedHandle> AssetInfos::get_path_handles(const AssetPath& path) const {
  std::vector<UntypedHandle> out;
  auto it = ids_by_path_.find(path);
  if (it == ids_by_path_.end()) return out;
  for (const auto& [type, id] : it->second) {
    if (auto handle = get_id_handle(id)) out.push_back(std::move(*handle));
  }
  return out;
}

bool AssetInfos::should_reload(const AssetPath& path) const {
  if (auto it = ids_by_path_.find(path); it != ids_by_path_.end()) {
    for (const auto& [type, id] : it->second) {
      const AssetInfo* info = get(id);
      if (info != nullptr && !info->handle_ref.expired()) return true;
    }
  }
  // A file can matter through its labelled parts even when nobody holds the file's own asset, so
  // one live label is enough.
  auto labels = live_labels_.find(path);
  return labels != live_labels_.end() && !labels->second.empty();
}

// ---------------------------------------------------------------- handles

platform::base::Expected<std::pair<UntypedHandle, bool>, GetOrCreateHandleInternalError>
AssetInfos::get_or_create_path_handle_internal(AssetPath path, std::optional<TypeId> type, HandleLoadMode mode,
                                               MetaTransformFn meta_transform) {
  // operator[] makes an empty entry for a new path. The failure exits below take it out again, so
  // that ids_by_path_ does not gather paths without assets.
  auto& by_type = ids_by_path_[path];
  if (!type) {
    // Without a type the path must have exactly one known asset. With none or with two the choice
    // is open, and the caller gets TypeUnknownForPath.
    if (by_type.size() != 1) {
      if (by_type.empty()) ids_by_path_.erase(path);
      return platform::base::Unexpected(
          GetOrCreateHandleInternalError{GetOrCreateHandleInternalError::Kind::TypeUnknownForPath, {}});
    }
    type = by_type.begin()->first;
  }

  if (auto found = by_type.find(*type); found != by_type.end()) {
    const UntypedAssetId id = found->second;
    auto record = records_.find(id);
    if (record == records_.end()) platform::base::panic("Asset info should always exist at this point");
    AssetInfo& info = record->second;
    // ForceLoad loads again in any state. LoadIfNeeded loads only if nothing was started or the
    // last try failed, so a second request during a load gets the handle with false and starts no
    // second load.
    const bool should_load = mode == HandleLoadMode::ForceLoad ||
                             (mode == HandleLoadMode::LoadIfNeeded &&
                              (info.state.kind() == AssetLoadState::Kind::NotLoaded || info.state.is_failed()));
    // Set before the handle is returned, so that the next LoadIfNeeded request already sees
    // Loading.
    if (should_load) set_all_states(info, AssetLoadState::loading());
    if (std::shared_ptr<StrongHandle> strong = info.handle_ref.lock()) {
      return std::pair{UntypedHandle(std::move(strong)), should_load};
    }
    // Every strong handle is gone but the drop has not been processed yet: the new handle keeps the
    // id, and the drop that is on its way must be ignored.
    info.drops_to_skip += 1;
    auto provider = providers_.find(*type);
    if (provider == providers_.end()) {
      return platform::base::Unexpected(
          GetOrCreateHandleInternalError{GetOrCreateHandleInternalError::Kind::NoProviderForType, *type});
    }
    // The provider builds a new strong handle around the existing internal id, so the record, its
    // value and its waiters remain valid.
    std::shared_ptr<StrongHandle> strong = provider->second.get_handle(
        id.internal(), true, std::make_shared<const AssetPath>(std::move(path)), std::move(meta_transform));
    info.handle_ref = strong;
    return std::pair{UntypedHandle(std::move(strong)), should_load};
  }

  // A new record has nothing loaded yet, so LoadIfNeeded and ForceLoad mean the same here.
  const bool should_load = mode != HandleLoadMode::NoLoad;
  auto made = create_handle_internal(*type, path, std::move(meta_transform), should_load);
  if (!made) {
    if (by_type.empty()) ids_by_path_.erase(path);
    return platform::base::Unexpected(made.error());
  }
  // `by_type` may have moved if creating the handle touched the path map; look it up again.
  ids_by_path_[path].insert_or_assign(*type, made->id());
  return std::pair{std::move(*made), should_load};
}

std::pair<UntypedHandle, bool> AssetInfos::get_or_create_path_handle_erased(AssetPath path, TypeId type,
                                                                            std::optional<std::string_view> type_name,
                                                                            HandleLoadMode mode,
                                                                            MetaTransformFn meta_transform) {
  auto result = get_or_create_path_handle_internal(std::move(path), type, mode, std::move(meta_transform));
  if (!result) {
    if (result.error().kind == GetOrCreateHandleInternalError::Kind::NoProviderForType) {
      panic_no_provider(type, type_name);
    }
    // TypeUnknownForPath arises only when no type is passed, and this method always passes one.
    platform::base::panic("type should be correct since the `TypeId` is specified above");
  }
  return std::move(*result);
}

platform::base::Expected<UntypedHandle, GetOrCreateHandleInternalError> AssetInfos::create_handle_internal(
    TypeId type, std::optional<AssetPath> path, MetaTransformFn meta_transform, bool loading) {
  // Looked up before anything is counted or indexed, so a missing provider leaves no label, file
  // count or record behind.
  auto provider = providers_.find(type);
  if (provider == providers_.end()) {
    return platform::base::Unexpected(
        GetOrCreateHandleInternalError{GetOrCreateHandleInternalError::Kind::NoProviderForType, type});
  }
  if (track_changes_ && path && path->has_label()) {
    live_labels_[path->without_label()].insert(std::string(*path->label()));
  }
  // Counts the records of one file, whatever their label: "a.x" and "a.x#L" share an entry with
  // records 2. process_handle_drop takes one off per record.
  if (path) ++known_files_[path->without_label()].records;
  // The handle gets its own shared copy, because `path` itself is moved into the record below.
  std::shared_ptr<const AssetPath> shared_path = path ? std::make_shared<const AssetPath>(*path) : nullptr;
  std::shared_ptr<StrongHandle> strong =
      provider->second.reserve_handle_internal(true, std::move(shared_path), std::move(meta_transform));
  AssetInfo info;
  info.path = std::move(path);
  // A weak reference: the record must not keep its own asset alive, or the last drop would never
  // come. It is set before `strong` is moved into the handle.
  info.handle_ref = strong;
  if (loading) set_all_states(info, AssetLoadState::loading());
  UntypedHandle handle(std::move(strong));
  records_.insert_or_assign(handle.id(), std::move(info));
  return handle;
}

// ---------------------------------------------------------------- load results

void AssetInfos::process_asset_load(const UntypedAssetId& id, ErasedLoadedAsset loaded, kelvra_ecs::World& world,
                                    const AssetServer& server) {
  // The asset was dropped while its load ran. Leaving before the insert keeps a value without a
  // record out of the world.
  if (!records_.contains(id)) return;

  AssetContainer::insert(std::move(loaded.asset_value), id, world);

  AssetIdSet deps_loading = std::move(loaded.dependency_ids);
  // Both sets begin with all direct dependencies, and the loop strikes out what is settled. What
  // remains at the end is what this asset still waits for.
  AssetIdSet rec_deps_loading = deps_loading;
  AssetIdSet deps_failed;
  AssetIdSet rec_deps_failed;
  std::shared_ptr<const AssetLoadError> first_error;
  std::shared_ptr<const AssetLoadError> first_rec_error;

  // A copy to walk over, since the loop erases from the sets it was taken from.
  std::vector<UntypedAssetId> dependencies(deps_loading.begin(), deps_loading.end());
  for (const UntypedAssetId& dependency : dependencies) {
    auto record = records_.find(dependency);
    if (record == records_.end()) {
      platform::log::warn(INFO_TARGET,
                          "Dependency {} from asset {} is unknown. This asset's dependency load status will not "
                          "switch to 'Loaded' until the unknown dependency is loaded.",
                          dependency.to_string(), id.to_string());
      // The unknown dependency stays in both loading sets, so neither state can become Loaded,
      // though another dependency can still make them Failed.
      continue;
    }
    AssetInfo& dep = record->second;
    // This switch follows the dependency's whole tree, the next one only its own value. If B is
    // loaded but B's dependencies are not, B leaves deps_loading and stays in rec_deps_loading,
    // and this asset is registered with B only as a recursive waiter.
    switch (dep.rec_deps_state.kind()) {
      case AssetLoadState::Kind::NotLoaded:
      case AssetLoadState::Kind::Loading:
        dep.waiting_for_rec_load.insert(id);
        break;
      case AssetLoadState::Kind::Loaded:
        rec_deps_loading.erase(dependency);
        break;
      case AssetLoadState::Kind::Failed:
        // The first failure met supplies the error that the state reports; the others are recorded
        // only in the failed set.
        if (!first_rec_error) first_rec_error = dep.rec_deps_state.error();
        rec_deps_failed.insert(dependency);
        rec_deps_loading.erase(dependency);
        break;
    }
    switch (dep.state.kind()) {
      case AssetLoadState::Kind::NotLoaded:
      case AssetLoadState::Kind::Loading:
        dep.waiting_for_load.insert(id);
        break;
      case AssetLoadState::Kind::Loaded:
        deps_loading.erase(dependency);
        break;
      case AssetLoadState::Kind::Failed:
        if (!first_error) first_error = dep.state.error();
        deps_failed.insert(dependency);
        deps_loading.erase(dependency);
        break;
    }
  }

  // Failure comes before loading: one failed dependency makes the state Failed even while others
  // are still on their way.
  AssetLoadState deps_state = !deps_failed.empty()    ? AssetLoadState::failed(first_error)
                              : deps_loading.empty() ? AssetLoadState::loaded()
                                                     : AssetLoadState::loading();
  AssetLoadState rec_deps_state = AssetLoadState::loading();
  if (!rec_deps_failed.empty()) {
    rec_deps_state = AssetLoadState::failed(first_rec_error);
  } else if (rec_deps_loading.empty()) {
    // An asset without dependencies gets here at once, since its set was empty from the start.
    server.send_asset_event(InternalAssetEvent::dependencies_loaded(id));
    rec_deps_state = AssetLoadState::loaded();
  }

  auto record = records_.find(id);
  if (record == records_.end()) platform::base::panic("Asset info should always exist at this point");
  AssetInfo& info = record->second;
  if (track_changes_ && info.path) {
    // Remembers which assets were made from each input file, so that queue_ancestors can get from
    // a changed input to them. The drop removes the links again with the help of loader_inputs,
    // which is why the hashes are moved there only afterwards.
    for (const auto& [input, hash] : loaded.loader_file_hashes) loader_input_dependents_[input].insert(*info.path);
  }
  info.deps_loading = std::move(deps_loading);
  info.deps_failed = std::move(deps_failed);
  info.rec_deps_loading = std::move(rec_deps_loading);
  info.rec_deps_failed = std::move(rec_deps_failed);
  info.state = AssetLoadState::loaded();
  info.deps_state = deps_state;
  info.rec_deps_state = rec_deps_state;
  if (track_changes_) info.loader_inputs = std::move(loaded.loader_file_hashes);

  const bool rec_final = rec_deps_state.is_final();
  AssetIdSet rec_waiters;
  // Recursive waiters are taken only once the outcome is settled. Otherwise they stay in the
  // record, and a later propagate call passes the result on.
  if (rec_final) rec_waiters = std::exchange(info.waiting_for_rec_load, {});
  // Direct waiters need only this asset's own value, which has arrived, so they are released in
  // any case. Exchanging with an empty set keeps them from being told twice.
  AssetIdSet waiters = std::exchange(info.waiting_for_load, {});

  for (const UntypedAssetId& waiter : waiters) {
    auto w = records_.find(waiter);
    if (w == records_.end()) continue;
    w->second.deps_loading.erase(id);
    // A failure already taken in must not be overwritten when the last pending dependency arrives.
    if (w->second.deps_loading.empty() && !w->second.deps_state.is_failed()) {
      w->second.deps_state = AssetLoadState::loaded();
    }
  }

  if (!rec_final) return;
  for (const UntypedAssetId& waiter : rec_waiters) {
    if (rec_deps_state.is_loaded()) {
      propagate_loaded_state(id, waiter, server);
    } else {
      propagate_failed_state(id, waiter, rec_deps_state.error());
    }
  }
}

// Both walks keep their own stack: a chain of thousands of dependencies must not grow the thread's.
void AssetInfos::propagate_loaded_state(const UntypedAssetId& loaded, const UntypedAssetId& waiting,
                                        const AssetServer& server) {
  // Each pair is a finished asset and one that waits for it. If A waits for B and B for C, the
  // walk starts with (C, B); once B has nothing left it pushes (B, A).
  std::vector<std::pair<UntypedAssetId, UntypedAssetId>> stack{{loaded, waiting}};
  while (!stack.empty()) {
    const auto [done, id] = stack.back();
    stack.pop_back();
    auto record = records_.find(id);
    if (record == records_.end()) continue;
    AssetInfo& info = record->second;
    info.rec_deps_loading.erase(done);
    // The walk ends on this branch while something is pending or has failed. The waiters stay
    // registered, and the next settled dependency tries again.
    if (!info.rec_deps_loading.empty() || !info.rec_deps_failed.empty()) continue;
    info.rec_deps_state = AssetLoadState::loaded();
    // The event also needs the asset's own value. If that is still loading, process_asset_load
    // sends the event when it finds the dependencies complete.
    if (info.state.is_loaded()) server.send_asset_event(InternalAssetEvent::dependencies_loaded(id));
    for (const UntypedAssetId& next : std::exchange(info.waiting_for_rec_load, {})) stack.emplace_back(id, next);
  }
}

void AssetInfos::propagate_failed_state(const UntypedAssetId& failed, const UntypedAssetId& waiting,
                                        const std::shared_ptr<const AssetLoadError>& error) {
  std::vector<std::pair<UntypedAssetId, UntypedAssetId>> stack{{failed, waiting}};
  while (!stack.empty()) {
    const auto [bad, id] = stack.back();
    stack.pop_back();
    auto record = records_.find(id);
    if (record == records_.end()) continue;
    AssetInfo& info = record->second;
    info.rec_deps_loading.erase(bad);
    // No check for other pending dependencies is needed: one failure settles the state, so it goes
    // to every recursive waiter up the chain at once.
    info.rec_deps_failed.insert(bad);
    info.rec_deps_state = AssetLoadState::failed(error);
    // Emptying the waiter set before going on means a registration is followed only once, so the
    // walk ends even if assets wait on each other in a circle.
    for (const UntypedAssetId& next : std::exchange(info.waiting_for_rec_load, {})) stack.emplace_back(id, next);
  }
}

void AssetInfos::process_asset_fail(const UntypedAssetId& id, AssetLoadError error) {
  auto record = records_.find(id);
  if (record == records_.end()) return;
  // Shared, so that this asset and all that depend on it report the same error object without
  // copies.
  auto shared = std::make_shared<const AssetLoadError>(std::move(error));
  AssetInfo& info = record->second;
  set_all_states(info, AssetLoadState::failed(shared));
  AssetIdSet waiters = std::exchange(info.waiting_for_load, {});
  AssetIdSet rec_waiters = std::exchange(info.waiting_for_rec_load, {});
  for (const UntypedAssetId& waiter : waiters) {
    auto w = records_.find(waiter);
    if (w == records_.end()) continue;
    // The dependency moves from the loading set to the failed set; leaving it in the first would
    // show it as pending for good.
    w->second.deps_loading.erase(id);
    w->second.deps_failed.insert(id);
    // The first failure stays the reported one; later ones only add to deps_failed.
    if (!w->second.deps_state.is_failed()) w->second.deps_state = AssetLoadState::failed(shared);
  }
  for (const UntypedAssetId& waiter : rec_waiters) propagate_failed_state(id, waiter, shared);
}

void AssetInfos::forget_load(const UntypedAssetId& id) {
  // Puts the record back to the default state and leaves the handle, the dependency sets and the
  // waiters as they are. An unknown id is ignored.
  if (auto record = records_.find(id); record != records_.end()) set_all_states(record->second, AssetLoadState{});
}

// True means that the record was removed. False means there was nothing to remove, or that the
// drop belonged to an earlier handle.
bool AssetInfos::process_handle_drop(const UntypedAssetId& id, const AssetServer& server) {
  auto record = records_.find(id);
  if (record == records_.end()) return false;
  // If a path was asked for again after its last handle died, the counter is 1: the old handle's
  // drop lowers it to 0 and keeps the record, and only the new handle's drop removes it.
  if (record->second.drops_to_skip > 0) {
    record->second.drops_to_skip -= 1;
    return false;
  }
  load_tasks_.erase(id);
  // The record is taken out before the cleanup, so the walks below cannot find the dropped asset,
  // while its sets and path remain readable in `info`.
  AssetInfo info = std::move(record->second);
  records_.erase(record);

  // The assets it waited on forget it, so that a dependency that lives on does not gather dead
  // waiters.
  for (const UntypedAssetId& dependency : info.deps_loading) {
    if (auto dep = records_.find(dependency); dep != records_.end()) dep->second.waiting_for_load.erase(id);
  }
  for (const UntypedAssetId& dependency : info.rec_deps_loading) {
    if (auto dep = records_.find(dependency); dep != records_.end()) dep->second.waiting_for_rec_load.erase(id);
  }
  // The assets that wait on it stop waiting: none of them holds it (else it would not be dropped),
  // so no value of theirs can use it, and its load, cancelled above, will never tell them. What
  // is left of their dependencies decides their states; a failure they took in already stays.
  for (const UntypedAssetId& waiter : info.waiting_for_load) {
    auto w = records_.find(waiter);
    if (w == records_.end()) continue;
    w->second.deps_loading.erase(id);
    if (w->second.deps_loading.empty() && !w->second.deps_state.is_failed()) {
      w->second.deps_state = AssetLoadState::loaded();
    }
  }
  // For the waiters the dropped asset counts as settled, so this can complete their trees and send
  // their events.
  for (const UntypedAssetId& waiter : info.waiting_for_rec_load) propagate_loaded_state(id, waiter, server);

  // The rest cleans indexes keyed by path, and an asset without a path is in none of them.
  if (!info.path) return true;
  const AssetPath& path = *info.path;
  if (auto known = known_files_.find(path.without_label()); known != known_files_.end()) {
    // The last record of a file takes the entry with it, including the labels remembered from its
    // last load.
    if (--known->second.records == 0) known_files_.erase(known);
  }
  if (track_changes_) {
    for (const auto& [input, hash] : info.loader_inputs) {
      if (auto dependents = loader_input_dependents_.find(input); dependents != loader_input_dependents_.end()) {
        dependents->second.erase(path);
      }
    }
    if (path.has_label()) {
      const AssetPath base = path.without_label();
      if (auto labels = live_labels_.find(base); labels != live_labels_.end()) {
        labels->second.erase(std::string(*path.label()));
        if (labels->second.empty()) live_labels_.erase(labels);
      }
    }
  }
  if (auto by_type = ids_by_path_.find(path); by_type != ids_by_path_.end()) {
    // Only this type's id goes; an asset of another type under the same path keeps the entry
    // alive.
    by_type->second.erase(id.type_id());
    if (by_type->second.empty()) ids_by_path_.erase(by_type);
  }
  return true;
}

// ---------------------------------------------------------------- registration and tasks

void AssetInfos::set_provider(AssetHandleProvider provider) {
  // Read before the move, since the provider should not be asked after it has been moved from.
  const TypeId type = provider.type_id();
  providers_.insert_or_assign(type, std::move(provider));
}

void AssetInfos::set_notifiers(TypeId type, LoadedNotifier loaded, FailedNotifier failed) {
  // A second registration for a type replaces both functions of the first.
  loaded_notifiers_.insert_or_assign(type, loaded);
  failed_notifiers_.insert_or_assign(type, failed);
}

LoadedNotifier AssetInfos::loaded_notifier(TypeId type) const {
  auto it = loaded_notifiers_.find(type);
  // Null means that no function was registered for the type, so the caller must check before
  // calling.
  return it == loaded_notifiers_.end() ? nullptr : it->second;
}

FailedNotifier AssetInfos::failed_notifier(TypeId type) const {
  auto it = failed_notifiers_.find(type);
  return it == failed_notifiers_.end() ? nullptr : it->second;
}

const AssetHandleProvider* AssetInfos::provider(TypeId type) const {
  auto it = providers_.find(type);
  return it == providers_.end() ? nullptr : &it->second;
}

void AssetInfos::set_load_task(const UntypedAssetId& id, kelvra_tasks::Task<void> task) {
  // One task per asset: a new load replaces the task stored for the same id.
  load_tasks_.insert_or_assign(id, std::move(task));
}

void AssetInfos::remove_finished_tasks() {
  platform::base::erase_if(load_tasks_, [](const auto& entry) { return entry.second.is_finished(); });
}

std::vector<kelvra_tasks::Task<void>> AssetInfos::take_load_tasks() {
  std::vector<kelvra_tasks::Task<void>> tasks;
  tasks.reserve(load_tasks_.size());
  // The tasks are moved out and become the caller's; the clear then removes the emptied entries,
  // so nothing here refers to those loads any more.
  for (auto& [id, task] : load_tasks_) tasks.push_back(std::move(task));
  load_tasks_.clear();
  return tasks;
}

void AssetInfos::add_loader_input_dependent(const AssetPath& input, const AssetPath& dependent) {
  loader_input_dependents_[input].insert(dependent);
}

// Loads of one file may overlap, so they are counted. Each call needs a matching end_file_load, or
// the waiting labels and held handles would never be released.
void AssetInfos::begin_file_load(const AssetPath& file) { ++file_loads_[file.clone_owned()].loads; }

bool AssetInfos::wait_for_file_load(const AssetPath& file, const UntypedAssetId& id, const AssetPath& labelled) {
  const auto found = file_loads_.find(file);
  // False means that no load of the file is running and nothing was queued, so the caller cannot
  // count on end_file_load to return this label.
  if (found == file_loads_.end()) return false;
  found->second.waiting.push_back(WaitingLabel{id, labelled.clone_owned()});
  return true;
}

void AssetInfos::hold_for_file_load(const AssetPath& file, const UntypedHandle& handle) {
  // Only a strong handle keeps an asset alive, so holding another kind would achieve nothing.
  if (!handle.is_strong()) return;
  const auto found = file_loads_.find(file);
  if (found == file_loads_.end()) return;
  // One handle per id is enough to keep the asset until the file's last load ends.
  found->second.held.try_emplace(handle.id(), handle);
}

std::vector<AssetInfos::WaitingLabel> AssetInfos::end_file_load(const InternalAssetEvent::FileLoadEnd& ended) {
  // An error wipes the known labels and a list replaces them. With neither, what was known stays.
  // A file without any record is not noted.
  if (ended.error || ended.labels) {
    if (auto known = known_files_.find(ended.file); known != known_files_.end()) {
      known->second.labels = ended.error ? std::nullopt : ended.labels;
    }
  }
  const auto found = file_loads_.find(ended.file);
  if (found == file_loads_.end()) return {};
  // With two loads running, the first end lowers the count to 1 and returns nothing; the second
  // reaches 0 and returns every label gathered meanwhile.
  if (--found->second.loads > 0) return {};
  std::vector<WaitingLabel> waiting = std::move(found->second.waiting);
  // The held handles go with the entry; a dependency nobody else holds is dropped now.
  file_loads_.erase(found);
  return waiting;
}

const std::vector<std::string>* AssetInfos::loaded_file_labels(const AssetPath& file) const {
  const auto known = known_files_.find(file);
  // Null means the labels are not known, which differs from a pointer to an empty list: that file
  // has been loaded and had none.
  if (known == known_files_.end() || !known->second.labels) return nullptr;
  return &*known->second.labels;
}

void queue_ancestors(const AssetPath& path, const AssetInfos& infos, platform::base::HashSet<AssetPath>& set) {
  // Adds to `set` everything made directly or indirectly from `path`. If b was made from a, and c
  // from b, starting at a adds b and then c. The start itself is added only if a circle leads back
  // to it.
  const auto& dependents = infos.loader_input_dependents();
  if (dependents.empty()) return;
  std::vector<AssetPath> stack{path};
  while (!stack.empty()) {
    const AssetPath current = std::move(stack.back());
    stack.pop_back();
    auto entry = dependents.find(current);
    if (entry == dependents.end()) continue;
    for (const AssetPath& dependent : entry->second) {
      // Only a path new to the set is followed further, which ends circles and visits shared
      // ancestors once. Paths the caller had already put in the set are not expanded.
      if (set.insert(dependent.clone_owned()).second) stack.push_back(dependent);
    }
  }
}

}  // namespace kelvra_asset
