/*
 * Keeps the registered asset loaders and picks one for a load by type name, asset type or file
 * extension. Each loader has a slot in entries_ and the lookup maps hold slot indices, so a slot
 * must keep its index once given. A slot can be reserved before its loader exists: lookups then
 * hand out copies of the pending entry, and their futures wait until push fills the slot and sends
 * the loader through the shared channel. The tables take no lock themselves; only the channel has
 * a mutex.
 */
#include "kelvra_asset/server/loaders.hpp"

#include "kelvra_asset/loader.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <platform/base/panic.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <utility>

namespace kelvra_asset {

namespace loaders_detail {

// A one-slot channel of loaders: a sent loader stays in the slot, so every receiver, also one that
// asks later, gets the newest one.
struct Broadcast {
  // Guards both value and wakers, so that checking for a loader and queuing a waker form one step.
  std::mutex mutex;
  // Null until the first send.
  std::shared_ptr<ErasedAssetLoader> value;
  std::vector<kelvra_tasks::Waker> wakers;
};

}  // namespace loaders_detail

namespace {

constexpr std::string_view LOADERS_TARGET = "kelvra_asset::server::loaders";

std::string debug_list_of(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += items[i];
    out += '"';
  }
  out += ']';
  return out;
}

std::string optional_type_debug(std::optional<TypeId> id) {
  if (!id) return "None";
  // Both halves are padded to 16 digits, so the boundary between them stays fixed: high 1 and low
  // 0x2a give 0x0000000000000001000000000000002a.
  return fmt::format("Some(TypeId(0x{:016x}{:016x}))", id->high, id->low);
}

std::string optional_path_debug(const AssetPath* path) {
  if (path == nullptr) return "None";
  return fmt::format("Some({})", platform::log::escaped(path->to_string()));
}

std::string optional_text_debug(std::optional<std::string_view> text) {
  if (!text) return "None";
  return fmt::format("Some(\"{}\")", platform::log::escaped(*text));
}

}  // namespace

MaybeAssetLoader MaybeAssetLoader::ready(std::shared_ptr<ErasedAssetLoader> loader) {
  MaybeAssetLoader entry;
  entry.loader_ = std::move(loader);
  return entry;
}

MaybeAssetLoader MaybeAssetLoader::pending() {
  MaybeAssetLoader entry;
  entry.channel_ = std::make_shared<loaders_detail::Broadcast>();
  return entry;
}

// Empties the entry it is called on. A pending entry's channel is shared with the copies of that
// entry, so the future still hears a send made through any of them.
MaybeAssetLoader::GetFuture MaybeAssetLoader::get() && {
  GetFuture future;
  future.loader_ = std::move(loader_);
  future.channel_ = std::move(channel_);
  return future;
}

kelvra_tasks::Poll<std::shared_ptr<ErasedAssetLoader>> MaybeAssetLoader::GetFuture::poll(kelvra_tasks::Context& cx) {
  // Moves the loader out, so a ready entry's future yields it once; a later poll would give null.
  if (loader_) return std::move(loader_);
  if (!channel_) return std::shared_ptr<ErasedAssetLoader>();
  std::lock_guard lock(channel_->mutex);
  // Copied, not moved, since other receivers share the slot.
  if (channel_->value) return channel_->value;
  auto& wakers = channel_->wakers;
  // A task may be polled several times before the send; one waker for it is enough. As the lock is
  // still held, no send can slip in between the check of value and this push.
  if (std::none_of(wakers.begin(), wakers.end(), [&](const kelvra_tasks::Waker& w) { return w.will_wake(cx.waker()); })) {
    wakers.push_back(cx.waker());
  }
  return kelvra_tasks::PENDING;
}

void MaybeAssetLoader::send(std::shared_ptr<ErasedAssetLoader> loader) const {
  if (!channel_) return;
  std::vector<kelvra_tasks::Waker> wakers;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->value = std::move(loader);
    // Taken out under the lock but woken after it is released, because a woken task may poll at
    // once and need the same mutex.
    wakers.swap(channel_->wakers);
  }
  for (kelvra_tasks::Waker& waker : wakers) std::move(waker).wake();
}

std::optional<MaybeAssetLoader> AssetLoaders::get_by_index(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  return entries_[index];
}

std::optional<MaybeAssetLoader> AssetLoaders::get_by_name(std::string_view type_name) const {
  auto it = by_name_.find(type_name);
  if (it == by_name_.end()) return std::nullopt;
  return get_by_index(it->second);
}

std::optional<std::size_t> AssetLoaders::try_extension(std::string_view extension,
                                                       const std::vector<std::size_t>* candidates) const {
  auto it = by_extension_.find(extension);
  if (it == by_extension_.end() || it->second.empty()) return std::nullopt;
  const std::vector<std::size_t>& list = it->second;
  // Indices are appended in order of registration, so the last one is the newest loader.
  if (candidates == nullptr || candidates->empty()) return list.back();
  // Newest loader that is in both lists: with list {0, 2, 5} and candidates {0, 2}, 5 is skipped
  // and 2 is returned.
  for (auto index = list.rbegin(); index != list.rend(); ++index) {
    if (std::find(candidates->begin(), candidates->end(), *index) != candidates->end()) return *index;
  }
  return std::nullopt;
}

