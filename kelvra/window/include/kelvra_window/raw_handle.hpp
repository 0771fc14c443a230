#pragma once

// The operating-system handles of a window, module kelvra_window::raw_handle.
//
// - `RawWindowHandle` and `RawDisplayHandle`: on X11, the window id and the display connection
//   pointer, which the GPU layer needs to make a window's surface.
// - `RawHandleWrapper`: a component the window runner puts on each window entity once its OS window
//   exists: a shared reference that keeps the OS window alive, and the two raw handles.
// - `ThreadLockedRawWindowHandleWrapper`: answers the two handle queries with the stored handles,
//   unchanged. It checks nothing itself: it may only be made, and its handles used, on the thread
//   that owns the OS windows (the main thread).
// - `RawHandleWrapperHolder`: a component on the primary window: a shared slot, guarded by a
//   mutex, that holds at most one `RawHandleWrapper` and starts empty. Copies share the slot, so a
//   copy taken before the OS window exists sees the handles once the runner stores them.
//
// Neither component is reflected; both are copied by their own copy when an entity is cloned.

#include <kelvra_ecs/component/component_clone.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvra_window::raw_handle {

// An X11 window id.
struct RawWindowHandle {
  std::uint64_t xlib_window = 0;
  friend bool operator==(const RawWindowHandle&, const RawWindowHandle&) = default;
};

// An X11 display connection.
struct RawDisplayHandle {
  void* xlib_display = nullptr;
  friend bool operator==(const RawDisplayHandle&, const RawDisplayHandle&) = default;
};

class ThreadLockedRawWindowHandleWrapper;

class RawHandleWrapper {
 public:
  // `window` keeps the OS window alive as long as any copy of this wrapper lives.
  RawHandleWrapper(std::shared_ptr<const void> window, RawWindowHandle window_handle,
                   RawDisplayHandle display_handle) noexcept
      : window_(std::move(window)), window_handle_(window_handle), display_handle_(display_handle) {}

  [[nodiscard]] RawWindowHandle window_handle() const noexcept { return window_handle_; }
  [[nodiscard]] RawDisplayHandle display_handle() const noexcept { return display_handle_; }
  [[nodiscard]] const std::shared_ptr<const void>& window() const noexcept { return window_; }

  // The wrapper the GPU layer makes a surface from. Only on the thread that owns the OS windows.
  [[nodiscard]] ThreadLockedRawWindowHandleWrapper get_handle() const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RawHandleWrapper>();
  }

 private:
  std::shared_ptr<const void> window_;
  RawWindowHandle window_handle_;
  RawDisplayHandle display_handle_;
};

class ThreadLockedRawWindowHandleWrapper {
 public:
  explicit ThreadLockedRawWindowHandleWrapper(RawHandleWrapper inner) noexcept : inner_(std::move(inner)) {}

  // The stored handles, unchanged; never fail.
  [[nodiscard]] RawWindowHandle window_handle() const noexcept { return inner_.window_handle(); }
  [[nodiscard]] RawDisplayHandle display_handle() const noexcept { return inner_.display_handle(); }

 private:
  RawHandleWrapper inner_;
};

class RawHandleWrapperHolder {
 public:
  RawHandleWrapperHolder() : slot_(std::make_shared<Slot>()) {}

  // Stores `wrapper` in the shared slot, dropping the one stored before.
  void set(RawHandleWrapper wrapper);
  // A copy of the stored wrapper, if any.
  [[nodiscard]] std::optional<RawHandleWrapper> get() const;
  // Whether both holders use one slot.
  [[nodiscard]] bool shares_slot_with(const RawHandleWrapperHolder& other) const noexcept {
    return slot_ == other.slot_;
  }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RawHandleWrapperHolder>();
  }

 private:
  struct Slot {
    mutable std::mutex mutex;
    std::optional<RawHandleWrapper> wrapper;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace kelvra_window::raw_handle
