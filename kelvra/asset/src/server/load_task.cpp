// The asynchronous procedures of the asset server: one load, a folder load and a reload, each a
// coroutine run on the IO task pool; and the main-thread handler of what they report.

#include "kelvra_asset/event.hpp"
#include "kelvra_asset/folder.hpp"
#include "kelvra_asset/io/descriptor_cache.hpp"
#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/loader.hpp"
#include "kelvra_asset/server.hpp"
#include "kelvra_asset/server/info.hpp"
#include "kelvra_asset/server/loaders.hpp"
#include "server/server_data.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/usages.hpp>
#include <mutex>
#include <new>
#include <platform/base/panic.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelvra_asset {

namespace {

// The labels of a load are those of every sub-asset it made, at any depth: a sub-asset built in a
// context of its own (a scene that makes the materials its meshes use) adds its sub-assets there,
// and they are sent, and can be asked for, as the file's labels like the ones added at the top.
// Walks the tree level by level without recursion, outer labels before inner ones; stops when
// `visit` answers false.
template <class F>
void for_each_part(const ErasedLoadedAsset& loaded, F&& visit) {
  std::vector<const LabeledAssets*> pending{&loaded.parts_by_label};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    for (const auto& [name, part] : *pending[next]) {
      if (!visit(name.view(), part)) return;
      if (!part.loaded().parts_by_label.empty()) pending.push_back(&part.loaded().parts_by_label);
    }
  }
}

