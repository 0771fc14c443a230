#pragma once

// The accessibility bridge's systems, module kelvra_os_window::accessibility: turning queued action
// requests into messages, publishing the primary window's tree built from the `AccessibilityNode`
// entities, and forgetting the adapters and queues of closed windows. A window's adapter is made
// with its OS window (adapters.hpp).

#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/accessibility/adapters.hpp"

#include <kelvra_a11y/accessibility.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_input_focus/input_focus.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <memory>
#include <optional>

#include <tuple>

namespace kelvra_os_window::accessibility {

// Every entity with an `AccessibilityNode`, with its children and parent when it has them.
using AccessibilityNodes =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_a11y::AccessibilityNode&,
                                 kelvra_ecs::Option<const kelvra_ecs::Children&>,
                                 kelvra_ecs::Option<const kelvra_ecs::ChildOf&>>>;
using AccessibilityNodeEntities =
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_a11y::AccessibilityNode>>;

// Drains every window's queue, oldest request first, into one `ActionRequest` message each.
void poll_receivers(kelvra_ecs::Res<OsActionRequestHandlers> handlers,
                    kelvra_ecs::MessageWriter<kelvra_a11y::ActionRequest> actions);

// Whether the trees are kept up to date: the request flag is raised and the application leaves the
// updates to the engine (the switch is not read while the flag is down).
bool should_update_accessibility_nodes(kelvra_ecs::Res<kelvra_a11y::AccessibilityRequested> requested,
                                       kelvra_ecs::Res<kelvra_a11y::ManageAccessibilityUpdates> manage);

// The full tree of the primary window: the window node first (role window, labelled with the title
// only while the window is focused, its children the node entities without a parent that has a node,
// in query order), then every node entity in query order, each with the children its value already
// lists followed by those of its `Children` that have a node. The focus is the focused entity, or the
// window when nothing has focus.
kelvra_a11y::adapter::TreeUpdate update_adapter(AccessibilityNodes& nodes,
                                                AccessibilityNodeEntities& node_entities,
                                                const kelvra_window::window::Window& primary_window,
                                                kelvra_ecs::Entity primary_window_entity,
                                                const kelvra_input_focus::InputFocus& focus);

// Publishes the primary window's tree to its adapter (while the adapter is active), delivering the
// notifications the update gives. Sends nothing in a frame with no or several primary windows, no
// adapter for it, no `InputFocus`, an unchanged focus and no node entity, or a focus on an entity
// without a node.
void update_accessibility_nodes(
    std::optional<kelvra_ecs::Res<kelvra_input_focus::InputFocus>> focus,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_window::window::Window&>,
                      kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
        primary_window,
    AccessibilityNodes nodes, AccessibilityNodeEntities node_entities, kelvra_ecs::NonSendMarker);

// For each unread `WindowClosed`, oldest first, drops the window's adapter and its request queue
// (requests still queued are lost).
void window_closed(kelvra_ecs::ResMut<OsActionRequestHandlers> handlers,
                   kelvra_ecs::MessageReader<kelvra_window::event::WindowClosed> closed,
                   kelvra_ecs::NonSendMarker);

}  // namespace kelvra_os_window::accessibility
