#pragma once

#include "kelvra_ecs/storage/blob_vec.hpp"
#include "kelvra_ecs/storage/column.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"

#include <optional>
#include <string>
#include <thread>

namespace kelvra_ecs {

// The slot of one resource type: zero or one value with its added and changed
// ticks. SEND false is the flavour for values tied to the thread that
// inserted them: it records that thread, and destroying or replacing the
// value anywhere else is refused.
//
// A destructor cannot report a failure by unwinding, so the thread check has
// two forms. Owners that empty the store on purpose (Resources<false>::clear)
// call drop_checked, which panics with the message and leaks the value.
// Destroying a record that still holds a value on the wrong thread, which
// only a broken owner does, writes the same message and ends the process.
// Either way the value is never destroyed on a foreign thread; a record
// destroyed while an exception propagates leaks its value silently.
template <bool SEND>
class ResourceData {
 public:
  explicit ResourceData(const ComponentInfo& info);
  ~ResourceData();
  ResourceData(ResourceData&& other) noexcept = default;
  ResourceData& operator=(ResourceData&& other) = delete;
  ResourceData(const ResourceData&) = delete;
  ResourceData& operator=(const ResourceData&) = delete;

  [[nodiscard]] bool is_present() const noexcept { return data_.len() == 1; }
  [[nodiscard]] DebugName type_name() const noexcept { return type_name_; }
  [[nodiscard]] const ValueOps& ops() const noexcept { return data_.ops(); }
  // The thread that inserted the present value (non-send flavour only).
  [[nodiscard]] std::optional<std::thread::id> origin_thread_id() const noexcept { return origin_thread_id_; }

  // The value, or null when absent.
  [[nodiscard]] void* get_data() noexcept { return is_present() ? data_.get_unchecked(0) : nullptr; }
  [[nodiscard]] const void* get_data() const noexcept {
    return is_present() ? data_.get_unchecked(0) : nullptr;
  }
  [[nodiscard]] std::optional<ComponentTicks> get_ticks() const noexcept;
  [[nodiscard]] std::optional<ValueWithTicks> get_with_ticks() noexcept {
    if (!is_present()) return std::nullopt;
    return ValueWithTicks{data_.get_unchecked(0), &added_ticks_, &changed_ticks_};
  }

  // Relocates the value at `src` in. A present value is replaced (destroyed
  // first) and only the changed tick set; otherwise both ticks are
  // `change_tick`, and a non-send value records the current thread.
  void insert(void* src, Tick change_tick);
  template <StorableValue T>
  void insert(T&& value, Tick change_tick) {
    pass_by_relocation(std::forward<T>(value), [&](void* src) { insert(src, change_tick); });
  }
  // As insert, but sets both ticks from `ticks`.
  void insert_with_ticks(void* src, ComponentTicks ticks);

  // Relocates the value into `dst` and returns its ticks; absent (and `dst`
  // untouched) when there is no value.
  std::optional<ComponentTicks> remove(void* dst);
  // Destroys the value; false when there was none.
  bool remove_and_drop();

  // Panics unless the value may be touched from the current thread (always
  // true for the send flavour and for an empty slot).
  void validate_access() const;
  // Destroys the value after the thread check; on the wrong thread the value
  // is leaked and the check's panic raised.
  void drop_checked();

  void check_change_ticks(Tick change_tick) noexcept;

 private:
  [[nodiscard]] bool on_origin_thread() const noexcept;
  [[nodiscard]] std::string wrong_thread_message() const;

  BlobVec data_;
  Tick added_ticks_;
  Tick changed_ticks_;
  DebugName type_name_;
  std::optional<std::thread::id> origin_thread_id_;
};

// The resource slots of a world by component id, in a send (SEND true) and a
// non-send flavour.
template <bool SEND>
class Resources {
 public:
  [[nodiscard]] std::size_t len() const noexcept { return resources_.len(); }
  [[nodiscard]] bool is_empty() const noexcept { return resources_.is_empty(); }
  [[nodiscard]] bool contains(ComponentId id) const noexcept { return resources_.contains(id); }
  [[nodiscard]] const ResourceData<SEND>* get(ComponentId id) const noexcept { return resources_.get(id); }
  [[nodiscard]] ResourceData<SEND>* get_mut(ComponentId id) noexcept { return resources_.get_mut(id); }

  // The slot of `id`, made empty on first use. Panics when `id` has no info,
  // and, for the send flavour, when its descriptor is not send.
  ResourceData<SEND>& initialize_with(ComponentId id, const Components& components);

  [[nodiscard]] auto begin() noexcept { return resources_.begin(); }
  [[nodiscard]] auto end() noexcept { return resources_.end(); }
  [[nodiscard]] auto begin() const noexcept { return resources_.begin(); }
  [[nodiscard]] auto end() const noexcept { return resources_.end(); }

  // Destroys every slot and empties the store. Every value is destroyed (or,
  // for a non-send value on the wrong thread, leaked) even when one fails;
  // the first failure is then raised again.
  void clear();
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  SparseSet<ComponentId, ResourceData<SEND>> resources_;
};

extern template class ResourceData<true>;
extern template class ResourceData<false>;
extern template class Resources<true>;
extern template class Resources<false>;

}  // namespace kelvra_ecs
