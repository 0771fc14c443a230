#pragma once

#include "kelvra_ecs/storage/column.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

// The tick part of a read view: the value's two tick cells and the pair of run
// ticks of whoever holds the view (`last_run`: its previous run; `this_run`:
// the current one).
struct TickRefs {
  const Tick* added = nullptr;
  const Tick* changed = nullptr;
  Tick last_run;
  Tick this_run;
};

// The tick part of a writable view: the same, with writable tick cells.
struct TickRefsMut {
  Tick* added = nullptr;
  Tick* changed = nullptr;
  Tick last_run;
  Tick this_run;

  [[nodiscard]] TickRefs as_ref() const noexcept { return TickRefs{added, changed, last_run, this_run}; }
};

namespace detail {

// The questions every view answers from its ticks. Reading never touches them.
template <class Ticks>
class ChangeTicks {
 public:
  // Whether the value was added since the holder's last run.
  [[nodiscard]] bool is_added() const noexcept {
    return ticks_.added->is_more_recent(ticks_.last_run, ticks_.this_run);
  }
  // Whether the value was added or changed since the holder's last run.
  [[nodiscard]] bool is_changed() const noexcept {
    return ticks_.changed->is_more_recent(ticks_.last_run, ticks_.this_run);
  }
  // The tick at which the value was added.
  [[nodiscard]] Tick added() const noexcept { return *ticks_.added; }
  // The tick of the value's last tracked change.
  [[nodiscard]] Tick last_changed() const noexcept { return *ticks_.changed; }
  [[nodiscard]] Tick last_run() const noexcept { return ticks_.last_run; }
  [[nodiscard]] Tick this_run() const noexcept { return ticks_.this_run; }
  [[nodiscard]] const Ticks& ticks() const noexcept { return ticks_; }

 protected:
  explicit ChangeTicks(Ticks ticks) noexcept : ticks_(ticks) {}

  Ticks ticks_;
};

// What a writable view adds: stamping the value.
class ChangeTicksMut : public ChangeTicks<TickRefsMut> {
 public:
  // Marks the value changed at the holder's current run.
  void set_changed() noexcept { *ticks_.changed = ticks_.this_run; }
  // Overwrites the value's changed tick, for code that replays or restores
  // changes. Use with care: it can make a change invisible to other systems.
  void set_last_changed(Tick tick) noexcept { *ticks_.changed = tick; }
  // Overwrites the value's added tick; the same care applies.
  void set_last_added(Tick tick) noexcept { *ticks_.added = tick; }

 protected:
  using ChangeTicks::ChangeTicks;
};

}  // namespace detail

// A shared view of a component value with its ticks, from queries and entity
// access. Copyable; reading never touches the ticks.
template <class T>
class Ref : public detail::ChangeTicks<TickRefs> {
 public:
  using value_type = T;

  Ref(const T& value, TickRefs ticks) noexcept : ChangeTicks(ticks), value_(&value) {}
  Ref(const T& value, const Tick& added, const Tick& changed, Tick last_run, Tick this_run) noexcept
      : Ref(value, TickRefs{&added, &changed, last_run, this_run}) {}

  [[nodiscard]] const T& get() const noexcept { return *value_; }
  [[nodiscard]] const T& operator*() const noexcept { return *value_; }
  [[nodiscard]] const T* operator->() const noexcept { return value_; }
  [[nodiscard]] const T& into_inner() const noexcept { return *value_; }

  // A view of a part of the value (`f` maps `const T&` to `const U&`) with the
  // same ticks.
  template <class F>
  [[nodiscard]] auto map(F&& f) const {
    using U = std::remove_reference_t<std::invoke_result_t<F, const T&>>;
    static_assert(std::is_lvalue_reference_v<std::invoke_result_t<F, const T&>>,
                  "map must return a reference");
    return Ref<std::remove_const_t<U>>(std::invoke(std::forward<F>(f), *value_), ticks_);
  }

 private:
  const T* value_;
};

// An exclusive view of a component value with its ticks. Every mutable access
// stamps the value as changed at `this_run` first:
//   - the non-const operator*, operator->, get_mut() and into_inner() mark it;
//   - get(), the const operators and as_ref() only read;
//   - bypass_change_detection() gives a writable reference without marking.
// Read through get() (or a const view) when nothing is written: on a non-const
// Mut, `m->field` is a mutable access and marks the value changed.
//
// A Mut is move-only, as it stands for the one writer of the value;
// reborrow() lends a second view explicitly, for passing on while keeping this one.
template <class T>
class Mut : public detail::ChangeTicksMut {
 public:
  using value_type = T;

  Mut(T& value, TickRefsMut ticks) noexcept : ChangeTicksMut(ticks), value_(&value) {}
  Mut(T& value, Tick& added, Tick& changed, Tick last_run, Tick this_run) noexcept
      : Mut(value, TickRefsMut{&added, &changed, last_run, this_run}) {}
  Mut(Mut&&) noexcept = default;
  Mut& operator=(Mut&&) noexcept = default;
  Mut(const Mut&) = delete;
  Mut& operator=(const Mut&) = delete;

