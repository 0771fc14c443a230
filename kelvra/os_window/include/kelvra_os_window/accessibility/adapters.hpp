#pragma once

// The accessibility adapters of the OS windows, module kelvra_os_window::accessibility: the
// per-thread map that owns them, how a new OS window gets its adapter with the bridge's handlers and
// its action-request queue, and the seam through which the adapters are made.
//
// This machine's OS layer offers no accessibility service, so the adapter made by default never
// activates: it builds no tree and ignores the window's events. A test (or a platform that has a
// service) installs its own maker with `ScopedAdapterFactory`.

#include "kelvra_os_window/accessibility/adapter.hpp"

#include <kelvra_a11y/accessibility.hpp>
#include <kelvra_ecs/entity/entity.hpp>

#include <platform/event_loop/event_loop.hpp>
#include <platform/event_loop/window.hpp>

#include <functional>
#include <memory>
#include <string>

namespace kelvra_os_window::accessibility {

// The adapter of each OS window, by window entity. It lives in a per-thread cell (only the main
// thread's is ever filled) that drops every adapter when its thread ends.
using AccessibilityAdapters = kelvra_ecs::EntityHashMap<std::unique_ptr<AccessibilityAdapter>>;

// The exclusive borrow of this thread's adapters; borrowing them again while it lives stops the
// program.
class AccessibilityAdaptersBorrow {
 public:
  AccessibilityAdaptersBorrow();
  ~AccessibilityAdaptersBorrow();
  AccessibilityAdaptersBorrow(const AccessibilityAdaptersBorrow&) = delete;
  AccessibilityAdaptersBorrow& operator=(const AccessibilityAdaptersBorrow&) = delete;

  AccessibilityAdapters& operator*() const noexcept { return *adapters_; }
  AccessibilityAdapters* operator->() const noexcept { return adapters_; }

 private:
  AccessibilityAdapters* adapters_;
};

// Makes the adapter of an OS window that is not shown yet, handing it the window's three handlers.
using AdapterFactory = std::function<std::unique_ptr<AccessibilityAdapter>(
    const platform::event_loop::ActiveEventLoop& event_loop, const platform::event_loop::Window& window,
    std::unique_ptr<ActivationHandler> activation, std::unique_ptr<ActionHandler> action,
    std::unique_ptr<DeactivationHandler> deactivation)>;

// Makes this thread's adapters with `factory` while it lives; the maker in place before comes back
// when it goes. Guards nest.
class ScopedAdapterFactory {
 public:
  explicit ScopedAdapterFactory(AdapterFactory factory);
  ~ScopedAdapterFactory();
  ScopedAdapterFactory(const ScopedAdapterFactory&) = delete;
  ScopedAdapterFactory& operator=(const ScopedAdapterFactory&) = delete;

 private:
  AdapterFactory factory_;
  const AdapterFactory* previous_;
};

// The adapter of `window` from this thread's maker. An OS window that is already visible stops the
// program: its adapter must exist before the OS first shows it. A window that cannot tell whether it
// is visible counts as hidden.
[[nodiscard]] std::unique_ptr<AccessibilityAdapter> make_adapter(
    const platform::event_loop::ActiveEventLoop& event_loop, const platform::event_loop::Window& window,
    std::unique_ptr<ActivationHandler> activation, std::unique_ptr<ActionHandler> action,
    std::unique_ptr<DeactivationHandler> deactivation);

// Gives a new, not yet shown OS window its adapter: an activation handler answering with the
// one-node tree titled `name` (the title at creation, never updated) and raising `requested`, an
// action handler filling a new request queue, and a deactivation handler. The adapter goes into
// `adapters` and the queue into `handlers`, both under `entity`, replacing (and dropping) what was
// stored there; requests still in a replaced queue are lost.
void prepare_accessibility_for_window(const platform::event_loop::ActiveEventLoop& event_loop,
                                      const platform::event_loop::Window& window, kelvra_ecs::Entity entity,
                                      std::string name, kelvra_a11y::AccessibilityRequested requested,
                                      AccessibilityAdapters& adapters, OsActionRequestHandlers& handlers);

}  // namespace kelvra_os_window::accessibility
