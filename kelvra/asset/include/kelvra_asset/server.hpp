#pragma once

// The asset server (module kelvra_asset::server): turns asset paths into handles at once and loads
// the assets behind them on the IO task pool. Load tasks report on one unbounded internal channel
// that `handle_internal_asset_events` drains on the main thread in PreUpdate, storing each loaded
// value in its typed `Assets` storage and writing the typed and untyped load messages.
//
// `AssetServer` is a cheap handle to one shared record; copies share it, and every task that uses
// the server holds a copy until it ends. Every request may be made from any thread.
//
// This header stays light: the bookkeeping (server/info.hpp), the loader registry
// (server/loaders.hpp), the loader interface and load context (loader.hpp) and the app side
// (asset_app.hpp) have their own headers.

#include <kelvra_asset/errors.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_tasks/async.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_asset {

template <class A>
class Assets;
class ErasedAssetLoader;
struct ErasedLoadedAsset;
struct InternalAssetEvent;
struct LoadedFolder;
class AssetInfos;

namespace io::source {
class AssetSources;
}  // namespace io::source

// Whether loads read the sources' files as they are or their processed forms.
enum class AssetReadMode : std::uint8_t { Unprocessed, Processed };

// What a load request does with an unapproved path (absolute, or climbing above its source's root):
// `Accept` loads it, `RejectUnlessOverridden` loads it only when the request says so, `Reject`
// never loads it.
enum class UnapprovedPathMode : std::uint8_t { Accept, RejectUnlessOverridden, Reject };

// Which assets have their ".meta" settings file read: every asset, only the listed paths, or none.
class MetaFileCheck {
 public:
  enum class Kind : std::uint8_t { Always, Paths, Never };

  MetaFileCheck() noexcept = default;
  [[nodiscard]] static MetaFileCheck always() noexcept { return MetaFileCheck(); }
  [[nodiscard]] static MetaFileCheck never() noexcept {
    MetaFileCheck check;
    check.kind_ = Kind::Never;
    return check;
  }
  // The listed paths (made owned), compared by the asset path's own equality.
  [[nodiscard]] static MetaFileCheck paths(std::vector<AssetPath> paths);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // Whether the meta file of `path` is read.
  [[nodiscard]] bool should_read(const AssetPath& path) const;

 private:
  Kind kind_ = Kind::Always;
  std::shared_ptr<const platform::base::HashSet<AssetPath>> paths_;
};

// One load state of an asset: of the asset itself, of its direct dependencies, or of all its
// dependencies. A failed state shares the error with every state it failed.
class AssetLoadState {
 public:
  enum class Kind : std::uint8_t { NotLoaded, Loading, Loaded, Failed };