std::optional<MaybeAssetLoader> AssetLoaders::find(std::optional<std::string_view> type_name,
                                                   std::optional<TypeId> asset_type_id,
                                                   std::optional<std::string_view> extension,
                                                   const AssetPath* path) const {
  // A given name decides alone: if it is unknown the result is empty, with no fallback to type or
  // extension.
  if (type_name) return get_by_name(*type_name);

  const std::vector<std::size_t>* candidates = nullptr;
  // With a label the type filter is skipped, as the type asked for may be that of a part inside
  // the file rather than what the loader itself produces.
  if (asset_type_id && (path == nullptr || !path->has_label())) {
    auto it = by_asset_type_.find(*asset_type_id);
    if (it == by_asset_type_.end() || it->second.empty()) return std::nullopt;
    // A sole loader for the type wins whatever the extension is.
    if (it->second.size() == 1) return get_by_index(it->second.front());
    candidates = &it->second;
  }

  if (extension) {
    if (auto index = try_extension(*extension, candidates)) return get_by_index(*index);
  }
  if (path != nullptr) {
    if (auto full = path->get_full_extension()) {
      std::string_view rest = *full;
      // Tries the longest extension first, then drops one leading part at a time: "a.b.c", then
      // "b.c", then "c".
      for (;;) {
        if (auto index = try_extension(rest, candidates)) return get_by_index(*index);
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
      }
    }
  }

  if (candidates == nullptr) return std::nullopt;
  // Several loaders of the type and none claims the extension: the newest one, with a warning.
  platform::log::warn(LOADERS_TARGET, "Multiple AssetLoaders found for Asset: {}; Path: {}; Extension: {}",
                      optional_type_debug(asset_type_id), optional_path_debug(path), optional_text_debug(extension));
  // Here candidates holds at least two indices, since the empty and single cases returned above.
  return entries_[candidates->back()];
}

// Returns positions in extensions, not loader indices. If a loader of the same asset type already
// claims "png", adding {"jpg", "png"} gives {1}.
std::vector<std::size_t> AssetLoaders::add_entry_indices(std::size_t index, TypeId asset_type_id,
                                                         std::span<const std::string_view> extensions) {
  std::vector<std::size_t> duplicates;
  // Looked up before the new index joins the type's list, so a loader is not counted as a
  // duplicate of itself.
  const auto same_type = by_asset_type_.find(asset_type_id);
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    std::vector<std::size_t>& list = by_extension_[extensions[i]];
    if (same_type != by_asset_type_.end()) {
      const bool duplicate = std::any_of(list.begin(), list.end(), [&](std::size_t other) {
        return std::find(same_type->second.begin(), same_type->second.end(), other) != same_type->second.end();
      });
      if (duplicate) duplicates.push_back(i);
    }
    list.push_back(index);
  }
  by_asset_type_[asset_type_id].push_back(index);
  return duplicates;
}

namespace {

void warn_duplicates(const char* verb, std::string_view asset_type_name, std::span<const std::string_view> extensions,
                     const std::vector<std::size_t>& duplicates) {
  if (duplicates.empty()) return;
  std::vector<std::string> names;
  names.reserve(duplicates.size());
  for (std::size_t i : duplicates) names.emplace_back(extensions[i]);
  platform::log::warn(LOADERS_TARGET,
                      "Duplicate AssetLoader {} for Asset type `{}` with extensions `{}`. Loader must be specified "
                      "in a .meta file in order to load assets of this type with these extensions.",
                      verb, asset_type_name, debug_list_of(names));
}

}  // namespace

void AssetLoaders::push(std::shared_ptr<ErasedAssetLoader> loader) {
  const std::string_view type_name = loader->type_name();
  // A reserved slot is filled in place, so the indices already in the maps stay valid. The
  // extensions and asset type given to reserve remain in force; the loader's own are not read on
  // this path.
  if (auto pre = preregistered_by_name_.find(type_name); pre != preregistered_by_name_.end()) {
    const std::size_t index = pre->second;
    preregistered_by_name_.erase(pre);
    MaybeAssetLoader& entry = entries_[index];
    if (entry.is_ready()) platform::base::panic("internal error: entered unreachable code");
    // Keeps the channel alive after the slot is overwritten, so that the waiting futures can still
    // be reached.
    const MaybeAssetLoader waiting = std::move(entry);
    entry = MaybeAssetLoader::ready(loader);
    // Loads waiting on the pending entry resume on their own threads; nobody blocks here.
    waiting.send(std::move(loader));
    return;
  }
  const std::size_t index = entries_.size();
  const std::span<const std::string_view> extensions = loader->extensions();
  // The indices are recorded while this argument is evaluated, whether or not a warning follows.
  warn_duplicates("registered", loader->asset_type_name(), extensions,
                  add_entry_indices(index, loader->asset_type_id(), extensions));
  // A repeated name now leads to the newest loader; the older one can still be found by type or
  // extension. The key is copied before the loader is moved away below, as type_name may view its
  // text.
  by_name_.insert_or_assign(std::string(type_name), index);
  entries_.push_back(MaybeAssetLoader::ready(std::move(loader)));
}

void AssetLoaders::reserve(std::string_view type_name, TypeId asset_type_id, std::string_view asset_type_name,
                           std::span<const std::string_view> extensions) {
  // The index of the slot that the push_back at the end creates; nothing may be added to entries_
  // in between.
  const std::size_t index = entries_.size();
  preregistered_by_name_.insert_or_assign(std::string(type_name), index);
  by_name_.insert_or_assign(std::string(type_name), index);
  warn_duplicates("preregistered", asset_type_name, extensions,
                  add_entry_indices(index, asset_type_id, extensions));
  entries_.push_back(MaybeAssetLoader::pending());
}

}  // namespace kelvra_asset
