#pragma once

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <utility>

namespace kelvra_ecs::testing {

// Counts live instances and moves without owning heap memory, so a value
// that is leaked on purpose does not show as a leak.
struct Counted {
  static inline int live = 0;
  static inline int moves = 0;
  int value = 0;

  explicit Counted(int v = 0) : value(v) { ++live; }
  Counted(const Counted& other) : value(other.value) { ++live; }
  Counted(Counted&& other) noexcept : value(other.value) {
    ++live;
    ++moves;
  }
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --live; }

  static void reset() { moves = 0; }
};

// A zero-size value whose instances are counted.
// An empty type with nothing to construct or destroy: stored in zero bytes.
struct Empty {};

// An empty type whose constructors and destructor count live instances: its
// address is visible to its own code, so storage gives it a real byte.
struct Marker {
  static inline int live = 0;
  Marker() { ++live; }
  Marker(const Marker&) { ++live; }
  Marker(Marker&&) noexcept { ++live; }
  Marker& operator=(const Marker&) = delete;
  ~Marker() { --live; }
};

// Three floats: trivially copyable, moved by copying bytes.
struct Position {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

template <class T>
ComponentDescriptor descriptor_of(StorageType storage = StorageType::Table, bool is_send = true) {
  ComponentDescriptor descriptor;
  descriptor.storage_type = storage;
  descriptor.is_send = is_send;
  descriptor.type_id = type_id<T>();
  descriptor.ops = ValueOps::of<T>();
  return descriptor;
}

// A registry filled by hand, one id per call in call order.
struct TestRegistry {
  Components components;
  std::size_t next = 0;

  template <class T>
  ComponentId add(StorageType storage = StorageType::Table, bool is_send = true) {
    const ComponentId id{next++};
    components.register_component_inner(id, descriptor_of<T>(storage, is_send));
    return id;
  }
  [[nodiscard]] const ComponentInfo& info(ComponentId id) const { return *components.get_info(id); }
};

// Uninitialised storage for one T, for the untyped "relocate from here" and
// "relocate into here" interfaces.
template <class T>
struct Slot {
  alignas(T) std::byte bytes[sizeof(T)];

  template <class... Args>
  void* make(Args&&... args) {
    return ::new (static_cast<void*>(bytes)) T(std::forward<Args>(args)...);
  }
  void* ptr() { return bytes; }
  T& get() { return *std::launder(reinterpret_cast<T*>(bytes)); }
  void destroy() { get().~T(); }
};

// Runs `body` and expects a panic carrying exactly `message`.
inline void expect_panic(const std::function<void()>& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "expected a panic: " << message;
  } catch (const platform::base::Panic& p) {
    EXPECT_EQ(p.message(), message);
  }
}

}  // namespace kelvra_ecs::testing