  AssetLoadState() noexcept = default;
  [[nodiscard]] static AssetLoadState not_loaded() noexcept { return AssetLoadState(Kind::NotLoaded); }
  [[nodiscard]] static AssetLoadState loading() noexcept { return AssetLoadState(Kind::Loading); }
  [[nodiscard]] static AssetLoadState loaded() noexcept { return AssetLoadState(Kind::Loaded); }
  [[nodiscard]] static AssetLoadState failed(std::shared_ptr<const AssetLoadError> error) noexcept {
    AssetLoadState state(Kind::Failed);
    state.error_ = std::move(error);
    return state;
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool is_loaded() const noexcept { return kind_ == Kind::Loaded; }
  [[nodiscard]] bool is_failed() const noexcept { return kind_ == Kind::Failed; }
  // Loaded or failed.
  [[nodiscard]] bool is_final() const noexcept { return kind_ == Kind::Loaded || kind_ == Kind::Failed; }
  // The error of a failed state; null otherwise.
  [[nodiscard]] const std::shared_ptr<const AssetLoadError>& error() const noexcept { return error_; }

  // "NotLoaded", "Loading", "Loaded" or "Failed(" + the error's debug form + ")".
  [[nodiscard]] std::string debug_string() const;

  // Failed states are equal when they share one error.
  friend bool operator==(const AssetLoadState& a, const AssetLoadState& b) noexcept {
    return a.kind_ == b.kind_ && a.error_ == b.error_;
  }

 private:
  explicit AssetLoadState(Kind kind) noexcept : kind_(kind) {}

  Kind kind_ = Kind::NotLoaded;
  std::shared_ptr<const AssetLoadError> error_;
};

// The three load states of one asset.
struct AssetLoadStates {
  AssetLoadState state;
  AssetLoadState deps_state;
  AssetLoadState rec_deps_state;
};

// Writes the typed loaded-with-dependencies event of one asset type.
using LoadedNotifier = void (*)(kelvra_ecs::World& world, UntypedAssetId id);
// Writes the typed load-failed message of one asset type.
using FailedNotifier = void (*)(kelvra_ecs::World& world, UntypedAssetId id, const AssetPath& path,
                                const AssetLoadError& error);

// Something a load task holds until it ends (a request in this system passes none).
using LoadGuard = std::shared_ptr<void>;

// The loader registry behind its lock, shared by the server and the app.
class AssetLoaders;
struct SharedAssetLoaders;

// The outcome of one run of the load procedure: the requested asset's handle (or its labelled
// sub-asset's), when the run determined one, or the error.
using LoadResult = platform::base::Expected<std::optional<UntypedHandle>, AssetLoadError>;

namespace server_detail {
struct ServerData;
struct Access;
}  // namespace server_detail

class AssetServer {
 public:
  // The server over the built sources and the shared loader registry, with its internal channel
  // and empty bookkeeping that keeps change-tracking data when `watching_for_changes` is set.
  [[nodiscard]] static AssetServer new_with_loaders(io::source::AssetSources sources,
                                                    std::shared_ptr<SharedAssetLoaders> loaders,
                                                    AssetReadMode mode, MetaFileCheck meta_check,
                                                    bool watching_for_changes, UnapprovedPathMode unapproved);

  // ------------------------------------------------------------ registration
  // Registers a copy of `assets`' handle provider and A's two notifiers (defined in asset_app.hpp).
  template <class A>
  void register_asset(const Assets<A>& assets) const;
  // Stores the provider under its asset type, dropping one stored before.
  void register_handle_provider(AssetHandleProvider provider) const;
  // Stores the two notifiers of an asset type, replacing earlier ones.
  void register_notifiers(TypeId type_id, LoadedNotifier loaded, FailedNotifier failed) const;

  // Registers a loader (defined in loader.hpp); loads waiting for a preregistered loader of its
  // type name receive it.
  template <class L>
  void register_loader(L loader) const;
  // Announces loader L for `extensions` before its value exists (defined in loader.hpp); loads
  // resolved to it wait until it is registered.
  template <class L>
  void preregister_loader(std::span<const std::string_view> extensions) const;
  void register_loader_erased(std::shared_ptr<ErasedAssetLoader> loader) const;
  void preregister_loader_erased(std::string_view type_name, TypeId asset_type_id,
                                 std::string_view asset_type_name,
                                 std::span<const std::string_view> extensions) const;
  [[nodiscard]] const std::shared_ptr<SharedAssetLoaders>& loaders() const noexcept;