// Every label of the load, sorted, each once.
std::vector<std::string> load_labels(const ErasedLoadedAsset& loaded) {
  std::vector<std::string> labels;
  for_each_part(loaded, [&](std::string_view name, const LabeledAsset&) {
    labels.emplace_back(name);
    return true;
  });
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

// The handle of the sub-asset `label` of the load, at any depth; null when it made none.
const UntypedHandle* labeled_handle(const ErasedLoadedAsset& loaded, std::string_view label) {
  const UntypedHandle* found = nullptr;
  for_each_part(loaded, [&](std::string_view name, const LabeledAsset& part) {
    if (name == label) found = &part.label_handle;
    return found == nullptr;
  });
  return found;
}


constexpr std::string_view TASK_TARGET = "kelvra_asset::server";

using server_detail::Access;
using LoadFailure = platform::base::Unexpected<AssetLoadError>;

struct Resolved {
  std::unique_ptr<AssetMetaDyn> meta;
  std::shared_ptr<ErasedAssetLoader> loader;
  io::BoxedReader reader;
};
using ResolveResult = platform::base::Expected<Resolved, AssetLoadError>;

AssetLoadError missing_loader_for(std::optional<TypeId> expected, const AssetPath& path) {
  return AssetLoadError::MissingAssetLoader{std::nullopt, expected, std::nullopt, path.to_string()};
}

std::string type_id_debug(TypeId id) { return fmt::format("TypeId(0x{:016x}{:016x})", id.high, id.low); }

[[noreturn]] void panic_uninitialized_type(std::string_view type_name) {
  platform::base::panic(fmt::format(
      "Cannot allocate an Asset Handle of type '{0}' because the asset type has not been initialized. Make sure "
      "you have called `app.init_asset::<{0}>()`",
      type_name));
}

// The reader of `source` for the server's read mode.
platform::base::Expected<const io::ErasedAssetReader*, AssetLoadError> reader_for(const AssetServer& server,
                                                                                  const AssetSourceId& id) {
  auto source = server.sources().get(id);
  if (!source) return LoadFailure(AssetLoadError(std::move(source).error()));
  if (server.mode() == AssetReadMode::Unprocessed) return &(*source)->reader();
  auto processed = (*source)->processed_reader();
  if (!processed) return LoadFailure(AssetLoadError(std::move(processed).error()));
  return *processed;
}

kelvra_tasks::Async<std::shared_ptr<ErasedAssetLoader>> wait_for_loader(MaybeAssetLoader entry) {
  auto waiting = std::move(entry).get();
  std::shared_ptr<ErasedAssetLoader> loader = co_await std::move(waiting);
  co_return loader;
}

// Opens the asset, reads its meta file when the check asks for it, and picks the loader: the one
// the meta file names, else one by the expected type and the path's extensions.
kelvra_tasks::Async<ResolveResult> resolve_meta_loader_and_reader(AssetServer server, AssetPath path,
                                                                  std::optional<TypeId> expected) {
  auto chosen = reader_for(server, path.source());
  if (!chosen) co_return ResolveResult(LoadFailure(std::move(chosen).error()));
  const io::ErasedAssetReader* reader = *chosen;

  auto opening = reader->read(path.path());
  auto opened = co_await std::move(opening);
  if (!opened) co_return ResolveResult(LoadFailure(AssetLoadError(std::move(opened).error())));

  std::optional<std::vector<std::uint8_t>> meta_bytes;
  if (Access::of(server).meta_check.should_read(path)) {
    auto meta_reading = reader->read_meta_bytes(path.path());
    auto read = co_await std::move(meta_reading);
    if (read) {
      meta_bytes.emplace(std::move(*read));
    } else if (read.error().kind() != AssetReaderError::Kind::NotFound) {
      co_return ResolveResult(LoadFailure(AssetLoadError(std::move(read).error())));
    }
  }

  if (meta_bytes) {
    const std::span<const std::uint8_t> bytes(*meta_bytes);
    auto minimal = AssetMetaMinimal::deserialize(bytes);
    if (!minimal) {
      co_return ResolveResult(
          LoadFailure(AssetLoadError(AssetLoadError::DeserializeMeta(path, std::move(minimal).error()))));
    }
    if (minimal->asset.process() != nullptr) {
      co_return ResolveResult(LoadFailure(AssetLoadError(AssetLoadError::CannotLoadProcessedAsset{path})));
    }
    if (minimal->asset.is_ignore()) {
      co_return ResolveResult(LoadFailure(AssetLoadError(AssetLoadError::CannotLoadIgnoredAsset{path})));
    }
    const std::string name = minimal->asset.load()->loader;
    std::optional<MaybeAssetLoader> entry;
    {
      std::shared_lock lock(server.loaders()->lock);
      entry = server.loaders()->loaders.get_by_name(name);
    }
    if (!entry) co_return ResolveResult(LoadFailure(AssetLoadError(MissingAssetLoaderForTypeNameError{name})));
    auto waiting = wait_for_loader(std::move(*entry));
    std::shared_ptr<ErasedAssetLoader> loader = co_await std::move(waiting);
    if (!loader) co_return ResolveResult(LoadFailure(AssetLoadError(MissingAssetLoaderForTypeNameError{name})));
    auto meta = loader->deserialize_meta(bytes);
    if (!meta) {
      co_return ResolveResult(
          LoadFailure(AssetLoadError(AssetLoadError::DeserializeMeta(path, std::move(meta).error()))));
    }
    co_return ResolveResult(Resolved{std::move(*meta), std::move(loader), std::move(*opened)});
  }

  std::optional<MaybeAssetLoader> entry;
  {
    std::shared_lock lock(server.loaders()->lock);
    entry = server.loaders()->loaders.find(std::nullopt, expected, std::nullopt, &path);
  }
  if (!entry) co_return ResolveResult(LoadFailure(missing_loader_for(expected, path)));
  auto waiting = wait_for_loader(std::move(*entry));
  std::shared_ptr<ErasedAssetLoader> loader = co_await std::move(waiting);
  if (!loader) co_return ResolveResult(LoadFailure(missing_loader_for(expected, path)));
  std::unique_ptr<AssetMetaDyn> meta = loader->default_meta();
  co_return ResolveResult(Resolved{std::move(meta), std::move(loader), std::move(*opened)});
}

// Called in a handler: the failure text of the exception being handled when it is an allocation
// failure, none for any other.
std::optional<std::string> allocation_failure_text() {
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    return fmt::format("the load ran out of memory ({})", e.what());
  } catch (const std::length_error& e) {
    return fmt::format("the load asked for a container longer than memory can hold ({})", e.what());
  } catch (...) {
    return std::nullopt;
  }
}

