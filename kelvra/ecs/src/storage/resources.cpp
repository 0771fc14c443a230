#include "kelvra_ecs/storage/resources.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>

namespace kelvra_ecs {

namespace {

// Thread ids in messages read "ThreadId(N)"; an unknown thread reads "none".
std::string thread_text(std::optional<std::thread::id> id) {
  if (!id) return "none";
  std::ostringstream out;
  out << "ThreadId(" << *id << ')';
  return out.str();
}

}  // namespace

// ---------------------------------------------------------------- ResourceData

template <bool SEND>
ResourceData<SEND>::ResourceData(const ComponentInfo& info) : data_(info.ops(), 1), type_name_(info.name()) {}

template <bool SEND>
ResourceData<SEND>::~ResourceData() {
  if constexpr (!SEND) {
    if (is_present()) {
      if (std::uncaught_exceptions() > 0) {
        data_.forget_all();
        return;
      }
      if (!on_origin_thread()) {
        const std::string message = wrong_thread_message();
        std::fprintf(stderr, "%s\n", message.c_str());
        std::abort();
      }
    }
  }
}

template <bool SEND>
bool ResourceData<SEND>::on_origin_thread() const noexcept {
  return origin_thread_id_ && *origin_thread_id_ == std::this_thread::get_id();
}

template <bool SEND>
std::string ResourceData<SEND>::wrong_thread_message() const {
  return fmt::format(
      "Attempted to access or drop non-send resource {} from thread {} on a thread {}. This is not allowed. "
      "Aborting.",
      type_name_, thread_text(origin_thread_id_), thread_text(std::this_thread::get_id()));
}

template <bool SEND>
void ResourceData<SEND>::validate_access() const {
  if constexpr (!SEND) {
    if (is_present() && !on_origin_thread()) platform::base::panic(wrong_thread_message());
  }
}

template <bool SEND>
std::optional<ComponentTicks> ResourceData<SEND>::get_ticks() const noexcept {
  if (!is_present()) return std::nullopt;
  return ComponentTicks{added_ticks_, changed_ticks_};
}

template <bool SEND>
void ResourceData<SEND>::insert(void* src, Tick change_tick) {
  if (is_present()) {
    validate_access();
    data_.replace_unchecked(0, src);
    changed_ticks_ = change_tick;
    return;
  }
  insert_with_ticks(src, ComponentTicks{change_tick, change_tick});
}

template <bool SEND>
void ResourceData<SEND>::insert_with_ticks(void* src, ComponentTicks ticks) {
  if (is_present()) {
    validate_access();
    data_.replace_unchecked(0, src);
  } else {
    data_.push(src);
    if constexpr (!SEND) origin_thread_id_ = std::this_thread::get_id();
  }
  added_ticks_ = ticks.added;
  changed_ticks_ = ticks.changed;
}

template <bool SEND>
std::optional<ComponentTicks> ResourceData<SEND>::remove(void* dst) {
  if (!is_present()) return std::nullopt;
  validate_access();
  data_.swap_remove_and_forget_unchecked(0, dst);
  origin_thread_id_.reset();
  return ComponentTicks{added_ticks_, changed_ticks_};
}

template <bool SEND>
bool ResourceData<SEND>::remove_and_drop() {
  if (!is_present()) return false;
  validate_access();
  data_.clear();
  origin_thread_id_.reset();
  return true;
}

template <bool SEND>
void ResourceData<SEND>::drop_checked() {
  if (!is_present()) return;
  if constexpr (!SEND) {
    if (!on_origin_thread()) {
      std::string message = wrong_thread_message();
      data_.forget_all();
      platform::base::panic(std::move(message));
    }
  }
  data_.clear();
  origin_thread_id_.reset();
}

template <bool SEND>
void ResourceData<SEND>::check_change_ticks(Tick change_tick) noexcept {
  added_ticks_.clamp_to_max_age(change_tick);
  changed_ticks_.clamp_to_max_age(change_tick);
}

// ---------------------------------------------------------------- Resources

template <bool SEND>
ResourceData<SEND>& Resources<SEND>::initialize_with(ComponentId id, const Components& components) {
  if (ResourceData<SEND>* existing = resources_.get_mut(id)) return *existing;
  const ComponentInfo* info = components.get_info(id);
  if (info == nullptr) platform::base::panic(fmt::format("ComponentId({}) has no component info", id.value));
  if constexpr (SEND) {
    if (!info->descriptor().is_send) {
      platform::base::panic(fmt::format(
          "Send resource {} initialized as non_send. It may have been inserted via "
          "World::insert_non_send_resource by accident. Try using World::insert_resource instead.",
          info->name()));
    }
  }
  return resources_.get_or_insert_with(id, [&] { return ResourceData<SEND>(*info); });
}

template <bool SEND>
void Resources<SEND>::clear() {
  std::exception_ptr first_failure;
  for (auto entry : resources_) {
    try {
      entry.value.drop_checked();
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  resources_.clear();
  if (first_failure) std::rethrow_exception(first_failure);
}

template <bool SEND>
void Resources<SEND>::check_change_ticks(Tick change_tick) noexcept {
  for (auto entry : resources_) entry.value.check_change_ticks(change_tick);
}

template class ResourceData<true>;
template class ResourceData<false>;
template class Resources<true>;
template class Resources<false>;

}  // namespace kelvra_ecs
