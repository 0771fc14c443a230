/*
 * Moves accessibility data between the world and the OS adapters once the bridge systems are
 * scheduled. Requests queued by `OsActionHandler` become `ActionRequest` messages, while changes
 * of nodes or focus go out as a tree update through the primary window's adapter. Closing a window
 * removes its adapter and its queue. The systems that touch adapters hold this thread's exclusive
 * borrow until they return.
 */
#include "kelvra_os_window/accessibility/bridge.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace kelvra_os_window::accessibility {

using kelvra_a11y::adapter::Node;
using kelvra_a11y::adapter::NodeId;
using kelvra_a11y::adapter::TreeUpdate;

void poll_receivers(kelvra_ecs::Res<OsActionRequestHandlers> handlers,
                    kelvra_ecs::MessageWriter<kelvra_a11y::ActionRequest> actions) {
  if (handlers->handlers.empty()) return;
  for (const auto& [window, queue] : handlers->handlers) {
    // Held while the whole queue drains, so a concurrent `do_action` waits and its request is left
    // for the next poll. Order is kept within one window; between windows it follows the map.
    const std::lock_guard lock(queue->mutex);
    while (!queue->requests.empty()) {
      actions.write(kelvra_a11y::ActionRequest{queue->requests.front()});
      queue->requests.pop_front();
    }
  }
}

bool should_update_accessibility_nodes(kelvra_ecs::Res<kelvra_a11y::AccessibilityRequested> requested,
                                       kelvra_ecs::Res<kelvra_a11y::ManageAccessibilityUpdates> manage) {
  return requested->get() && manage->value;
}

TreeUpdate update_adapter(AccessibilityNodes& nodes, AccessibilityNodeEntities& node_entities,
                          const kelvra_window::window::Window& primary_window,
                          kelvra_ecs::Entity primary_window_entity,
                          const kelvra_input_focus::InputFocus& focus) {
  std::vector<std::pair<NodeId, Node>> updates;
  std::vector<NodeId> window_children;
  for (auto [entity, accessibility_node, children, child_of] : nodes.iter()) {
    Node node = accessibility_node.node;
    // A node whose direct parent has no accessibility node hangs off the window. With A > B > C
    // where only B lacks a node, A does not list B, and C becomes a child of the window, not of A.
    if (child_of == nullptr || !node_entities.contains(child_of->parent())) {
      window_children.push_back(node_id(entity));
    }
    if (children != nullptr) {
      for (const kelvra_ecs::Entity child : *children) {
        if (node_entities.contains(child)) node.children.push_back(node_id(child));
      }
    }
    updates.emplace_back(node_id(entity), std::move(node));
  }

  Node window;
  window.role = kelvra_a11y::adapter::Role::Window;
  if (primary_window.focused) window.label = primary_window.title;
  window.children = std::move(window_children);
  // Added after the loop because its children are known only then, yet placed first in the update.
  updates.insert(updates.begin(), {node_id(primary_window_entity), std::move(window)});

  TreeUpdate update;
  update.nodes = std::move(updates);
  // Without a focused entity the window itself is the focus, so the update names one either way.
  update.focus = node_id(focus.entity.value_or(primary_window_entity));
  return update;
}

void update_accessibility_nodes(
    std::optional<kelvra_ecs::Res<kelvra_input_focus::InputFocus>> focus,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_window::window::Window&>,
                      kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
        primary_window,
    AccessibilityNodes nodes, AccessibilityNodeEntities node_entities, kelvra_ecs::NonSendMarker) {
  const AccessibilityAdaptersBorrow adapters;
  auto primary = primary_window.single();
  if (!primary.has_value()) return;
  const auto& [primary_entity, window] = *primary;
  const auto adapter = adapters->find(primary_entity);
  if (adapter == adapters->end()) return;
  if (!focus.has_value()) return;
  // Nothing is sent when the focus is unchanged and the node query matches nothing; either one
  // alone is enough to go on.
  if (!focus->is_changed() && nodes.is_empty()) return;
  const kelvra_input_focus::InputFocus& focused = **focus;
  // A focused entity without a node would put an id into the update that no node carries, so the
  // update is held back.
  if (focused.entity.has_value() && !node_entities.contains(*focused.entity)) return;

  const kelvra_ecs::Entity window_entity = primary_entity;
  const kelvra_window::window::Window& primary_window_value = window;
  // The lambda captures locals by reference, so an adapter must call it during this call and not
  // keep it.
  std::unique_ptr<AdapterNotifications> notifications = adapter->second->update_if_active(
      [&] { return update_adapter(nodes, node_entities, primary_window_value, window_entity, focused); });
  // The borrow is still live here: anything `deliver` runs on this thread must not borrow the
  // adapters again, or it panics.
  if (notifications) notifications->deliver();
}

void window_closed(kelvra_ecs::ResMut<OsActionRequestHandlers> handlers,
                   kelvra_ecs::MessageReader<kelvra_window::event::WindowClosed> closed,
                   kelvra_ecs::NonSendMarker) {
  const AccessibilityAdaptersBorrow adapters;
  for (const kelvra_window::event::WindowClosed& message : closed.read()) {
    // Erasing an absent key does nothing, so a repeated message or a window without an adapter is
    // harmless.
    adapters->erase(message.window);
    handlers->handlers.erase(message.window);
  }
}

}  // namespace kelvra_os_window::accessibility