// One load of a file under way, from the load task's side: when the task ends it tells the main
// world, after everything else it sent, so that labelled requests of the file made until the main
// world has taken in the result still wait for this load. A run records its error or the file's
// labels before it ends; a run dropped before either ends with neither.
struct FileLoadUnderWay {
  const AssetServer& server;
  std::optional<AssetPath> file;
  std::optional<AssetLoadError> error;
  std::optional<std::vector<std::string>> labels;

  FileLoadUnderWay(const AssetServer& s, std::optional<AssetPath> f) : server(s), file(std::move(f)) {}
  FileLoadUnderWay(const FileLoadUnderWay&) = delete;
  FileLoadUnderWay& operator=(const FileLoadUnderWay&) = delete;
  ~FileLoadUnderWay() {
    if (!file) return;
    server.send_asset_event(InternalAssetEvent::file_load_ended(std::move(*file), std::move(error), std::move(labels)));
  }
  void loaded(const ErasedLoadedAsset& asset) { labels = load_labels(asset); }
};

kelvra_tasks::Async<LoadResult> run_load(AssetServer server, std::optional<UntypedHandle> input_handle,
                                         AssetPath path, bool force, MetaTransformFn meta_transform,
                                         bool file_load_begun) {
  path = std::move(path).into_owned();
  FileLoadUnderWay under_way(server, file_load_begun ? std::optional<AssetPath>(path.without_label().clone_owned())
                                                     : std::nullopt);
  const std::optional<TypeId> expected =
      input_handle ? std::optional<TypeId>(input_handle->type_id()) : std::optional<TypeId>();

  auto resolving = resolve_meta_loader_and_reader(server, path, expected);
  ResolveResult resolved = co_await std::move(resolving);
  if (!resolved) {
    if (input_handle) {
      server.send_asset_event(InternalAssetEvent::load_failed(input_handle->id(), path, resolved.error()));
    }
    under_way.error = resolved.error();
    co_return LoadResult(LoadFailure(std::move(resolved).error()));
  }
  std::unique_ptr<AssetMetaDyn> meta = std::move(resolved->meta);
  const std::shared_ptr<ErasedAssetLoader> loader = std::move(resolved->loader);
  io::BoxedReader reader = std::move(resolved->reader);

  if (input_handle && input_handle->is_strong() && input_handle->strong()->meta_transform()) {
    input_handle->strong()->meta_transform()(*meta);
  }

  // The requested asset: its id, the handle this run found or made, and whether it is to load.
  std::optional<UntypedAssetId> asset_id;
  std::optional<UntypedHandle> fetched;
  bool should_load = true;
  if (input_handle) {
    asset_id = input_handle->id();
    input_handle.reset();
  } else {
    auto got = server.write_infos([&](AssetInfos& infos) {
      return infos.get_or_create_path_handle_internal(
          path, path.has_label() ? std::optional<TypeId>() : std::optional<TypeId>(loader->asset_type_id()),
          HandleLoadMode::LoadIfNeeded, meta_transform);
    });
    if (got) {
      asset_id = got->first.id();
      should_load = got->second;
      fetched.emplace(std::move(got->first));
    } else if (got.error().kind == GetOrCreateHandleInternalError::Kind::NoProviderForType) {
      panic_uninitialized_type(loader->asset_type_name());
    }
  }

  if (asset_id && !path.has_label() && asset_id->type_id() != loader->asset_type_id()) {
    platform::log::error(TASK_TARGET, "Expected {}, got {}", type_id_debug(asset_id->type_id()),
                         type_id_debug(loader->asset_type_id()));
    AssetLoadError error = AssetLoadError::RequestedHandleTypeMismatch{path, asset_id->type_id(),
                                                                       loader->asset_type_name(), loader->type_name()};
    // The requested asset would otherwise stay loading with nobody told.
    server.send_asset_event(InternalAssetEvent::load_failed(*asset_id, path, error));
    under_way.error = error;
    co_return LoadResult(LoadFailure(std::move(error)));
  }

  if (!should_load && !force) co_return LoadResult(std::move(fetched));

  AssetPath base_path = path;
  std::optional<UntypedAssetId> base_slot;
  std::optional<UntypedHandle> base_handle;
  if (path.has_label()) {
    base_path = path.without_label();
    auto got = server.write_infos([&](AssetInfos& infos) {
      return infos.get_or_create_path_handle_internal(base_path, loader->asset_type_id(), HandleLoadMode::ForceLoad,
                                                      {});
    });
    if (!got) {
      if (got.error().kind == GetOrCreateHandleInternalError::Kind::TypeUnknownForPath) {
        platform::base::panic("type should be correct since the `TypeId` is specified above");
      }
      panic_uninitialized_type(loader->asset_type_name());
    }
    base_slot = got->first.id();
    base_handle.emplace(std::move(got->first));
  } else {
    base_slot = *asset_id;
  }
  const UntypedAssetId base_id = *base_slot;

  // Sends a failure for the file's own asset and, for a labelled request, for the requested
  // sub-asset too, which would otherwise never hear of it.
  const auto report_failure = [&](const AssetLoadError& error) {
    server.send_asset_event(InternalAssetEvent::load_failed(base_id, path, error));
    if (asset_id && *asset_id != base_id) {
      server.send_asset_event(InternalAssetEvent::load_failed(*asset_id, path, error));
    }
  };

  // From here on this load of the file is under way (a request through `load` counted it when it
  // was made); its end tells the labelled requests that waited for it.
  if (!under_way.file) {
    server.write_infos([&](AssetInfos& infos) { infos.begin_file_load(base_path); });
    under_way.file = base_path.clone_owned();
  }

  std::optional<platform::base::Expected<ErasedLoadedAsset, kelvra_ecs::KelvraError>> outcome;
  bool panicked = false;
  // An allocation that fails anywhere in the loader, or while its result is listed and sent to the
  // main world, fails this load with what ran out; by the time it is caught the frames that allocated are
  // gone and what they held is free again.
  std::optional<std::string> out_of_memory;
  const auto fail_out_of_memory = [&]() {
    AssetLoadError error =
        AssetLoaderError{base_path, loader->type_name(),
                         std::make_shared<const kelvra_ecs::KelvraError>(std::move(*out_of_memory))};
    report_failure(error);
    under_way.error = error;
    return LoadResult(LoadFailure(std::move(error)));
  };
  try {
    auto loading = loader->load(*reader, *meta, LoadContext(server, base_path, true, false));
    outcome.emplace(co_await std::move(loading));
  } catch (...) {
    out_of_memory = allocation_failure_text();
    panicked = !out_of_memory;
  }
  if (out_of_memory) co_return fail_out_of_memory();
  if (panicked) {
    AssetLoadError error = AssetLoadError::AssetLoaderPanic{base_path, loader->type_name()};
    report_failure(error);
    under_way.error = error;
    co_return LoadResult(LoadFailure(std::move(error)));
  }
  if (!*outcome) {
    AssetLoadError error = AssetLoaderError{
        base_path, loader->type_name(),
        std::make_shared<const kelvra_ecs::KelvraError>(std::move(*outcome).error())};
    report_failure(error);
    under_way.error = error;
    co_return LoadResult(LoadFailure(std::move(error)));
  }
  ErasedLoadedAsset loaded = std::move(**outcome);
  try {
    under_way.loaded(loaded);
  } catch (...) {
    out_of_memory = allocation_failure_text();
    if (!out_of_memory) throw;
  }
  if (out_of_memory) co_return fail_out_of_memory();
  // Sends the result to the main world; false, with `out_of_memory` set, when that ran out of memory
  // (it lists every sub-asset).
  const auto send_loaded = [&](ErasedLoadedAsset asset) {
    try {
      server.send_loaded_asset(base_id, std::move(asset));
      return true;
    } catch (...) {
      out_of_memory = allocation_failure_text();
      if (!out_of_memory) throw;
      return false;
    }
  };

  std::optional<UntypedHandle> final_handle;
  if (const std::optional<std::string_view> label = path.label()) {
    const UntypedHandle* part = labeled_handle(loaded, *label);
    if (part == nullptr) {
      // The error of a label the loaded file has none of names the labels it has, sorted.
      AssetLoadError error = AssetLoadError::MissingLabel{base_path, std::string(*label), *under_way.labels};
      // The requested sub-asset never arrives: tell its waiters.
      if (asset_id) server.send_asset_event(InternalAssetEvent::load_failed(*asset_id, path, error));
      // The file itself loaded, and this run marked it loading: store it, or it stays loading for
      // good for whoever else holds it.
      if (!send_loaded(std::move(loaded))) co_return fail_out_of_memory();
      co_return LoadResult(LoadFailure(std::move(error)));
    }
    final_handle.emplace(*part);
  } else {
    final_handle = std::move(fetched);
  }
  if (!send_loaded(std::move(loaded))) co_return fail_out_of_memory();
  co_return LoadResult(std::move(final_handle));
}

