#pragma once

// The loader registry (module kelvra_asset::server::loaders): every registered or announced loader
// by index, with lookups by loader type name, by asset type and by extension, and the waiting of
// loads for a loader that was announced before it was registered.

#include <kelvra_asset/id.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_tasks/future.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <platform/base/hash.hpp>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset {

class ErasedAssetLoader;

namespace loaders_detail {
struct Broadcast;
}  // namespace loaders_detail

// One registry entry: a ready loader, or a pending one whose loader arrives on a one-slot channel
// (the newest value kept) once it is registered. Copies share the loader or the channel.
class MaybeAssetLoader {
 public:
  [[nodiscard]] static MaybeAssetLoader ready(std::shared_ptr<ErasedAssetLoader> loader);
  [[nodiscard]] static MaybeAssetLoader pending();

  [[nodiscard]] bool is_ready() const noexcept { return loader_ != nullptr; }
  [[nodiscard]] const std::shared_ptr<ErasedAssetLoader>& ready_loader() const noexcept { return loader_; }

  // The loader: at once when ready, else once it is sent; null when the channel closed without one.
  class GetFuture {
   public:
    using Output = std::shared_ptr<ErasedAssetLoader>;
    kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx);

   private:
    friend class MaybeAssetLoader;
    std::shared_ptr<ErasedAssetLoader> loader_;
    std::shared_ptr<loaders_detail::Broadcast> channel_;
  };
  [[nodiscard]] GetFuture get() &&;

  // Sends `loader` to every load waiting on this pending entry (and to later ones).
  void send(std::shared_ptr<ErasedAssetLoader> loader) const;

 private:
  std::shared_ptr<ErasedAssetLoader> loader_;
  std::shared_ptr<loaders_detail::Broadcast> channel_;
};

class AssetLoaders {
 public:
  // A clone of the entry at `index`, or nothing.
  [[nodiscard]] std::optional<MaybeAssetLoader> get_by_index(std::size_t index) const;
  [[nodiscard]] std::optional<MaybeAssetLoader> get_by_name(std::string_view type_name) const;
  // The loader for an asset: by name when given, else by the expected type and the extensions
  // (the given one, then the path's full extension and its shorter suffixes).
  [[nodiscard]] std::optional<MaybeAssetLoader> find(std::optional<std::string_view> type_name,
                                                     std::optional<TypeId> asset_type_id,
                                                     std::optional<std::string_view> extension,
                                                     const AssetPath* path) const;

  // Registers a loader; a pending entry of its name becomes ready and its waiting loads get it.
  void push(std::shared_ptr<ErasedAssetLoader> loader);
  // Announces a loader before it exists.
  void reserve(std::string_view type_name, TypeId asset_type_id, std::string_view asset_type_name,
               std::span<const std::string_view> extensions);

  [[nodiscard]] std::size_t len() const noexcept { return entries_.size(); }

 private:
  std::vector<std::size_t> add_entry_indices(std::size_t index, TypeId asset_type_id,
                                             std::span<const std::string_view> extensions);
  [[nodiscard]] std::optional<std::size_t> try_extension(std::string_view extension,
                                                         const std::vector<std::size_t>* candidates) const;

  std::vector<MaybeAssetLoader> entries_;
  platform::base::HashMap<TypeId, std::vector<std::size_t>> by_asset_type_;
  platform::base::HashMap<std::string, std::vector<std::size_t>> by_extension_;
  platform::base::HashMap<std::string, std::size_t> by_name_;
  platform::base::HashMap<std::string, std::size_t> preregistered_by_name_;
};

// The registry behind its reader-writer lock, shared by the server and the app.
struct SharedAssetLoaders {
  mutable std::shared_mutex lock;
  AssetLoaders loaders;
};

}  // namespace kelvra_asset
