#pragma once

// The asset server's bookkeeping (module kelvra_asset::server::info): one record per asset whose
// handle the server made, the assets known under each path, the three load states of each asset
// and their propagation along dependencies, the per-type providers and notifiers, and the running
// load task of each asset. Every operation runs under the server's lock on it.

#include <absl/container/node_hash_map.h>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/meta.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_tasks/task.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <string>
#include <vector>

namespace kelvra_asset {

// What a load task, the folder task and the bookkeeping tell the main world.
struct InternalAssetEvent {
  enum class Kind : std::uint8_t { LoadSucceeded, DependenciesLoaded, LoadFailed, FileLoadEnded };

  [[nodiscard]] static InternalAssetEvent load_succeeded(UntypedAssetId id, ErasedLoadedAsset asset);
  [[nodiscard]] static InternalAssetEvent dependencies_loaded(UntypedAssetId id);
  [[nodiscard]] static InternalAssetEvent load_failed(UntypedAssetId id, AssetPath path, AssetLoadError error);
  // One load of `file` ended, after everything it sent: with `error`, with the file's `labels`
  // (sorted), or with neither when it was dropped before it had an outcome. The labelled requests
  // that waited for it are answered from this.
  [[nodiscard]] static InternalAssetEvent file_load_ended(AssetPath file, std::optional<AssetLoadError> error,
                                                          std::optional<std::vector<std::string>> labels);

  InternalAssetEvent(InternalAssetEvent&&) noexcept;
  InternalAssetEvent& operator=(InternalAssetEvent&&) noexcept;
  ~InternalAssetEvent();

  struct Failure {
    AssetPath path;
    AssetLoadError error;
  };
  struct FileLoadEnd {
    AssetPath file;
    std::optional<AssetLoadError> error;
    std::optional<std::vector<std::string>> labels;
  };

  Kind kind;
  UntypedAssetId id;
  // The payloads live apart so that the queue's slots stay small: a propagation can queue an
  // event for every asset it reaches.
  // LoadSucceeded only.
  std::unique_ptr<ErasedLoadedAsset> asset;
  // LoadFailed only.
  std::unique_ptr<Failure> failure;
  // FileLoadEnded only.
  std::unique_ptr<FileLoadEnd> file_load;

 private:
  InternalAssetEvent(Kind k, UntypedAssetId i) noexcept : kind(k), id(i) {}
};

// Why no handle could be got or made for a path.
struct GetOrCreateHandleInternalError {
  enum class Kind : std::uint8_t { NoProviderForType, TypeUnknownForPath };
  Kind kind;
  TypeId type_id;  // NoProviderForType only
};

// What a handle request means to do about loading.
enum class HandleLoadMode : std::uint8_t { NoLoad, LoadIfNeeded, ForceLoad };

using AssetIdSet = platform::base::HashSet<UntypedAssetId>;

struct TypeIdHasher {
  std::size_t operator()(const TypeId& id) const noexcept { return static_cast<std::size_t>(id.low); }
};
template <class V>
using TypeIdMap = platform::base::HashMap<TypeId, V, TypeIdHasher>;

// One asset's record.
struct AssetInfo {
  std::optional<AssetPath> path;
  AssetLoadState state;
  AssetLoadState deps_state;
  AssetLoadState rec_deps_state;
  std::weak_ptr<StrongHandle> handle_ref;
  AssetIdSet deps_loading;
  AssetIdSet deps_failed;
  AssetIdSet rec_deps_loading;
  AssetIdSet rec_deps_failed;
  AssetIdSet waiting_for_load;
  AssetIdSet waiting_for_rec_load;
  LoaderFileHashes loader_inputs;
  std::size_t drops_to_skip = 0;
};

class AssetInfos {
 public:
  explicit AssetInfos(bool track_changes = false) : track_changes_(track_changes) {}
  AssetInfos(const AssetInfos&) = delete;
  AssetInfos& operator=(const AssetInfos&) = delete;