// ---------------------------------------------------------------- folders

// The next path of a listing.
struct NextPath {
  using Output = std::optional<std::string>;
  io::PathStream* stream;
  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) { return stream->poll_next(cx); }
};

bool skips_folder_file(const AssetLoadError& error) {
  return error.kind() == AssetLoadError::Kind::MissingAssetLoaderForExtension ||
         error.kind() == AssetLoadError::Kind::MissingAssetLoaderForTypeName;
}

// Loads every file below `root`, depth first in listing order, one after another.
kelvra_tasks::Async<platform::base::Expected<void, AssetLoadError>> visit_folder(
    AssetServer server, const io::ErasedAssetReader* reader, AssetSourceId source, std::string root,
    std::vector<UntypedHandle>* handles) {
  using Visit = platform::base::Expected<void, AssetLoadError>;
  auto probing = reader->is_directory(root);
  auto is_directory = co_await std::move(probing);
  if (!is_directory) co_return Visit(LoadFailure(AssetLoadError(std::move(is_directory).error())));
  if (!*is_directory) co_return Visit();

  std::vector<io::BoxedPathStream> listings;
  {
    auto listing = reader->read_directory(root);
    auto stream = co_await std::move(listing);
    if (!stream) co_return Visit(LoadFailure(AssetLoadError(std::move(stream).error())));
    listings.push_back(std::move(*stream));
  }
  while (!listings.empty()) {
    auto next = co_await NextPath{listings.back().get()};
    if (!next) {
      listings.pop_back();
      continue;
    }
    const std::string entry = std::move(*next);
    auto entry_probe = reader->is_directory(entry);
    auto entry_is_directory = co_await std::move(entry_probe);
    if (!entry_is_directory) co_return Visit(LoadFailure(AssetLoadError(std::move(entry_is_directory).error())));
    if (*entry_is_directory) {
      auto listing = reader->read_directory(entry);
      auto stream = co_await std::move(listing);
      if (!stream) co_return Visit(LoadFailure(AssetLoadError(std::move(stream).error())));
      listings.push_back(std::move(*stream));
      continue;
    }
    // A file name that does not read as an asset path (one ending in '#', say) cannot be loaded
    // by path at all: it is left out, with a warning.
    auto parsed = AssetPath::try_parse(entry);
    if (!parsed) {
      platform::log::warn(TASK_TARGET, "Skipping {} in a folder load: {}", platform::log::escaped(entry),
                          to_string(parsed.error()));
      continue;
    }
    AssetPath file = std::move(*parsed).with_source(source).into_owned();
    auto loading = server.load_internal(std::nullopt, std::move(file), false, {});
    LoadResult result = co_await std::move(loading);
    if (!result) {
      if (skips_folder_file(result.error())) continue;
      co_return Visit(LoadFailure(std::move(result).error()));
    }
    if (!*result) platform::base::panic("handle must be returned, since we didn't pass in an input handle");
    handles->push_back(std::move(**result));
  }
  co_return Visit();
}