  // ------------------------------------------------------------ load requests
  // The handle of the asset of type A at `path`, loading it unless it is loading or loaded. An
  // unapproved path is refused with an error log and the default handle.
  template <class A>
  [[nodiscard]] Handle<A> load(AssetPath path) const {
    return load_with_meta_transform<A>(std::move(path), {}, {}, false);
  }
  template <class A>
  [[nodiscard]] Handle<A> load(std::string_view path) const {
    return load<A>(AssetPath::parse(path));
  }
  // As `load`, letting an unapproved path load when the mode is `RejectUnlessOverridden`.
  template <class A>
  [[nodiscard]] Handle<A> load_override(AssetPath path) const {
    return load_with_meta_transform<A>(std::move(path), {}, {}, true);
  }
  // As `load`, with `settings` applied to the loader's settings of type S before the loader runs.
  template <class A, class S, class F>
  [[nodiscard]] Handle<A> load_with_settings(AssetPath path, F&& settings) const;
  // The full request: `meta_transform` edits the meta before the loader runs (kept on a new handle,
  // dropped when a live handle is reused); the load task holds `guard` until it ends.
  template <class A>
  [[nodiscard]] Handle<A> load_with_meta_transform(AssetPath path, MetaTransformFn meta_transform,
                                                   LoadGuard guard, bool override_unapproved) const {
    return load_erased(std::move(path), kelvra_reflect::type_id_of<A>(),
                       kelvra_reflect::TypePath<A>::type_path(), std::move(meta_transform), std::move(guard),
                       override_unapproved)
        .template typed<A>();
  }
  UntypedHandle load_erased(AssetPath path, TypeId type_id, std::string_view type_name,
                            MetaTransformFn meta_transform, LoadGuard guard, bool override_unapproved) const;

  // Loads every file below the folder `path` into one `LoadedFolder` asset holding their handles.
  [[nodiscard]] Handle<LoadedFolder> load_folder(AssetPath path) const;

  // The live handle of `path` for A, or a new one registered under it; starts no load. Stops the
  // program when A was never registered.
  template <class A>
  [[nodiscard]] Handle<A> get_or_create_path_handle(AssetPath path, MetaTransformFn meta_transform = {}) const {
    return get_or_create_path_handle_erased(std::move(path), kelvra_reflect::type_id_of<A>(),
                                            kelvra_reflect::TypePath<A>::type_path(), std::move(meta_transform))
        .template typed<A>();
  }
  [[nodiscard]] UntypedHandle get_or_create_path_handle_erased(AssetPath path, TypeId type_id,
                                                               std::string_view type_name,
                                                               MetaTransformFn meta_transform) const;

  // ------------------------------------------------------------ queries
  // True exactly when the id is known and it, its dependencies and all their dependencies are loaded.
  [[nodiscard]] bool is_loaded_with_dependencies(const UntypedAssetId& id) const;
  template <class A>
  [[nodiscard]] bool is_loaded_with_dependencies(const AssetId<A>& id) const {
    return is_loaded_with_dependencies(id.untyped());
  }
  // The three load states of a known id.
  [[nodiscard]] std::optional<AssetLoadStates> get_load_states(const UntypedAssetId& id) const;
  template <class A>
  [[nodiscard]] std::optional<AssetLoadStates> get_load_states(const AssetId<A>& id) const {
    return get_load_states(id.untyped());
  }
  // Whether a load of an asset of the type is under way: requested, and neither stored nor failed
  // yet. Walks the whole bookkeeping, so ask only when something waits for such a load.
  [[nodiscard]] bool is_loading_any(TypeId type_id) const;
  template <class A>
  [[nodiscard]] bool is_loading_any() const {
    return is_loading_any(kelvra_reflect::type_id_of<A>());
  }
  // The live strong handles of `path`, one per asset type loaded from it.
  [[nodiscard]] std::vector<UntypedHandle> get_handles_untyped(const AssetPath& path) const;

  // ------------------------------------------------------------ reloads and folders
  // Loads `path` again for each of its live handles, on a task nobody awaits; logs "Reloaded
  // {path}" when `log` is set and a load succeeded.
  void reload_internal(AssetPath path, bool log) const;
  void reload(AssetPath path) const { reload_internal(std::move(path), false); }
  // Loads the folder `path` into the `LoadedFolder` asset `id`, on a task nobody awaits.
  void load_folder_internal(UntypedAssetId id, AssetPath path) const;

  // ------------------------------------------------------------ teardown
  // Ends every task of the server (loads, folder loads, reloads) and waits until none of them runs:
  // those that wait (for a read, a dependency, a loader) are cancelled, one being polled ends at the
  // poll's return. Requests made afterwards start no task; their assets stay loading. The app that
  // holds the server calls it as it is dropped, before the loaders and what they use go. Call it
  // on a thread that holds no lock of the server and that no load waits for.
  void stop_tasks() const;

