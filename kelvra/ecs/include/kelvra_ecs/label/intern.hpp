#pragma once

#include "kelvra_ecs/type_id.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/never_destroyed.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

namespace kelvra_ecs {

// The running hash state that label values feed themselves into. Its seed is
// fixed, so a label's hash is the same in every run.
class LabelHasher {
 public:
  constexpr void write_u64(std::uint64_t word) noexcept {
    state_ = platform::base::hash_combine(state_, word);
  }
  constexpr void write_type_id(TypeId id) noexcept { write_u64(id.value); }
  [[nodiscard]] constexpr std::uint64_t finish() const noexcept { return state_; }

 private:
  std::uint64_t state_ = platform::base::hash_u64(0);
};

// What an interner needs of a label interface L: the identity of the concrete
// type, equality and hashing through L, and a boxed copy as an L.
template <class L>
concept Internable = requires(const L& value, LabelHasher& hasher) {
  { value.type_id() } -> std::same_as<TypeId>;
  { value.dyn_eq(value) } -> std::same_as<bool>;
  value.dyn_hash(hasher);
  { value.dyn_clone() } -> std::same_as<std::unique_ptr<L>>;
};

template <class L>
class Interner;

// A handle to a label value that lives until the process ends. Handles are
// plain values: copying one copies a pointer and the value's type identity,
// and two handles are equal exactly when they point at the same stored value,
// so comparing and hashing never look at the label's content. Handles come
// only from an interner, which stores one value per distinct label, so equal
// handles mean equal labels.
template <class L>
class Interned {
 public:
  [[nodiscard]] const L& value() const noexcept { return *value_; }
  [[nodiscard]] const L& operator*() const noexcept { return *value_; }
  [[nodiscard]] const L* operator->() const noexcept { return value_; }
  [[nodiscard]] TypeId type_id() const noexcept { return type_; }

  // Same concrete type and same address.
  [[nodiscard]] bool ref_eq(Interned other) const noexcept {
    return type_ == other.type_ && value_ == other.value_;
  }
  // The type identity, then the address. Addresses differ from run to run, so
  // a hash map keyed by handles must never decide an order anyone can see:
  // walk an IndexMap or IndexSet (insertion order) wherever order matters.
  void ref_hash(LabelHasher& hasher) const noexcept {
    hasher.write_type_id(type_);
    hasher.write_u64(reinterpret_cast<std::uintptr_t>(value_));
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    LabelHasher hasher;
    ref_hash(hasher);
    return hasher.finish();
  }

  friend bool operator==(Interned a, Interned b) noexcept { return a.ref_eq(b); }

 private:
  explicit Interned(const L& value) noexcept : value_(&value), type_(value.type_id()) {}
  friend class Interner<L>;

  const L* value_;
  TypeId type_;
};

// Makes a copy of `value` that is never freed and returns it.
template <Internable L>
[[nodiscard]] const L& leak(const L& value) {
  return *value.dyn_clone().release();
}

// Stores one copy of each distinct label value of interface L and hands out
// handles to the stored copies. Lookups share a reader lock; storing takes the
// writer lock and looks again first, so a value is stored once however many
// threads intern it at the same moment. A panic thrown by a label's own
// operations unwinds through the lock guards, so the interner stays usable.
template <class L>
class Interner {
 public:
  Interner() = default;
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;

  // The handle of the stored value equal to `value`, storing a copy first when
  // there is none.
  [[nodiscard]] Interned<L> intern(const L& value) {
    static_assert(Internable<L>);
    const std::size_t hash = ValueHash{}(&value);
    {
      std::shared_lock read(lock_);
      if (!set_.empty()) {
        const auto found = set_.find(&value, hash);
        if (found != set_.end()) return Interned<L>(**found);
      }
    }
    std::unique_lock write(lock_);
    const auto found = set_.find(&value, hash);
    if (found != set_.end()) return Interned<L>(**found);
    const L& stored = leak(value);
    set_.insert(&stored);
    return Interned<L>(stored);
  }

  // The number of distinct values stored.
  [[nodiscard]] std::size_t size() const {
    std::shared_lock read(lock_);
    return set_.size();
  }

 private:
  struct ValueHash {
    std::size_t operator()(const L* value) const {
      LabelHasher hasher;
      value->dyn_hash(hasher);
      return static_cast<std::size_t>(hasher.finish());
    }
  };
  struct ValueEq {
    bool operator()(const L* a, const L* b) const { return a->dyn_eq(*b); }
  };

  mutable std::shared_mutex lock_;
  platform::base::HashSet<const L*, ValueHash, ValueEq> set_;
};

// The process-wide interner of label interface L, empty at start. Never destroyed, so it stays
// usable during static destruction and what it points at stays reachable until the process ends.
template <class L>
[[nodiscard]] Interner<L>& process_interner() {
  static platform::base::NeverDestroyed<Interner<L>> instance;
  return instance.get();
}

// Names the process-wide interner of L. A constant, so it can be used from any
// static initializer: the interner itself is built on first use.
template <class L>
class ProcessInterner {
 public:
  [[nodiscard]] Interned<L> intern(const L& value) const { return process_interner<L>().intern(value); }
  [[nodiscard]] Interner<L>& get() const { return process_interner<L>(); }
  [[nodiscard]] Interner<L>* operator->() const { return &process_interner<L>(); }
};

}  // namespace kelvra_ecs

template <class L>
struct std::hash<kelvra_ecs::Interned<L>> {
  std::size_t operator()(kelvra_ecs::Interned<L> handle) const noexcept {
    return static_cast<std::size_t>(handle.fixed_hash());
  }
};