kelvra_tasks::Async<void> run_folder_load(AssetServer server, UntypedAssetId id, AssetPath path) {
  auto source = server.sources().get(path.source());
  if (!source) {
    platform::log::error(TASK_TARGET, "Failed to load {}. AssetSource {} does not exist",
                         platform::log::escaped(path.to_string()),
                         platform::log::escaped(path.source().to_string()));
    // Without an event the folder would stay loading for good.
    server.send_asset_event(InternalAssetEvent::load_failed(id, path, AssetLoadError(std::move(source).error())));
    co_return;
  }
  const io::ErasedAssetReader* reader = &(*source)->reader();
  if (server.mode() == AssetReadMode::Processed) {
    auto processed = (*source)->processed_reader();
    if (!processed) {
      platform::log::error(
          TASK_TARGET, "Failed to load {}. AssetSource {} does not have a processed AssetReader",
          platform::log::escaped(path.to_string()), platform::log::escaped(path.source().to_string()));
      server.send_asset_event(
          InternalAssetEvent::load_failed(id, path, AssetLoadError(std::move(processed).error())));
      co_return;
    }
    reader = *processed;
  }
  std::vector<UntypedHandle> handles;
  auto visiting = visit_folder(server, reader, path.source(), std::string(path.path()), &handles);
  auto visited = co_await std::move(visiting);
  if (!visited) {
    platform::log::error(TASK_TARGET, "Failed to load folder. {}", visited.error().log_text());
    server.send_asset_event(InternalAssetEvent::load_failed(id, path, std::move(visited).error()));
    co_return;
  }
  server.send_asset_event(InternalAssetEvent::load_succeeded(
      id, ErasedLoadedAsset(LoadedAsset<LoadedFolder>::new_with_dependencies(LoadedFolder{std::move(handles)}))));
}