  // ------------------------------------------------------------ the load procedure and the channel
  // One run of the load procedure: resolves source, meta and loader, makes sure the asset has a
  // handle, runs the loader and reports on the internal channel. `file_load_begun`: the request
  // already counted this run as the load of its path's file that is under way.
  [[nodiscard]] kelvra_tasks::Async<LoadResult> load_internal(std::optional<UntypedHandle> input_handle,
                                                              AssetPath path, bool force,
                                                              MetaTransformFn meta_transform,
                                                              bool file_load_begun = false) const;
  // Sends a loaded asset: its labelled sub-assets first (depth first), then the asset itself.
  void send_loaded_asset(UntypedAssetId id, ErasedLoadedAsset asset) const;
  void send_asset_event(InternalAssetEvent event) const;

  [[nodiscard]] const io::source::AssetSources& sources() const noexcept;
  [[nodiscard]] AssetReadMode mode() const noexcept;
  [[nodiscard]] UnapprovedPathMode unapproved_path_mode() const noexcept;
  [[nodiscard]] bool watching_for_changes() const noexcept;

  // The bookkeeping under its read or write lock, for the handler, the tracking systems and tests.
  template <class F>
  decltype(auto) read_infos(F&& f) const {
    auto guard = lock_infos_shared();
    return std::forward<F>(f)(static_cast<const AssetInfos&>(*guard.infos));
  }
  template <class F>
  decltype(auto) write_infos(F&& f) const {
    auto guard = lock_infos();
    return std::forward<F>(f)(*guard.infos);
  }

  // Both handles name one server record.
  friend bool operator==(const AssetServer& a, const AssetServer& b) noexcept { return a.data_ == b.data_; }

 private:
  friend struct server_detail::Access;
  struct InfosGuard {
    InfosGuard(const InfosGuard&) = delete;
    InfosGuard& operator=(const InfosGuard&) = delete;
    InfosGuard(InfosGuard&& other) noexcept;
    ~InfosGuard();
    AssetInfos* infos;
    void* lock;
    bool exclusive;
    InfosGuard(AssetInfos* i, void* l, bool e) noexcept : infos(i), lock(l), exclusive(e) {}
  };
  [[nodiscard]] InfosGuard lock_infos() const;
  [[nodiscard]] InfosGuard lock_infos_shared() const;

  explicit AssetServer(std::shared_ptr<server_detail::ServerData> data) noexcept : data_(std::move(data)) {}

  std::shared_ptr<server_detail::ServerData> data_;
};

// A meta transform that applies `f` to the loader settings when they are of type S; settings of
// another type log "Configured settings type {S} does not match AssetLoader settings type", and a
// meta without loader settings is left alone.
template <class S, class F>
[[nodiscard]] MetaTransformFn loader_settings_meta_transform(F&& f);

namespace server_detail {
// Calls `f` with the settings when `meta` holds settings of type `settings_type`, else logs the
// mismatch naming `settings_name`; nothing for a meta without loader settings.
void apply_settings_transform(AssetMetaDyn& meta, TypeId settings_type, std::string_view settings_name,
                              const std::function<void(void*)>& f);
}  // namespace server_detail

template <class S, class F>
MetaTransformFn loader_settings_meta_transform(F&& f) {
  return [f = std::forward<F>(f)](AssetMetaDyn& meta) {
    server_detail::apply_settings_transform(meta, kelvra_reflect::type_id_of<S>(),
                                            kelvra_reflect::TypePath<S>::type_path(),
                                            [&](void* settings) { f(*static_cast<S*>(settings)); });
  };
}

template <class A, class S, class F>
Handle<A> AssetServer::load_with_settings(AssetPath path, F&& settings) const {
  return load_with_meta_transform<A>(std::move(path), loader_settings_meta_transform<S>(std::forward<F>(settings)),
                                     {}, false);
}

// The main-thread handler of the internal channel: an exclusive system in PreUpdate.
void handle_internal_asset_events(kelvra_ecs::World& world);

}  // namespace kelvra_asset