  [[nodiscard]] const T& get() const noexcept { return *value_; }
  [[nodiscard]] const T& operator*() const noexcept { return *value_; }
  [[nodiscard]] const T* operator->() const noexcept { return value_; }

  [[nodiscard]] T& get_mut() noexcept {
    set_changed();
    return *value_;
  }
  [[nodiscard]] T& operator*() noexcept { return get_mut(); }
  [[nodiscard]] T* operator->() noexcept { return &get_mut(); }
  // The writable reference, with the value marked changed.
  [[nodiscard]] T& into_inner() noexcept { return get_mut(); }
  // A writable reference that leaves the ticks alone.
  [[nodiscard]] T& bypass_change_detection() noexcept { return *value_; }

  // Assigns `value` and marks the value changed only when it differs from the
  // current one; reports whether it did.
  bool set_if_neq(T value) requires std::equality_comparable<T> {
    if (*value_ == value) return false;
    get_mut() = std::move(value);
    return true;
  }

  // A view of a part of the value (`f` maps `T&` to `U&`) writing to the same
  // tick cells. Mapping does not mark anything; writes through the result do.
  template <class F>
  [[nodiscard]] auto map_unchanged(F&& f) {
    static_assert(std::is_lvalue_reference_v<std::invoke_result_t<F, T&>>, "map must return a reference");
    using U = std::remove_reference_t<std::invoke_result_t<F, T&>>;
    return Mut<U>(std::invoke(std::forward<F>(f), *value_), ticks_);
  }

  [[nodiscard]] Mut reborrow() noexcept { return Mut(*value_, ticks_); }
  [[nodiscard]] Ref<T> as_ref() const noexcept { return Ref<T>(*value_, ticks_.as_ref()); }

 private:
  T* value_;
};

// A shared view of a resource with its ticks; what a system gets for a
// resource it reads. It is a Ref of the resource type.
template <class T>
class Res : public Ref<T> {
 public:
  using Ref<T>::Ref;
  explicit Res(Ref<T> view) noexcept : Ref<T>(view) {}
};

// An exclusive view of a resource with its ticks; what a system gets for a
// resource it writes. It is a Mut of the resource type and marks the same way;
// a system that only reads through it leaves the resource unchanged.
template <class T>
class ResMut : public Mut<T> {
 public:
  using Mut<T>::Mut;
  explicit ResMut(Mut<T>&& view) noexcept : Mut<T>(std::move(view)) {}

  [[nodiscard]] Res<T> as_ref() const noexcept { return Res<T>(Mut<T>::as_ref()); }
};

// The untyped counterpart of Mut, for access by component id. Marks on the same
// accesses as Mut: get_mut() and into_inner() stamp the value, get() and
// bypass_change_detection() do not.
class MutUntyped : public detail::ChangeTicksMut {
 public:
  MutUntyped(void* value, TickRefsMut ticks) noexcept : ChangeTicksMut(ticks), value_(value) {}
  // A stored value with its tick cells, as columns and resource slots hand them out.
  MutUntyped(ValueWithTicks value, Tick last_run, Tick this_run) noexcept
      : MutUntyped(value.value, TickRefsMut{value.added, value.changed, last_run, this_run}) {}
  MutUntyped(MutUntyped&&) noexcept = default;
  MutUntyped& operator=(MutUntyped&&) noexcept = default;
  MutUntyped(const MutUntyped&) = delete;
  MutUntyped& operator=(const MutUntyped&) = delete;

  [[nodiscard]] const void* get() const noexcept { return value_; }
  [[nodiscard]] void* get_mut() noexcept {
    set_changed();
    return value_;
  }
  [[nodiscard]] void* into_inner() noexcept { return get_mut(); }
  [[nodiscard]] void* bypass_change_detection() noexcept { return value_; }

  [[nodiscard]] MutUntyped reborrow() noexcept { return MutUntyped(value_, ticks_); }

  // A typed view of the value; the value must be a T.
  template <class T>
  [[nodiscard]] Mut<T> with_type() noexcept {
    return Mut<T>(*static_cast<T*>(value_), ticks_);
  }

  // A typed view of a part of the value (`f` maps `void*` to `U&`) writing to
  // the same tick cells, without marking anything.
  template <class F>
  [[nodiscard]] auto map_unchanged(F&& f) {
    static_assert(std::is_lvalue_reference_v<std::invoke_result_t<F, void*>>, "map must return a reference");
    using U = std::remove_reference_t<std::invoke_result_t<F, void*>>;
    return Mut<U>(std::invoke(std::forward<F>(f), value_), ticks_);
  }

 private:
  void* value_;
};

}  // namespace kelvra_ecs
