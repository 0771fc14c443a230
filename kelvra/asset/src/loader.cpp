/*
 * Gives an asset loader its working context: it hands out handles for labeled and nested assets,
 * reads further files and records what the load touched. Each context gathers dependency ids,
 * labeled parts and file hashes of its own, while contexts begun for labeled assets share one set
 * of label names with their parent. Handles come from the server, whose asset records are reached
 * through callbacks. Finished assets travel in type-erased form, and a labeled asset owns another
 * such asset, so results can nest.
 */
#include "kelvra_asset/loader.hpp"

#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/server/info.hpp"

#include <fmt/format.h>
#include <platform/base/panic.hpp>
#include <algorithm>
#include <utility>

namespace kelvra_asset {

namespace loader_detail {

void panic_type_mismatch(std::string_view type_name) {
  platform::base::panic(
      fmt::format("The target AssetId<{}>'s TypeId does not match the TypeId of this UntypedAssetId", type_name));
}

void panic_insert_failed(const InvalidGenerationError& error) {
  // Reports a failed insert as a broken assumption of the program: the id was expected to be valid
  // at this point.
  platform::base::panic(fmt::format("the AssetId is still valid: {}", error.debug_string()));
}

void panic_no_settings() { platform::base::panic("Loader settings should exist"); }

void panic_settings_type() { platform::base::panic("AssetLoader settings should match the loader type"); }

}  // namespace loader_detail


ErasedLoadedAsset::ErasedLoadedAsset(std::unique_ptr<AssetContainer> value, DependencySet dependencies,
                                     LoaderFileHashes files, LabeledAssets labels)
    : asset_value(std::move(value)),
      dependency_ids(std::move(dependencies)),
      loader_file_hashes(std::move(files)),
      parts_by_label(std::move(labels)) {}
// The moves and destructor are defined here, where both types are complete: an ErasedLoadedAsset
// maps labels to LabeledAsset values, and each of those owns an ErasedLoadedAsset again.
ErasedLoadedAsset::ErasedLoadedAsset(ErasedLoadedAsset&&) noexcept = default;
ErasedLoadedAsset& ErasedLoadedAsset::operator=(ErasedLoadedAsset&&) noexcept = default;
ErasedLoadedAsset::~ErasedLoadedAsset() = default;

const ErasedLoadedAsset* ErasedLoadedAsset::get_labeled(std::string_view label) const {
  auto it = parts_by_label.find(CowText::borrowed(label));
  // Only direct labels are searched, not those of nested parts. The pointer refers into this
  // asset's map, and a missing label gives null.
  return it == parts_by_label.end() ? nullptr : &it->second.loaded();
}

LabeledAsset::LabeledAsset(UntypedHandle handle, ErasedLoadedAsset asset)
    : label_handle(std::move(handle)), loaded_(std::make_unique<ErasedLoadedAsset>(std::move(asset))) {}
LabeledAsset::LabeledAsset(LabeledAsset&&) noexcept = default;
LabeledAsset& LabeledAsset::operator=(LabeledAsset&&) noexcept = default;
LabeledAsset::~LabeledAsset() = default;

ErasedLoadedAsset LabeledAsset::take_loaded() {
  // May be called once: the asset is moved out and loaded_ becomes null, which a second call would
  // dereference.
  ErasedLoadedAsset out = std::move(*loaded_);
  loaded_.reset();
  return out;
}

LoadContext::LoadContext(AssetServer server, AssetPath file_path, bool load_nested_dependencies, bool fill_hashes)
    : server_(std::move(server)),
      file_path_(std::move(file_path).into_owned()),
      load_nested_dependencies_(load_nested_dependencies),
      fill_hashes_(fill_hashes),
      added_labels_(std::make_shared<platform::base::HashSet<std::string>>()) {}
LoadContext::LoadContext(LoadContext&&) noexcept = default;
LoadContext& LoadContext::operator=(LoadContext&&) noexcept = default;
LoadContext::~LoadContext() = default;

LoadContext LoadContext::begin_labeled_asset() const {
  LoadContext sub(server_, file_path_, load_nested_dependencies_, fill_hashes_);
  // The fresh label set is replaced by the parent's, so a label added through either context is
  // seen by both. Dependencies, labeled parts and file hashes still start empty and stay separate.
  sub.added_labels_ = added_labels_;
  return sub;
}

UntypedHandle LoadContext::get_label_handle_erased(std::string_view label, TypeId type_id,
                                                   std::string_view type_name) {
  AssetPath path = file_path_.with_label(label).into_owned();
  // The handle is created and registered for this file's load inside one callback, with NoLoad so
  // that asking for a label starts no load.
  UntypedHandle handle = server_.write_infos([&](AssetInfos& infos) {
    UntypedHandle made =
        infos.get_or_create_path_handle_erased(std::move(path), type_id, type_name, HandleLoadMode::NoLoad, {}).first;
    infos.hold_for_file_load(file_path_, made);
    return made;
  });
  // Asking for a label makes it a dependency of the current asset; adding a finished labeled asset
  // below does not.
  dependency_ids_.insert(handle.id());
  return handle;
}

bool LoadContext::has_labeled_asset(std::string_view label) const {
  // Labels added during this load are checked first, as the server's records may not show them as
  // loaded yet.
  if (added_labels_->contains(label)) return true;
  const AssetPath path = file_path_.with_label(label);
  return server_.read_infos([&](const AssetInfos& infos) {
    for (const UntypedAssetId& id : infos.get_path_ids(path)) {
      const AssetInfo* info = infos.get(id);
      // A path can have several ids. One that is loaded and still has a live handle is enough; a
      // loaded record whose handles are gone does not count.
      if (info != nullptr && info->state.is_loaded() && !info->handle_ref.expired()) return true;
    }
    return false;
  });
}

UntypedHandle LoadContext::add_loaded_labeled_asset_erased(std::string_view label, ErasedLoadedAsset loaded,
                                                           TypeId type_id, std::string_view type_name) {
  // One shared text serves both the asset path and the map key.
  const CowText shared = CowText::shared(label);
  UntypedHandle handle = server_.get_or_create_path_handle_erased(
      AssetPath(file_path_.source(), file_path_.path_text(), shared), type_id, type_name, {});
  // A second asset under the same label replaces the first in the map, while the set of names
  // stays as it was.
  parts_by_label_.insert_or_assign(shared, LabeledAsset(handle, std::move(loaded)));
  added_labels_->emplace(label);
  return handle;
}

NestedLoader&& NestedLoader::with_transform(MetaTransformFn transform) && {
  if (!transform_) {
    transform_ = std::move(transform);
  } else {
    // Transforms chain in call order: adding A and then B runs A first, and B sees the meta as A
    // left it.
    transform_ = [first = std::move(transform_), second = std::move(transform)](AssetMetaDyn& meta) {
      first(meta);
      second(meta);
    };
  }
  return std::move(*this);
}

UntypedHandle NestedLoader::load_erased(AssetPath path, TypeId type_id, std::string_view type_name) {
  const AssetServer& server = context_->asset_server();
  UntypedHandle handle =
      context_->load_nested_dependencies()
          ? server.load_erased(std::move(path), type_id, type_name, std::move(transform_), {}, true)
          : server.get_or_create_path_handle_erased(std::move(path), type_id, type_name, std::move(transform_));
  // Holding the handle and recording the dependency apply in both modes, so the parent's
  // dependency list does not depend on whether loading was started.
  server.write_infos([&](AssetInfos& infos) { infos.hold_for_file_load(context_->path(), handle); });
  context_->add_dependency(handle.id());
  return handle;
}

kelvra_tasks::Async<platform::base::Expected<std::vector<std::uint8_t>, ReadAssetBytesError>>
LoadContext::read_asset_bytes(AssetPath path, std::optional<std::uint64_t> max_bytes) {
  using Result = platform::base::Expected<std::vector<std::uint8_t>, ReadAssetBytesError>;
  // The path is used after several suspension points, so it must not borrow the caller's text.
  path = std::move(path).into_owned();
  // A loader reads what its file names; a name that leaves the source (an absolute path, or one
  // climbing above the root with "..") would read any file of the machine, so it is held to the
  // rule of loads started from inside a loader.
  if (path.is_unapproved() && server_.unapproved_path_mode() == UnapprovedPathMode::Reject) {
    co_return Result(platform::base::Unexpected(ReadAssetBytesError(ReadAssetBytesError::UnapprovedPath{path})));
  }
  auto source = server_.sources().get(path.source());
  if (!source) co_return Result(platform::base::Unexpected(ReadAssetBytesError(std::move(source).error())));
  const io::ErasedAssetReader* reader = &(*source)->reader();
  // In processed mode the bytes come from the processed reader, and a source without one is an
  // error rather than a fall back to the plain reader.
  if (server_.mode() == AssetReadMode::Processed) {
    auto processed = (*source)->processed_reader();
    if (!processed) co_return Result(platform::base::Unexpected(ReadAssetBytesError(std::move(processed).error())));
    reader = *processed;
  }
  auto opening = reader->read(path.path());
  auto opened = co_await std::move(opening);
  if (!opened) co_return Result(platform::base::Unexpected(ReadAssetBytesError(std::move(opened).error())));
  std::vector<std::uint8_t> bytes;
  io::Reader& file = **opened;
  if (max_bytes) {
    // No more than the bound is held, whatever the file's length said when asked.
    auto reading = io::read_within(file, bytes, *max_bytes);
    auto read = co_await std::move(reading);
    if (!read) {
      co_return Result(platform::base::Unexpected(
          ReadAssetBytesError(ReadAssetBytesError::Io{std::string(path.path()), std::move(read).error()})));
    }
    // Exceeding the bound is a failure of its own, and the bytes already read are not returned.
    if (!read->whole) co_return Result(platform::base::Unexpected(ReadAssetBytesError(
        ReadAssetBytesError::TooLarge{std::string(path.path()), read->length, *max_bytes})));
  } else {
    auto reading = file.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) {
      co_return Result(platform::base::Unexpected(
          ReadAssetBytesError(ReadAssetBytesError::Io{std::string(path.path()), std::move(read).error()})));
    }
  }
  AssetHash hash{};
  // The hash is taken from the processed info in the file's meta, not computed from the bytes.
  // When hashes are wanted, a meta without that info fails the whole read.
  if (fill_hashes_) {
    auto meta_reading = reader->read_meta_bytes(path.path());
    auto meta_bytes = co_await std::move(meta_reading);
    if (!meta_bytes) co_return Result(platform::base::Unexpected(ReadAssetBytesError(std::move(meta_bytes).error())));
    auto info = ProcessedInfoMinimal::deserialize(std::span<const std::uint8_t>(*meta_bytes));
    if (!info) co_return Result(platform::base::Unexpected(ReadAssetBytesError(std::move(info).error())));
    if (!info->processed_info) {
      co_return Result(platform::base::Unexpected(ReadAssetBytesError(ReadAssetBytesError::MissingAssetHash{})));
    }
    hash = info->processed_info->full_hash;
  }
  // Recorded last, so a failed read leaves no entry, and reading the path again overwrites the old
  // one. Without hash filling the path is still listed, with a value-initialised hash. The path is
  // moved here and must not be used afterwards.
  loader_file_hashes_.insert_or_assign(std::move(path), hash);
  co_return Result(std::move(bytes));
}

}  // namespace kelvra_asset
