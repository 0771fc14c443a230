#pragma once

// Storage for a process-wide value that is built on first use and never destroyed.
//
// The engine's threads (the render thread, the task pools' workers) may still run while the
// program's exit handlers destroy its statics: a frame in flight when `main` returns or `exit` is
// called goes on using the pools, registries and loggers it reaches. A static whose destructor ran
// would be used after its end. A value kept here stays whole until the process is gone; what it
// owns stays reachable from static storage, so it is not a leak to a leak checker either.
//
// The wrapper itself is trivially destructible, so a static of it registers nothing to run at exit.
// Use it as a function-local static:
//
//   Registry& registry() {
//     static platform::base::NeverDestroyed<Registry> instance;
//     return instance.get();
//   }
//
// The library targets are built with Clang's -Wexit-time-destructors, which names every static
// whose destructor runs at exit. A declaration whose destructor is harmless at exit (a thread's own
// value, which ends with its thread; a constant-initialised value whose destructor releases
// nothing) is placed between PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN and _END with a
// comment that says why.

#include <memory>
#include <new>
#include <utility>

#if defined(__clang__)
#define PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")
#define PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END _Pragma("clang diagnostic pop")
#else
#define PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
#define PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
#endif

namespace platform::base {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  ~NeverDestroyed() = default;

  [[nodiscard]] T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  [[nodiscard]] const T& get() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  [[nodiscard]] T* operator->() noexcept { return &get(); }
  [[nodiscard]] const T* operator->() const noexcept { return &get(); }
  [[nodiscard]] T& operator*() noexcept { return get(); }
  [[nodiscard]] const T& operator*() const noexcept { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform::base