  // ------------------------------------------------------------ reads
  [[nodiscard]] const AssetInfo* get(const UntypedAssetId& id) const;
  [[nodiscard]] std::optional<UntypedHandle> get_id_handle(const UntypedAssetId& id) const;
  // The ids under `path`, one per asset type; empty when the path is unknown.
  [[nodiscard]] std::vector<UntypedAssetId> get_path_ids(const AssetPath& path) const;
  [[nodiscard]] std::vector<UntypedHandle> get_path_handles(const AssetPath& path) const;
  [[nodiscard]] bool should_reload(const AssetPath& path) const;
  [[nodiscard]] bool track_changes() const noexcept { return track_changes_; }
  [[nodiscard]] std::size_t len() const noexcept { return records_.size(); }
  // Whether an asset of `type` is loading (its own load requested, not yet loaded or failed).
  // Walks every record.
  [[nodiscard]] bool any_loading(TypeId type) const;

  // ------------------------------------------------------------ handles
  // The live handle of `path` for the type (or the only type known under a path when none is
  // given), or a new one; with whether the caller must start a load.
  platform::base::Expected<std::pair<UntypedHandle, bool>, GetOrCreateHandleInternalError>
  get_or_create_path_handle_internal(AssetPath path, std::optional<TypeId> type, HandleLoadMode mode,
                                     MetaTransformFn meta_transform);
  // As above for a known type; stops the program when the type has no provider.
  std::pair<UntypedHandle, bool> get_or_create_path_handle_erased(AssetPath path, TypeId type,
                                                                  std::optional<std::string_view> type_name,
                                                                  HandleLoadMode mode, MetaTransformFn meta_transform);
  platform::base::Expected<UntypedHandle, GetOrCreateHandleInternalError> create_handle_internal(
      TypeId type, std::optional<AssetPath> path, MetaTransformFn meta_transform, bool loading);

  // ------------------------------------------------------------ load results
  // Stores the loaded value (when the asset still has a record) and updates and propagates the
  // load states; sends DependenciesLoaded through `server` when they are all loaded.
  void process_asset_load(const UntypedAssetId& id, ErasedLoadedAsset loaded, kelvra_ecs::World& world,
                          const AssetServer& server);
  void process_asset_fail(const UntypedAssetId& id, AssetLoadError error);
  // The load of `id` ended without an outcome: its states go back to not loaded, so that the next
  // request loads it again.
  void forget_load(const UntypedAssetId& id);
  // Whether the drop of the asset's last handle removes it from its storage. The assets that
  // waited on a removed one stop waiting on it (nothing of theirs holds it any more), so their
  // dependency states may become loaded; DependenciesLoaded goes through `server` then.
  bool process_handle_drop(const UntypedAssetId& id, const AssetServer& server);

  // ------------------------------------------------------------ registration and tasks
  void set_provider(AssetHandleProvider provider);
  void set_notifiers(TypeId type, LoadedNotifier loaded, FailedNotifier failed);
  [[nodiscard]] LoadedNotifier loaded_notifier(TypeId type) const;
  [[nodiscard]] FailedNotifier failed_notifier(TypeId type) const;
  [[nodiscard]] const AssetHandleProvider* provider(TypeId type) const;
  // Records the running load task of `id`, dropping (cancelling) one recorded before.
  void set_load_task(const UntypedAssetId& id, kelvra_tasks::Task<void> task);
  [[nodiscard]] bool has_load_task(const UntypedAssetId& id) const { return load_tasks_.contains(id); }
  // Drops the tasks that have finished.
  void remove_finished_tasks();
  // Hands over every recorded load task, for the server to end them.
  [[nodiscard]] std::vector<kelvra_tasks::Task<void>> take_load_tasks();

  [[nodiscard]] const platform::base::HashMap<AssetPath, platform::base::HashSet<AssetPath>>&
  loader_input_dependents() const noexcept {
    return loader_input_dependents_;
  }
  [[nodiscard]] const platform::base::HashMap<AssetPath, platform::base::HashSet<std::string>>& live_labels()
      const noexcept {
    return live_labels_;
  }
  // For tests of the dependents walk.
  void add_loader_input_dependent(const AssetPath& input, const AssetPath& dependent);

