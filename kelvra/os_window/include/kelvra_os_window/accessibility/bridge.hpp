#pragma once

// The accessibility bridge's work that needs no OS window, module kelvra_os_window::accessibility:
// turning queued action requests into messages, the run condition of the tree update, and building
// the primary window's tree from the `AccessibilityNode` entities.

#include "kelvra_os_window/accessibility/adapter.hpp"

#include <kelvra_a11y/accessibility.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_input_focus/input_focus.hpp>
#include <kelvra_window/window/window.hpp>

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

}  // namespace kelvra_os_window::accessibility