// ---------------------------------------------------------------- reloads

kelvra_tasks::Async<void> run_reload(AssetServer server, AssetPath path, bool log) {
  std::vector<UntypedHandle> handles =
      server.read_infos([&](const AssetInfos& infos) { return infos.get_path_handles(path); });
  bool reloaded = false;
  for (UntypedHandle& handle : handles) {
    auto loading = server.load_internal(std::move(handle), path, true, {});
    LoadResult result = co_await std::move(loading);
    if (result) {
      reloaded = true;
    } else {
      platform::log::error(TASK_TARGET, "{}", result.error().log_text());
    }
  }
  if (!reloaded && server.read_infos([&](const AssetInfos& infos) { return infos.should_reload(path); })) {
    auto loading = server.load_internal(std::nullopt, path, true, {});
    LoadResult result = co_await std::move(loading);
    if (result) {
      reloaded = true;
    } else {
      platform::log::error(TASK_TARGET, "{}", result.error().log_text());
    }
  }
  if (log && reloaded)
    platform::log::info(TASK_TARGET, "Reloaded {}", platform::log::escaped(path.to_string()));
}

}  // namespace

kelvra_tasks::Async<LoadResult> AssetServer::load_internal(std::optional<UntypedHandle> input_handle, AssetPath path,
                                                           bool force, MetaTransformFn meta_transform,
                                                           bool file_load_begun) const {
  return run_load(*this, std::move(input_handle), std::move(path), force, std::move(meta_transform), file_load_begun);
}

