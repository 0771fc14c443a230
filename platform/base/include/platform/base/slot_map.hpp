#pragma once

#include "platform/base/panic.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace platform::base {

// The two words of a generational key: a slot index and the slot's version.
// A slot's version is odd while it is occupied and moves on when its occupant
// is removed, so a key of a removed value never matches the slot's next one.
struct KeyData {
  std::uint32_t index = NULL_INDEX;
  std::uint32_t version = 0;

  static constexpr std::uint32_t NULL_INDEX = std::numeric_limits<std::uint32_t>::max();

  [[nodiscard]] constexpr bool is_null() const noexcept { return index == NULL_INDEX; }
  friend constexpr bool operator==(KeyData, KeyData) noexcept = default;
  friend constexpr auto operator<=>(KeyData, KeyData) noexcept = default;
};

// What a key type offers a slot map: construction from KeyData and data().
template <class K>
concept SlotKey = requires(K key, KeyData data) {
  K{data};
  { key.data() } -> std::same_as<KeyData>;
};

// A store handing out generational keys. Freed slots are reused before new
// ones are made; a removed value's key is recognised as stale.
template <SlotKey K, class V>
class SlotMap {
 public:
  // Stores `value` in a free slot (or a new one) and returns its key.
  K insert(V value) {
    if (free_head_ != KeyData::NULL_INDEX) {
      const std::uint32_t index = free_head_;
      Slot& slot = slots_[index];
      free_head_ = slot.next_free;
      slot.value.emplace(std::move(value));
      slot.version += 1;  // even to odd: occupied
      ++len_;
      return K{KeyData{index, slot.version}};
    }
    if (slots_.size() >= KeyData::NULL_INDEX) panic("SlotMap number of elements overflow");
    slots_.push_back(Slot{std::move(value), 1, KeyData::NULL_INDEX});
    ++len_;
    return K{KeyData{static_cast<std::uint32_t>(slots_.size() - 1), 1}};
  }

  [[nodiscard]] bool contains(K key) const noexcept { return find(key.data()) != nullptr; }

  [[nodiscard]] V* get(K key) noexcept {
    Slot* slot = find(key.data());
    return slot == nullptr ? nullptr : &*slot->value;
  }
  [[nodiscard]] const V* get(K key) const noexcept {
    const Slot* slot = find(key.data());
    return slot == nullptr ? nullptr : &*slot->value;
  }

  // Takes the value out; its slot's version moves on and the slot is reused.
  std::optional<V> remove(K key) {
    Slot* slot = find(key.data());
    if (slot == nullptr) return std::nullopt;
    std::optional<V> out = std::move(slot->value);
    slot->value.reset();
    slot->version += 1;  // odd to even: free
    slot->next_free = free_head_;
    free_head_ = key.data().index;
    --len_;
    return out;
  }

  [[nodiscard]] std::size_t size() const noexcept { return len_; }
  [[nodiscard]] bool empty() const noexcept { return len_ == 0; }

  // Visits (key, value) of every occupied slot in slot order.
  template <class F>
  void for_each(F&& visit) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.value) visit(K{KeyData{static_cast<std::uint32_t>(i), slot.version}}, *slot.value);
    }
  }
  template <class F>
  void for_each(F&& visit) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const Slot& slot = slots_[i];
      if (slot.value) visit(K{KeyData{static_cast<std::uint32_t>(i), slot.version}}, *slot.value);
    }
  }

 private:
  struct Slot {
    std::optional<V> value;
    std::uint32_t version;
    std::uint32_t next_free;
  };

  Slot* find(KeyData key) noexcept {
    if (key.index >= slots_.size()) return nullptr;
    Slot& slot = slots_[key.index];
    return slot.version == key.version && slot.value ? &slot : nullptr;
  }
  const Slot* find(KeyData key) const noexcept { return const_cast<SlotMap*>(this)->find(key); }

  std::vector<Slot> slots_;
  std::uint32_t free_head_ = KeyData::NULL_INDEX;
  std::size_t len_ = 0;
};

// Values attached to the keys of a SlotMap, stored by slot index. An entry
// answers only to the exact key (index and version) it was inserted with.
template <SlotKey K, class V>
class SecondaryMap {
 public:
  // Stores `value` under `key`, replacing an entry of the same slot; returns
  // the value held under exactly this key before, if any.
  std::optional<V> insert(K key, V value) {
    const KeyData data = key.data();
    if (data.index >= entries_.size()) entries_.resize(static_cast<std::size_t>(data.index) + 1);
    Entry& entry = entries_[data.index];
    std::optional<V> previous;
    if (entry.value && entry.version == data.version) previous = std::move(entry.value);
    entry.value.emplace(std::move(value));
    entry.version = data.version;
    return previous;
  }

  [[nodiscard]] bool contains(K key) const noexcept { return find(key.data()) != nullptr; }

  [[nodiscard]] V* get(K key) noexcept {
    Entry* entry = find(key.data());
    return entry == nullptr ? nullptr : &*entry->value;
  }
  [[nodiscard]] const V* get(K key) const noexcept {
    const Entry* entry = find(key.data());
    return entry == nullptr ? nullptr : &*entry->value;
  }

  std::optional<V> remove(K key) {
    Entry* entry = find(key.data());
    if (entry == nullptr) return std::nullopt;
    std::optional<V> out = std::move(entry->value);
    entry->value.reset();
    return out;
  }

 private:
  struct Entry {
    std::optional<V> value;
    std::uint32_t version = 0;
  };

  Entry* find(KeyData key) noexcept {
    if (key.index >= entries_.size()) return nullptr;
    Entry& entry = entries_[key.index];
    return entry.value && entry.version == key.version ? &entry : nullptr;
  }
  const Entry* find(KeyData key) const noexcept { return const_cast<SecondaryMap*>(this)->find(key); }

  std::vector<Entry> entries_;
};

}  // namespace platform::base
