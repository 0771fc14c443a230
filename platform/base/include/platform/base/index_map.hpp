#pragma once

#include "platform/base/hash.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform::base {

namespace index_map_detail {
// Makes room for one more element with geometric growth, before anything else
// changes, so a failed allocation leaves the container as it was.
template <class Vec>
void reserve_one(Vec& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 4 ? 4 : v.capacity() * 2);
}
}  // namespace index_map_detail

// A hash map that remembers insertion order: iteration visits entries in the
// order they were first inserted, whatever their hashes. Entries live densely
// in a vector; a hash index maps each key to its position.
template <class K, class V, class H = FixedHash<K>>
class IndexMap {
 public:
  using Entry = std::pair<K, V>;

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

  [[nodiscard]] bool contains(const K& key) const { return index_.contains(key); }

  [[nodiscard]] std::optional<std::size_t> index_of(const K& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  [[nodiscard]] V* get(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  [[nodiscard]] const V* get(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // Inserts at the end when the key is new; otherwise replaces the value in
  // place, keeping the entry's position. Returns the position and whether the
  // key was new.
  std::pair<std::size_t, bool> insert(K key, V value) {
    index_map_detail::reserve_one(entries_);  // the index never names an entry that failed to append
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (!inserted) {
      entries_[it->second].second = std::move(value);
      return {it->second, false};
    }
    entries_.emplace_back(std::move(key), std::move(value));
    return {entries_.size() - 1, true};
  }

  // Inserts `value` only when the key is new; returns the stored value. A present key costs one
  // lookup and leaves the storage (and references into it) as it was.
  V& get_or_insert(const K& key, V value) {
    if (auto found = index_.find(key); found != index_.end()) return entries_[found->second].second;
    index_map_detail::reserve_one(entries_);  // the index never names an entry that failed to append
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  // Removes the key, shifting later entries down so the order is kept.
  std::optional<V> shift_remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    const std::size_t position = it->second;
    index_.erase(it);
    std::optional<V> value(std::move(entries_[position].second));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return value;
  }

  // Removes the key in constant time: the last entry moves into its position.
  std::optional<V> swap_remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    const std::size_t position = it->second;
    index_.erase(it);
    std::optional<V> value(std::move(entries_[position].second));
    fill_from_last(position);
    return value;
  }

  // Removes the entry at `position` in constant time, the last entry moving into it; nothing
  // past the end.
  std::optional<Entry> swap_remove_index(std::size_t position) {
    if (position >= entries_.size()) return std::nullopt;
    index_.erase(entries_[position].first);
    std::optional<Entry> entry(std::move(entries_[position]));
    fill_from_last(position);
    return entry;
  }

  // Orders the entries by key, stably (equal keys keep their order), and renumbers the index.
  // Entries already in key order are left alone, index and all.
  void sort_by_key() {
    const auto by_key = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    if (std::is_sorted(entries_.begin(), entries_.end(), by_key)) return;
    std::stable_sort(entries_.begin(), entries_.end(), by_key);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].first] = i;
  }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  [[nodiscard]] Entry& at_index(std::size_t i) { return entries_[i]; }
  [[nodiscard]] const Entry& at_index(std::size_t i) const { return entries_[i]; }

  [[nodiscard]] auto begin() noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() noexcept { return entries_.end(); }
  [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entries_.end(); }

 private:
  // Closes the gap at `position`, whose key has left the index and whose contents were taken: the
  // last entry moves into it (and its index entry follows), then the vector drops its last slot.
  void fill_from_last(std::size_t position) {
    if (position + 1 != entries_.size()) {
      entries_[position] = std::move(entries_.back());
      index_[entries_[position].first] = position;
    }
    entries_.pop_back();
  }

  std::vector<Entry> entries_;
  HashMap<K, std::size_t, H> index_;
};

// An insertion-ordered hash set.
template <class K, class H = FixedHash<K>>
class IndexSet {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }
  [[nodiscard]] bool empty() const noexcept { return keys_.empty(); }
  [[nodiscard]] bool contains(const K& key) const { return index_.contains(key); }

  [[nodiscard]] std::optional<std::size_t> index_of(const K& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  // Appends the key when new; a present key keeps its position.
  bool insert(const K& key) {
    index_map_detail::reserve_one(keys_);
    auto [it, inserted] = index_.try_emplace(key, keys_.size());
    if (inserted) keys_.push_back(key);
    return inserted;
  }

  // Removes the key, keeping the order of the rest.
  bool shift_remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t position = it->second;
    index_.erase(it);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < keys_.size(); ++i) index_[keys_[i]] = i;
    return true;
  }

  void clear() noexcept {
    keys_.clear();
    index_.clear();
  }

  [[nodiscard]] const K& at_index(std::size_t i) const { return keys_[i]; }
  [[nodiscard]] const std::vector<K>& as_slice() const noexcept { return keys_; }

  [[nodiscard]] auto begin() const noexcept { return keys_.begin(); }
  [[nodiscard]] auto end() const noexcept { return keys_.end(); }

 private:
  std::vector<K> keys_;
  HashMap<K, std::size_t, H> index_;
};

}  // namespace platform::base
