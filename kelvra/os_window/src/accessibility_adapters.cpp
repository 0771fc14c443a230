/*
 * Keeps each thread's accessibility adapters and builds the adapter and request queue of a new
 * window. `prepare_accessibility_for_window` creates the handlers, has `make_adapter` wrap them,
 * and files the results under the window entity in two maps. The adapter comes from the innermost
 * scoped factory of the thread, or is an inactive one when there is none. Access to the adapter
 * map goes through an exclusive borrow that panics when nested.
 */
#include "kelvra_os_window/accessibility/adapters.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_os_window::accessibility {

namespace {

struct AdaptersCell {
  AccessibilityAdapters adapters;
  // A plain flag is enough because the cell is per thread: it catches nested borrows on one
  // thread, and other threads have their own cell.
  bool borrowed = false;
};

// The thread's own: it ends with its thread.
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
thread_local AdaptersCell ACCESSIBILITY_ADAPTERS;
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END

// The maker installed by the innermost live `ScopedAdapterFactory` of this thread, if any.
thread_local const AdapterFactory* ADAPTER_FACTORY = nullptr;

// The adapter of an OS layer without accessibility service: the OS never asks for the tree, so it
// stays inactive for good. It keeps the handlers for as long as the window has it.
class InactiveAdapter final : public AccessibilityAdapter {
 public:
  InactiveAdapter(std::unique_ptr<ActivationHandler> activation, std::unique_ptr<ActionHandler> action,
                  std::unique_ptr<DeactivationHandler> deactivation)
      : activation_(std::move(activation)),
        action_(std::move(action)),
        deactivation_(std::move(deactivation)) {}

  std::unique_ptr<AdapterNotifications> update_if_active(
      const std::function<kelvra_a11y::adapter::TreeUpdate()>&) override {
    // Null tells the caller there is nothing to deliver. The callback is not run, so no tree is
    // built for an inactive adapter.
    return nullptr;
  }
  void process_event(const platform::event_loop::Window&, const platform::event_loop::WindowEvent&) override {
  }

 private:
  std::unique_ptr<ActivationHandler> activation_;
  std::unique_ptr<ActionHandler> action_;
  std::unique_ptr<DeactivationHandler> deactivation_;
};

}  // namespace

AccessibilityAdaptersBorrow::AccessibilityAdaptersBorrow() : adapters_(&ACCESSIBILITY_ADAPTERS.adapters) {
  // The check comes before the flag is set, so a conflicting borrow leaves the live one's state
  // untouched.
  if (ACCESSIBILITY_ADAPTERS.borrowed)
    platform::base::panic("the accessibility adapters are already borrowed");
  ACCESSIBILITY_ADAPTERS.borrowed = true;
}

AccessibilityAdaptersBorrow::~AccessibilityAdaptersBorrow() { ACCESSIBILITY_ADAPTERS.borrowed = false; }

ScopedAdapterFactory::ScopedAdapterFactory(AdapterFactory factory)
    : factory_(std::move(factory)), previous_(ADAPTER_FACTORY) {
  // The pointer refers to this object's own member, so the object must stay at its address while
  // installed. Scopes must end in reverse order of creation, since each destructor puts back the
  // factory it found.
  ADAPTER_FACTORY = &factory_;
}

ScopedAdapterFactory::~ScopedAdapterFactory() { ADAPTER_FACTORY = previous_; }

std::unique_ptr<AccessibilityAdapter> make_adapter(const platform::event_loop::ActiveEventLoop& event_loop,
                                                   const platform::event_loop::Window& window,
                                                   std::unique_ptr<ActivationHandler> activation,
                                                   std::unique_ptr<ActionHandler> action,
                                                   std::unique_ptr<DeactivationHandler> deactivation) {
  // A window that cannot tell its visibility counts as hidden and passes; only a definite yes
  // panics.
  if (window.is_visible().value_or(false)) {
    platform::base::panic(
        fmt::format("the accessibility adapter of OS window {} must be made before the window is shown",
                    window.id().value));
  }
  // An installed but empty factory also falls through to the inactive adapter; an outer factory is
  // not consulted.
  if (ADAPTER_FACTORY != nullptr && *ADAPTER_FACTORY) {
    return (*ADAPTER_FACTORY)(event_loop, window, std::move(activation), std::move(action),
                              std::move(deactivation));
  }
  return std::make_unique<InactiveAdapter>(std::move(activation), std::move(action), std::move(deactivation));
}

void prepare_accessibility_for_window(const platform::event_loop::ActiveEventLoop& event_loop,
                                      const platform::event_loop::Window& window, kelvra_ecs::Entity entity,
                                      std::string name, kelvra_a11y::AccessibilityRequested requested,
                                      AccessibilityAdapters& adapters, OsActionRequestHandlers& handlers) {
  auto activation = std::make_unique<OsActivationHandler>(
      AccessibilityWindowState{std::move(name), entity, std::move(requested)});
  // The queue is shared between the action handler, which the adapter receives, and the `handlers`
  // map, so it stays valid whichever of the two is dropped first.
  auto queue = std::make_shared<OsActionRequestHandler>();
  auto action = std::make_unique<OsActionHandler>(queue);
  std::unique_ptr<AccessibilityAdapter> adapter =
      make_adapter(event_loop, window, std::move(activation), std::move(action),
                   std::make_unique<OsDeactivationHandler>());
  // An entity that already has entries gets both replaced, which keeps the adapter and its queue a
  // matching pair. `window_closed` later erases both by the same key.
  adapters.insert_or_assign(entity, std::move(adapter));
  handlers.handlers.insert_or_assign(entity, std::move(queue));
}

}  // namespace kelvra_os_window::accessibility