  // ------------------------------------------------------------ file loads under way
  // A labelled request that waits for a load of its file already under way, instead of reading the
  // file again (which would replace every sub-asset the first load gave, with whatever was changed
  // in them since). A load is under way from its request until the main world has taken in what it
  // sent.
  struct WaitingLabel {
    UntypedAssetId id;
    AssetPath path;
  };
  // Counts one more load of `file` as under way.
  void begin_file_load(const AssetPath& file);
  // While a load of `file` is under way: records the labelled request `id` of `labelled` as waiting
  // for it and answers true. False, recording nothing, when none is.
  bool wait_for_file_load(const AssetPath& file, const UntypedAssetId& id, const AssetPath& labelled);
  // While a load of `file` is under way, keeps `handle` (a dependency the loader asked for) alive
  // until the load has ended and the main world has taken in its result: a loader that lets go of
  // a dependency at once must not have it forgotten before its asset is entered among the
  // dependency's waiters, or the asset would wait on an id nobody knows. Nothing otherwise.
  void hold_for_file_load(const AssetPath& file, const UntypedHandle& handle);
  // Ends one load of `file` with what its end event says; when no other is left, answers the
  // requests that waited for it and lets go of the handles held for it. A load with an outcome
  // also sets what is known of the file's labels.
  [[nodiscard]] std::vector<WaitingLabel> end_file_load(const InternalAssetEvent::FileLoadEnd& ended);
  // The labels (sorted) that the last load of `file` gave, while any record of the file or of one
  // of its labels lives; null when no load of it has ended with an outcome since.
  [[nodiscard]] const std::vector<std::string>* loaded_file_labels(const AssetPath& file) const;

 private:
  void propagate_loaded_state(const UntypedAssetId& loaded, const UntypedAssetId& waiting, const AssetServer& server);
  void propagate_failed_state(const UntypedAssetId& failed, const UntypedAssetId& waiting,
                              const std::shared_ptr<const AssetLoadError>& error);

  platform::base::HashMap<AssetPath, TypeIdMap<UntypedAssetId>> ids_by_path_;
  // Records are large and many: a node map grows by moving pointers, not records.
  absl::node_hash_map<UntypedAssetId, AssetInfo, platform::base::FixedHash<UntypedAssetId>, std::equal_to<>> records_;
  bool track_changes_;
  platform::base::HashMap<AssetPath, platform::base::HashSet<AssetPath>> loader_input_dependents_;
  platform::base::HashMap<AssetPath, platform::base::HashSet<std::string>> live_labels_;
  TypeIdMap<AssetHandleProvider> providers_;
  TypeIdMap<LoadedNotifier> loaded_notifiers_;
  TypeIdMap<FailedNotifier> failed_notifiers_;
  platform::base::HashMap<UntypedAssetId, kelvra_tasks::Task<void>> load_tasks_;
  struct FileLoad {
    std::size_t loads = 0;
    std::vector<WaitingLabel> waiting;
    platform::base::HashMap<UntypedAssetId, UntypedHandle> held;
  };
  platform::base::HashMap<AssetPath, FileLoad> file_loads_;
  // Per file (path without label): how many records name it or one of its labels, and the labels
  // its last load gave. The entry goes with the last record.
  struct KnownFile {
    std::size_t records = 0;
    std::optional<std::vector<std::string>> labels;
  };
  platform::base::HashMap<AssetPath, KnownFile> known_files_;
};

// Adds to `set` every path whose loader read `path`, transitively; a path already in the set is
// not walked again, so cycles end. Nothing when the server does not track changes.
void queue_ancestors(const AssetPath& path, const AssetInfos& infos, platform::base::HashSet<AssetPath>& set);

}  // namespace kelvra_asset
