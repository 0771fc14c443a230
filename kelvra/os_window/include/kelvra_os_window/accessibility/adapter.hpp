#pragma once

// The accessibility tree adapter as the bridge sees it, module kelvra_os_window::accessibility: one
// adapter per OS window holds that window's tree, answers the OS's accessibility queries from it and
// reports what assistive technology asks for, through three handlers it is made with. The concrete
// adapter belongs to the OS layer, which makes it for a window that is not shown yet, hands it every
// event of that window and makes its callbacks on the main thread; this header is what the bridge
// relies on, plus the handlers and queues the bridge gives it.

#include <kelvra_a11y/accessibility.hpp>
#include <kelvra_a11y/adapter_types.hpp>
#include <kelvra_ecs/entity/entity.hpp>

#include <platform/event_loop/event.hpp>
#include <platform/event_loop/window.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvra_os_window::accessibility {

// The node id of an entity: its packed 64-bit value.
[[nodiscard]] constexpr kelvra_a11y::adapter::NodeId node_id(kelvra_ecs::Entity entity) noexcept {
  return entity.to_u64();
}

// Asked for the initial tree when the OS first asks for the window's tree.
class ActivationHandler {
 public:
  virtual ~ActivationHandler() = default;
  virtual std::optional<kelvra_a11y::adapter::TreeUpdate> request_initial_tree() = 0;
};

// Handed each action request of an assistive technology.
class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  virtual void do_action(kelvra_a11y::adapter::ActionRequest request) = 0;
};

// Told when the OS no longer reads the window's tree.
class DeactivationHandler {
 public:
  virtual ~DeactivationHandler() = default;
  virtual void deactivate_accessibility() = 0;
};

// The OS notifications an applied update gave; `deliver` posts them to the OS.
class AdapterNotifications {
 public:
  virtual ~AdapterNotifications() = default;
  virtual void deliver() = 0;
};

class AccessibilityAdapter {
 public:
  virtual ~AccessibilityAdapter() = default;

  // While the adapter is active (the OS has asked for the window's tree), runs `build` once,
  // applies the update and gives the notifications to deliver, or none; while inactive it runs
  // nothing and gives none.
  virtual std::unique_ptr<AdapterNotifications> update_if_active(
      const std::function<kelvra_a11y::adapter::TreeUpdate()>& build) = 0;

  // Takes one OS event of the adapter's window (focus changes, for one), with that window.
  virtual void process_event(const platform::event_loop::Window& window,
                             const platform::event_loop::WindowEvent& event) = 0;
};

// The window's part of the activation: its title when its OS window was made (never updated), its
// entity, and a handle on the shared request flag.
struct AccessibilityWindowState {
  std::string name;
  kelvra_ecs::Entity entity;
  kelvra_a11y::AccessibilityRequested requested;
};

// Answers the first request with a tree of one node, the window (labelled with the stored title,
// focused), and raises the request flag.
class OsActivationHandler final : public ActivationHandler {
 public:
  explicit OsActivationHandler(AccessibilityWindowState state) : state_(std::move(state)) {}

  std::optional<kelvra_a11y::adapter::TreeUpdate> request_initial_tree() override;

 private:
  std::mutex mutex_;
  AccessibilityWindowState state_;
};

// One window's action requests, first in first out, behind a lock. Shared by the window's action
// handler and `OsActionRequestHandlers`; freed when both have let go.
struct OsActionRequestHandler {
  std::mutex mutex;
  std::deque<kelvra_a11y::adapter::ActionRequest> requests;
};

// Appends each request to the window's queue.
class OsActionHandler final : public ActionHandler {
 public:
  explicit OsActionHandler(std::shared_ptr<OsActionRequestHandler> queue) : queue_(std::move(queue)) {}

  void do_action(kelvra_a11y::adapter::ActionRequest request) override;

 private:
  std::shared_ptr<OsActionRequestHandler> queue_;
};

// Does nothing: in particular the request flag stays raised.
class OsDeactivationHandler final : public DeactivationHandler {
 public:
  void deactivate_accessibility() override {}
};

// The action-request queue of every window that has an adapter (resource; empty by default).
struct OsActionRequestHandlers {
  kelvra_ecs::EntityHashMap<std::shared_ptr<OsActionRequestHandler>> handlers;
};

}  // namespace kelvra_os_window::accessibility