// Folder loads and reloads are kept by the server, so that they end with it, not after it.
void AssetServer::load_folder_internal(UntypedAssetId id, AssetPath path) const {
  if (data_->stopping.load(std::memory_order_acquire)) return;
  data_->background.add(kelvra_tasks::IoTaskPool::get().spawn_future(
      run_folder_load(*this, id, std::move(path).into_owned())));
}

void AssetServer::reload_internal(AssetPath path, bool log) const {
  if (data_->stopping.load(std::memory_order_acquire)) return;
  data_->background.add(kelvra_tasks::IoTaskPool::get().spawn_future(
      run_reload(*this, std::move(path).into_owned(), log)));
}

// ---------------------------------------------------------------- the main-thread handler

namespace {

void reload_parent_folders(const AssetServer& server, const AssetInfos& infos, const AssetSourceId& source,
                           std::string_view path) {
  std::string_view folder = path;
  for (;;) {
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    const AssetPath folder_path = AssetPath(source, CowText::shared(folder)).into_owned();
    for (const UntypedHandle& handle : infos.get_path_handles(folder_path)) {
      if (handle.type_id() != kelvra_reflect::type_id_of<LoadedFolder>()) continue;
      platform::log::info(TASK_TARGET, "Reloading folder {} because the content has changed",
                          platform::log::escaped(folder_path.to_string()));
      server.load_folder_internal(handle.id(), folder_path);
    }
    if (folder.empty()) break;
  }
}

void handle_source_events(const AssetServer& server, const AssetInfos& infos, const io::source::AssetSource& source,
                          platform::base::HashSet<AssetPath>& to_reload) {
  const io::AssetSourceEventReceiver* receiver =
      server.mode() == AssetReadMode::Unprocessed ? source.event_receiver() : source.processed_event_receiver();
  if (receiver == nullptr) return;
  const auto queue = [&](std::string_view file) {
    const AssetPath path = AssetPath(source.id(), CowText::shared(file)).into_owned();
    queue_ancestors(path, infos, to_reload);
    to_reload.insert(path);
  };
  using Kind = io::AssetSourceEvent::Kind;
  using Entry = io::AssetSourceEvent::Entry;
  while (auto event = receiver->try_recv()) {
    switch (event->entry) {
      case Entry::Asset:
        if (event->kind == Kind::Renamed) {
          reload_parent_folders(server, infos, source.id(), event->path);
          reload_parent_folders(server, infos, source.id(), event->new_path);
          queue(event->new_path);
        } else if (event->kind == Kind::Modified) {
          queue(event->path);
        } else {
          reload_parent_folders(server, infos, source.id(), event->path);
          if (event->kind == Kind::Added) queue(event->path);
        }
        break;
      case Entry::Meta:
        queue(event->kind == Kind::Renamed ? event->new_path : event->path);
        break;
      case Entry::Folder:
        reload_parent_folders(server, infos, source.id(), event->path);
        if (event->kind == Kind::Renamed) reload_parent_folders(server, infos, source.id(), event->new_path);
        break;
      case Entry::Unknown:
        break;
    }
  }
}

void write_untyped_failures(kelvra_ecs::World& world, std::vector<UntypedAssetLoadFailedEvent> failures) {
  if (failures.empty()) return;
  if (auto* messages = world.get_resource_mut<kelvra_ecs::Messages<UntypedAssetLoadFailedEvent>>()) {
    messages->extend(std::move(failures));
    return;
  }
  platform::log::error("kelvra_ecs::message",
                       "Unable to send message `kelvra_asset::event::UntypedAssetLoadFailedEvent`\n\tMessages must "
                       "be initialized using `app.add_message::<kelvra_asset::event::UntypedAssetLoadFailedEvent>()`");
}

}  // namespace

