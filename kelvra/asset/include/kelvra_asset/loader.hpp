#pragma once

// Loaders and what they work with (module kelvra_asset::loader): the untyped loader interface the
// server holds (`ErasedAssetLoader`) and the typed one loaders implement (`AssetLoader`), the
// type-erased asset value (`AssetContainer`), a finished load (`LoadedAsset`, `ErasedLoadedAsset`)
// with its labelled sub-assets (`LabeledAsset`), and the context of one load (`LoadContext`) with
// its nested loads (`NestedLoader`).
//
// A typed loader is a type with
//   using Asset = ...;  using Settings = ...;  using Error = ...;
//   std::span<const std::string_view> extensions() const;
//   <future of Expected<Asset, Error>> load(io::Reader&, const Settings&, LoadContext&) const;
// and a `kelvra_reflect::TypePath` (its type name is the name meta files use). Settings need a
// `platform::serial::Form` and a `TypePath`; the loader's error a text form (it becomes a
// `KelvraError`). `load` usually returns a `kelvra_tasks::Async` coroutine.
//
// An asset type that holds handles of other assets declares them with a member
//   void visit_dependencies(const std::function<void(UntypedAssetId)>& visit) const;
// (`LoadedAsset::new_with_dependencies` asks it).

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/errors.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/meta.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/async.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_asset {

struct ErasedLoadedAsset;
template <class A>
struct LoadedAsset;

// One labelled sub-asset: the handle it will be stored under and its finished load (kept behind a
// pointer, since a finished load holds labelled sub-assets in turn).
struct LabeledAsset {
  LabeledAsset(UntypedHandle handle, ErasedLoadedAsset asset);
  LabeledAsset(LabeledAsset&&) noexcept;
  LabeledAsset& operator=(LabeledAsset&&) noexcept;
  ~LabeledAsset();

  [[nodiscard]] ErasedLoadedAsset& loaded() noexcept { return *loaded_; }
  [[nodiscard]] const ErasedLoadedAsset& loaded() const noexcept { return *loaded_; }
  // Takes the finished load out; the entry is empty afterwards.
  [[nodiscard]] ErasedLoadedAsset take_loaded();

  UntypedHandle label_handle;

 private:
  std::unique_ptr<ErasedLoadedAsset> loaded_;
};

using DependencySet = platform::base::HashSet<UntypedAssetId>;
using LoaderFileHashes = platform::base::HashMap<AssetPath, AssetHash>;
using LabeledAssets = platform::base::HashMap<CowText, LabeledAsset>;

namespace loader_detail {
template <class A>
concept VisitsDependencies = requires(const A& asset, const std::function<void(UntypedAssetId)>& visit) {
  asset.visit_dependencies(visit);
};

[[noreturn]] void panic_type_mismatch(std::string_view type_name);
[[noreturn]] void panic_insert_failed(const InvalidGenerationError& error);
[[noreturn]] void panic_no_settings();
[[noreturn]] void panic_settings_type();
}  // namespace loader_detail

// A type-erased asset value: it knows how to put itself into the world's storage of its type.
class AssetContainer {
 public:
  AssetContainer() = default;
  AssetContainer(const AssetContainer&) = delete;
  AssetContainer& operator=(const AssetContainer&) = delete;
  virtual ~AssetContainer() = default;

  [[nodiscard]] virtual TypeId type_id() const noexcept = 0;
  [[nodiscard]] virtual kelvra_reflect::AnyRef as_any() const noexcept = 0;
  [[nodiscard]] virtual kelvra_reflect::AnyMut as_any_mut() noexcept = 0;
  // The full type path of the asset type.
  [[nodiscard]] virtual std::string_view asset_type_name() const noexcept = 0;

  // Moves the value into the world's `Assets` of its type under `id` (marking the storage changed)
  // and frees the container. Stops the program when the storage is missing, the id is of another
  // type, or the storage refuses the id.
  static void insert(std::unique_ptr<AssetContainer> self, const UntypedAssetId& id, kelvra_ecs::World& world) {
    AssetContainer& container = *self;
    container.insert_into(id, world);
  }

  template <class A>
  [[nodiscard]] const A* downcast() const noexcept {
    return as_any().downcast<A>();
  }
  template <class A>
  [[nodiscard]] A* downcast() noexcept {
    return as_any_mut().downcast<A>();
  }

 private:
  virtual void insert_into(const UntypedAssetId& id, kelvra_ecs::World& world) = 0;
};

template <class A>
class AssetContainerOf final : public AssetContainer {
 public:
  explicit AssetContainerOf(A value) noexcept(std::is_nothrow_move_constructible_v<A>) : value_(std::move(value)) {}

  [[nodiscard]] TypeId type_id() const noexcept override { return kelvra_reflect::type_id_of<A>(); }
  [[nodiscard]] kelvra_reflect::AnyRef as_any() const noexcept override { return kelvra_reflect::AnyRef::of(value_); }
  [[nodiscard]] kelvra_reflect::AnyMut as_any_mut() noexcept override { return kelvra_reflect::AnyMut::of(value_); }
  [[nodiscard]] std::string_view asset_type_name() const noexcept override {
    return kelvra_reflect::TypePath<A>::type_path();
  }

 private:
  void insert_into(const UntypedAssetId& id, kelvra_ecs::World& world) override {
    Assets<A>& assets = world.resource_mut<Assets<A>>();
    if (id.type_id() != kelvra_reflect::type_id_of<A>()) {
      loader_detail::panic_type_mismatch(kelvra_reflect::TypePath<A>::type_path());
    }
    auto stored = assets.insert(AssetId<A>(id.internal()), std::move(value_));
    if (!stored) loader_detail::panic_insert_failed(stored.error());
  }

  A value_;
};

// A finished load with its value erased: the value, the ids it depends on, the other files its
// loader read (with their content hashes) and its labelled sub-assets.
struct ErasedLoadedAsset {
  ErasedLoadedAsset() = default;
  ErasedLoadedAsset(std::unique_ptr<AssetContainer> value, DependencySet dependencies, LoaderFileHashes files,
                    LabeledAssets labels);
  template <class A>
  ErasedLoadedAsset(LoadedAsset<A>&& loaded);  // NOLINT: a typed load converts implicitly
  ErasedLoadedAsset(ErasedLoadedAsset&&) noexcept;
  ErasedLoadedAsset& operator=(ErasedLoadedAsset&&) noexcept;
  ~ErasedLoadedAsset();

  [[nodiscard]] TypeId asset_type_id() const noexcept { return asset_value->type_id(); }
  template <class A>
  [[nodiscard]] const A* get() const noexcept {
    return asset_value ? asset_value->downcast<A>() : nullptr;
  }
  // The labelled sub-asset of `label`, or null.
  [[nodiscard]] const ErasedLoadedAsset* get_labeled(std::string_view label) const;

  std::unique_ptr<AssetContainer> asset_value;
  DependencySet dependency_ids;
  LoaderFileHashes loader_file_hashes;
  LabeledAssets parts_by_label;
};

// A finished load of an A.
template <class A>
struct LoadedAsset {
  A asset_value;
  DependencySet dependency_ids;
  LoaderFileHashes loader_file_hashes;
  LabeledAssets parts_by_label;

  // `value` with the ids of every handle it declares as a dependency, no files and no labels.
  [[nodiscard]] static LoadedAsset new_with_dependencies(A value) {
    DependencySet dependencies;
    if constexpr (loader_detail::VisitsDependencies<A>) {
      value.visit_dependencies([&](UntypedAssetId id) { dependencies.insert(id); });
    }
    return LoadedAsset{std::move(value), std::move(dependencies), {}, {}};
  }
};

template <class A>
ErasedLoadedAsset::ErasedLoadedAsset(LoadedAsset<A>&& loaded)
    : ErasedLoadedAsset(std::make_unique<AssetContainerOf<A>>(std::move(loaded.asset_value)),
                        std::move(loaded.dependency_ids), std::move(loaded.loader_file_hashes),
                        std::move(loaded.parts_by_label)) {}

class NestedLoader;

// The context of one load: the file's path (without label), the server, and what the loader
// produces besides the asset: its dependencies, the other files it read and its labelled
// sub-assets. A context belongs to its load and is used on that load's task only.
class LoadContext {
 public:
  LoadContext(AssetServer server, AssetPath file_path, bool load_nested_dependencies, bool fill_hashes);
  LoadContext(LoadContext&&) noexcept;
  LoadContext& operator=(LoadContext&&) noexcept;
  ~LoadContext();

  // The file being loaded, without label.
  [[nodiscard]] const AssetPath& path() const noexcept { return file_path_; }
  [[nodiscard]] const AssetPath& asset_path() const noexcept { return file_path_; }
  [[nodiscard]] const AssetServer& asset_server() const noexcept { return server_; }
  [[nodiscard]] bool load_nested_dependencies() const noexcept { return load_nested_dependencies_; }
  [[nodiscard]] bool fill_hashes() const noexcept { return fill_hashes_; }
  [[nodiscard]] const DependencySet& dependency_ids() const noexcept { return dependency_ids_; }
  [[nodiscard]] const LoaderFileHashes& loader_file_hashes() const noexcept { return loader_file_hashes_; }
  [[nodiscard]] const LabeledAssets& parts_by_label() const noexcept { return parts_by_label_; }

  // A context for one labelled sub-asset of this load: same path, server and flags, its own empty
  // tables; the labels added through either count for both (`has_labeled_asset`).
  [[nodiscard]] LoadContext begin_labeled_asset() const;

  // The handle of this file's sub-asset `label` of type A, whether or not it was added yet;
  // recorded as a dependency of the load.
  template <class A>
  [[nodiscard]] Handle<A> get_label_handle(std::string_view label) {
    return get_label_handle_erased(label, kelvra_reflect::type_id_of<A>(), kelvra_reflect::TypePath<A>::type_path())
        .template typed<A>();
  }
  // Whether this file has the sub-asset `label` (any asset type): added by this load, in this
  // context or another context of the same load, or loaded before and still held. A label that
  // was only asked for (a handle from `get_label_handle`, a labelled request) does not count.
  [[nodiscard]] bool has_labeled_asset(std::string_view label) const;
  // Hands a finished sub-asset to the load under `label` (the last call for a label wins).
  template <class A>
  Handle<A> add_loaded_labeled_asset(std::string_view label, LoadedAsset<A> loaded) {
    return add_loaded_labeled_asset_erased(label, ErasedLoadedAsset(std::move(loaded)),
                                           kelvra_reflect::type_id_of<A>(), kelvra_reflect::TypePath<A>::type_path())
        .template typed<A>();
  }
  // Adds `asset` as the sub-asset `label` with no dependencies of its own.
  template <class A>
  Handle<A> add_labeled_asset(std::string_view label, A asset) {
    LoadContext sub = begin_labeled_asset();
    return add_loaded_labeled_asset<A>(label, std::move(sub).finish(std::move(asset)));
  }
  // Builds the sub-asset `label` with `make(sub_context)`, which answers an `Expected<A, E>`; the
  // sub-context's tables go with it. An error is returned as it is and nothing is added.
  template <class A, class F>
  auto labeled_asset_scope(std::string_view label, F&& make)
      -> platform::base::Expected<Handle<A>, typename std::invoke_result_t<F&, LoadContext&>::error_type> {
    LoadContext sub = begin_labeled_asset();
    auto made = std::forward<F>(make)(sub);
    if (!made) return platform::base::Unexpected(std::move(made).error());
    return add_loaded_labeled_asset<A>(label, std::move(sub).finish(std::move(*made)));
  }

  // The finished load: `value` with this context's tables.
  template <class A>
  [[nodiscard]] LoadedAsset<A> finish(A value) && {
    return LoadedAsset<A>{std::move(value), std::move(dependency_ids_), std::move(loader_file_hashes_),
                          std::move(parts_by_label_)};
  }

  // Reads the whole file at `path` through its source and records it as a file this load depends
  // on (with its processed hash when the context fills hashes, else zeros). A path that leaves its
  // source is refused as loads started from inside a loader are.
  // With `max_bytes`, a file longer than that is refused with `TooLarge`: before it is read when
  // its reader tells its length (`Reader::remaining_length`), else once one byte more has come; a
  // file that grew after its length was asked is refused once it passes the bound, never read
  // whole (`io::read_within`).
  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<std::vector<std::uint8_t>, ReadAssetBytesError>>
  read_asset_bytes(AssetPath path, std::optional<std::uint64_t> max_bytes = std::nullopt);

  // Loads started from inside this load.
  [[nodiscard]] NestedLoader loader();

  UntypedHandle get_label_handle_erased(std::string_view label, TypeId type_id, std::string_view type_name);
  UntypedHandle add_loaded_labeled_asset_erased(std::string_view label, ErasedLoadedAsset loaded, TypeId type_id,
                                                std::string_view type_name);
  // Records `id` as a dependency of the load.
  void add_dependency(const UntypedAssetId& id) { dependency_ids_.insert(id); }

 private:
  AssetServer server_;
  AssetPath file_path_;
  DependencySet dependency_ids_;
  LoaderFileHashes loader_file_hashes_;
  LabeledAssets parts_by_label_;
  bool load_nested_dependencies_;
  bool fill_hashes_;
  // The labels added through any context of this load.
  std::shared_ptr<platform::base::HashSet<std::string>> added_labels_;
};

// A load started from inside a loader: deferred (a handle at once, the asset loads later as an
// asset of its own) and typed. The path is used as given, not resolved against the loading file.
class NestedLoader {
 public:
  explicit NestedLoader(LoadContext& context) noexcept : context_(&context) {}

  // Adds a meta transform; with one set already, the new one runs after it.
  NestedLoader&& with_transform(MetaTransformFn transform) &&;
  // Applies `f` to the nested asset's loader settings of type S.
  template <class S, class F>
  NestedLoader&& with_settings(F&& f) && {
    return std::move(*this).with_transform(loader_settings_meta_transform<S>(std::forward<F>(f)));
  }

  // The handle of the asset of type A at `path`, recorded as a dependency of the load. When the
  // load loads its dependencies the server loads it (an unapproved path passes under
  // `RejectUnlessOverridden`); otherwise only the handle is made.
  template <class A>
  Handle<A> load(AssetPath path) && {
    return load_erased(std::move(path), kelvra_reflect::type_id_of<A>(), kelvra_reflect::TypePath<A>::type_path())
        .template typed<A>();
  }
  // As above for a path text; a malformed text ends the load abnormally.
  template <class A>
  Handle<A> load(std::string_view path) && {
    return std::move(*this).template load<A>(AssetPath::parse(path).into_owned());
  }

  UntypedHandle load_erased(AssetPath path, TypeId type_id, std::string_view type_name);

 private:
  LoadContext* context_;
  MetaTransformFn transform_;
};

inline NestedLoader LoadContext::loader() { return NestedLoader(*this); }

// The untyped loader interface held by the server's registry.
class ErasedAssetLoader {
 public:
  using LoadFuture = kelvra_tasks::BoxFuture<platform::base::Expected<ErasedLoadedAsset, kelvra_ecs::KelvraError>>;

  ErasedAssetLoader() = default;
  ErasedAssetLoader(const ErasedAssetLoader&) = delete;
  ErasedAssetLoader& operator=(const ErasedAssetLoader&) = delete;
  virtual ~ErasedAssetLoader() = default;

  // The load of one file; the future borrows the reader, the meta and this loader.
  [[nodiscard]] virtual LoadFuture load(io::Reader& reader, const AssetMetaDyn& meta, LoadContext context) const = 0;
  [[nodiscard]] virtual std::span<const std::string_view> extensions() const = 0;
  [[nodiscard]] virtual platform::base::Expected<std::unique_ptr<AssetMetaDyn>, DeserializeMetaError>
  deserialize_meta(std::span<const std::uint8_t> bytes) const = 0;
  [[nodiscard]] virtual std::unique_ptr<AssetMetaDyn> default_meta() const = 0;
  // The loader's full type path: the name meta files use.
  [[nodiscard]] virtual std::string_view type_name() const noexcept = 0;
  [[nodiscard]] virtual TypeId type_id() const noexcept = 0;
  [[nodiscard]] virtual std::string_view asset_type_name() const noexcept = 0;
  [[nodiscard]] virtual TypeId asset_type_id() const noexcept = 0;
};

template <class L>
concept AssetLoader = requires(const L& loader, io::Reader& reader, const typename L::Settings& settings,
                               LoadContext& context) {
  typename L::Asset;
  typename L::Settings;
  typename L::Error;
  { loader.extensions() } -> std::convertible_to<std::span<const std::string_view>>;
  requires kelvra_tasks::Future<decltype(loader.load(reader, settings, context))>;
};

// The one adapter from a typed loader to the untyped interface.
template <AssetLoader L>
class ErasedAssetLoaderOf final : public ErasedAssetLoader {
 public:
  using Asset = typename L::Asset;
  using Settings = typename L::Settings;

  explicit ErasedAssetLoaderOf(L loader) : loader_(std::move(loader)) {}

  [[nodiscard]] const L& get() const noexcept { return loader_; }

  [[nodiscard]] LoadFuture load(io::Reader& reader, const AssetMetaDyn& meta, LoadContext context) const override {
    return LoadFuture(run(loader_, reader, meta, std::move(context)));
  }
  [[nodiscard]] std::span<const std::string_view> extensions() const override { return loader_.extensions(); }
  [[nodiscard]] platform::base::Expected<std::unique_ptr<AssetMetaDyn>, DeserializeMetaError> deserialize_meta(
      std::span<const std::uint8_t> bytes) const override {
    return kelvra_asset::deserialize_meta<Settings>(bytes);
  }
  [[nodiscard]] std::unique_ptr<AssetMetaDyn> default_meta() const override {
    return kelvra_asset::default_meta<Settings>(type_name());
  }
  [[nodiscard]] std::string_view type_name() const noexcept override {
    return kelvra_reflect::TypePath<L>::type_path();
  }
  [[nodiscard]] TypeId type_id() const noexcept override { return kelvra_reflect::type_id_of<L>(); }
  [[nodiscard]] std::string_view asset_type_name() const noexcept override {
    return kelvra_reflect::TypePath<Asset>::type_path();
  }
  [[nodiscard]] TypeId asset_type_id() const noexcept override { return kelvra_reflect::type_id_of<Asset>(); }

 private:
  static kelvra_tasks::Async<platform::base::Expected<ErasedLoadedAsset, kelvra_ecs::KelvraError>> run(
      const L& loader, io::Reader& reader, const AssetMetaDyn& meta, LoadContext context) {
    const std::optional<kelvra_reflect::AnyRef> any = meta.loader_settings();
    if (!any) loader_detail::panic_no_settings();
    const Settings* settings = any->downcast<Settings>();
    if (settings == nullptr) loader_detail::panic_settings_type();
    auto loading = loader.load(reader, *settings, context);
    auto result = co_await std::move(loading);
    if (!result) {
      co_return platform::base::Unexpected(kelvra_ecs::KelvraError(std::move(result).error()));
    }
    co_return ErasedLoadedAsset(std::move(context).finish(std::move(*result)));
  }

  L loader_;
};

template <class L>
void AssetServer::register_loader(L loader) const {
  register_loader_erased(std::make_shared<ErasedAssetLoaderOf<L>>(std::move(loader)));
}

template <class L>
void AssetServer::preregister_loader(std::span<const std::string_view> extensions) const {
  preregister_loader_erased(kelvra_reflect::TypePath<L>::type_path(),
                            kelvra_reflect::type_id_of<typename L::Asset>(),
                            kelvra_reflect::TypePath<typename L::Asset>::type_path(), extensions);
}

}  // namespace kelvra_asset