void handle_internal_asset_events(kelvra_ecs::World& world) {
  // A lowered limit of open files is followed within the frame: the file readers' idle descriptors
  // past it are the rest of the program's again, though no file is read.
  io::file::follow_descriptor_limit();
  world.resource_scope<AssetServer>([](kelvra_ecs::World& world, AssetServer& server) {
    server_detail::ServerData& data = Access::of(server);
    std::unique_lock lock(data.infos_lock);
    AssetInfos& infos = data.infos;
    std::vector<UntypedAssetLoadFailedEvent> failures;
    const auto fail = [&](const UntypedAssetId& id, const AssetPath& path, const AssetLoadError& error) {
      infos.process_asset_fail(id, error);
      failures.push_back(UntypedAssetLoadFailedEvent{id, path, error});
      FailedNotifier notify = infos.failed_notifier(id.type_id());
      if (notify == nullptr) platform::base::panic("Asset failed event sender should exist");
      notify(world, id, path, error);
    };
    while (std::optional<InternalAssetEvent> event = data.events.try_pop()) {
      switch (event->kind) {
        case InternalAssetEvent::Kind::LoadSucceeded:
          infos.process_asset_load(event->id, std::move(*event->asset), world, server);
          break;
        case InternalAssetEvent::Kind::DependenciesLoaded: {
          LoadedNotifier notify = infos.loaded_notifier(event->id.type_id());
          if (notify == nullptr) platform::base::panic("Asset event sender should exist");
          notify(world, event->id);
          break;
        }
        case InternalAssetEvent::Kind::LoadFailed:
          fail(event->id, event->failure->path, event->failure->error);
          break;
        case InternalAssetEvent::Kind::FileLoadEnded: {
          const InternalAssetEvent::FileLoadEnd& ended = *event->file_load;
          for (AssetInfos::WaitingLabel& request : infos.end_file_load(ended)) {
            // A request dropped since has nobody left to tell.
            const AssetInfo* info = infos.get(request.id);
            if (info == nullptr) continue;
            const std::string_view label = *request.path.label();
            // The load's result comes before its end, so a sub-asset it gave is no longer loading.
            // One still loading was asked for after that result was taken in (the load task is
            // only then ending): this read gave it to nobody, and it needs a read of its own.
            const bool given = info->state.kind() != AssetLoadState::Kind::Loading;
            if (ended.error) {
              fail(request.id, request.path, *ended.error);
            } else if (ended.labels && !std::binary_search(ended.labels->begin(), ended.labels->end(), label)) {
              fail(request.id, request.path,
                   AssetLoadError::MissingLabel{ended.file, std::string(label), *ended.labels});
            } else if (ended.labels && given) {
              // Delivered with the file's result.
            } else if (std::optional<UntypedHandle> handle = infos.get_id_handle(request.id)) {
              // The load was dropped before it had an outcome, or its result was taken in before
              // the request was made: the request loads on its own (the first such request reads
              // the file, the next ones wait for it).
              server_detail::spawn_load_task(server, infos, *handle, std::move(request.path), {});
            } else {
              // Its handles are gone too; should one be made again before their drop is taken
              // in, that request starts the load.
              infos.forget_load(request.id);
            }
          }
          break;
        }
      }
    }
    write_untyped_failures(world, std::move(failures));

    platform::base::HashSet<AssetPath> to_reload;
    handle_source_events(server, infos, server.sources().default_source(), to_reload);
    for (const auto& [name, source] : server.sources().sources()) handle_source_events(server, infos, source, to_reload);
    for (const AssetPath& path : to_reload) server.reload_internal(path, true);

    infos.remove_finished_tasks();
  });
}

}  // namespace kelvra_asset
