#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/accessibility/bridge.hpp"

#include "recording_adapter.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra_os_window::accessibility_bridge_test {

using kelvra_a11y::AccessibilityNode;
using kelvra_a11y::AccessibilityRequested;
using kelvra_a11y::ManageAccessibilityUpdates;
using kelvra_a11y::adapter::Action;
using kelvra_a11y::adapter::ActionRequest;
using kelvra_a11y::adapter::Node;
using kelvra_a11y::adapter::NodeId;
using kelvra_a11y::adapter::Role;
using kelvra_a11y::adapter::TreeUpdate;
using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_input_focus::InputFocus;
using kelvra_window::window::Window;
using recording_adapter::RecordingAdapter;
using namespace accessibility;

struct WindowAdapter {
  std::unique_ptr<RecordingAdapter> adapter;
  std::shared_ptr<OsActionRequestHandler> queue;
};

// The adapter and queue the bridge gives a new OS window.
WindowAdapter adapter_for(Entity window, std::string title, const AccessibilityRequested& requested) {
  auto queue = std::make_shared<OsActionRequestHandler>();
  auto adapter = std::make_unique<RecordingAdapter>(
      std::make_unique<OsActivationHandler>(AccessibilityWindowState{std::move(title), window, requested}),
      std::make_unique<OsActionHandler>(queue), std::make_unique<OsDeactivationHandler>());
  return {std::move(adapter), std::move(queue)};
}

Node node(Role role, std::optional<std::string> label, std::vector<NodeId> children) {
  return Node{role, std::move(label), std::move(children)};
}

TEST(AccessibilityAdapter, ActivationAnswersWithTheWindowAndRaisesTheSharedFlag) {
  App app;
  app.init_resource<AccessibilityRequested>();
  const Entity window = app.world().spawn(Window{}).id();
  WindowAdapter made = adapter_for(window, "Ostrel", app.world().resource<AccessibilityRequested>());

  // Inactive: no builder runs.
  bool built = false;
  EXPECT_EQ(made.adapter->update_if_active([&] {
    built = true;
    return TreeUpdate{};
  }),
            nullptr);
  EXPECT_FALSE(built);
  EXPECT_FALSE(app.world().resource<AccessibilityRequested>().get());

  made.adapter->activate();
  const NodeId id = node_id(window);
  ASSERT_TRUE(made.adapter->journal->initial_tree.has_value());
  EXPECT_EQ(*made.adapter->journal->initial_tree,
            (TreeUpdate{{{id, node(Role::Window, "Ostrel", {})}}, kelvra_a11y::adapter::Tree{id}, id}));
  EXPECT_TRUE(app.world().resource<AccessibilityRequested>().get());

  // Deactivation leaves the flag raised.
  made.adapter->deactivate();
  EXPECT_TRUE(app.world().resource<AccessibilityRequested>().get());
}

TEST(AccessibilityBridge, PollReceiversTurnsQueuedRequestsIntoMessagesInDeliveryOrder) {
  App app;
  app.add_message<kelvra_a11y::ActionRequest>();
  app.init_resource<OsActionRequestHandlers>();
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&poll_receivers>());
  app.update();  // an empty map writes nothing
  EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>().message_count(), 0U);

  const AccessibilityRequested requested;
  const Entity window = app.world().spawn(Window{}).id();
  WindowAdapter made = adapter_for(window, "Ostrel", requested);
  app.world().resource_mut<OsActionRequestHandlers>().handlers.emplace(window, made.queue);
  const std::vector<ActionRequest> sent = {{Action::Focus, 7}, {Action::Click, 7}, {Action::Blur, 9}};
  for (const ActionRequest& request : sent) made.adapter->request_action(request);
  app.update();

  std::vector<ActionRequest> received;
  for (const auto& message :
       app.world().resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>().iter()) {
    received.push_back(message.request);
  }
  EXPECT_EQ(received, sent);
  EXPECT_TRUE(made.queue->requests.empty());
  app.update();
  EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>().message_count(), 3U);
}

TEST(AccessibilityBridge, TreesAreUpdatedOnlyWhileRequestedAndManaged) {
  struct Case {
    bool requested, managed, expected;
  };
  for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true},
                       Case{false, false, false}}) {
    App app;
    app.init_resource<AccessibilityRequested>();
    app.insert_resource(ManageAccessibilityUpdates{c.managed});
    app.world().resource<AccessibilityRequested>().set(c.requested);
    auto answer = std::make_shared<std::optional<bool>>();
    app.add_systems(kelvra_app::Update{},
                    kelvra_ecs::into_system([answer](kelvra_ecs::Res<AccessibilityRequested> requested,
                                                     kelvra_ecs::Res<ManageAccessibilityUpdates> manage) {
                      *answer = should_update_accessibility_nodes(std::move(requested), std::move(manage));
                    }));
    app.update();
    EXPECT_EQ(*answer, c.expected) << c.requested << " " << c.managed;
  }
}

// A window and a small node hierarchy:
//   top (lists 99 already) -> child, plain (no node)
//   orphan, child of a parent without a node
struct NodeFixture {
  App app;
  Entity window, top, child, plain, orphan, bare_parent;

  NodeFixture() {
    Window w;
    w.title = "Ostrel";
    window = app.world().spawn(std::move(w)).id();
    top = app.world().spawn(AccessibilityNode{node(Role::GenericContainer, std::nullopt, {99})}).id();
    child = app.world()
                .spawn(kelvra_ecs::bundle(AccessibilityNode{node(Role::Button, "Open", {})},
                                          kelvra_ecs::ChildOf::from(top)))
                .id();
    plain = app.world().spawn(kelvra_ecs::ChildOf::from(top)).id();
    bare_parent = app.world().spawn(Window{}).id();
    orphan = app.world()
                 .spawn(kelvra_ecs::bundle(AccessibilityNode{node(Role::Label, "Door", {})},
                                           kelvra_ecs::ChildOf::from(bare_parent)))
                 .id();
  }

  TreeUpdate build(InputFocus focus) {
    auto out = std::make_shared<TreeUpdate>();
    const Entity primary = window;
    app.add_systems(kelvra_app::Update{},
                    kelvra_ecs::into_system([out, primary, focus](AccessibilityNodes nodes,
                                                                  AccessibilityNodeEntities node_entities,
                                                                  kelvra_ecs::Query<const Window&> windows) {
                      *out = update_adapter(nodes, node_entities, *windows.get(primary), primary, focus);
                    }));
    app.update();
    return *out;
  }
};

TEST(AccessibilityBridge, UpdateAdapterSendsTheWindowFirstThenEveryNode) {
  NodeFixture fixture;
  const TreeUpdate update = fixture.build(InputFocus{});

  ASSERT_FALSE(update.nodes.empty());
  EXPECT_EQ(update.nodes.front().first, node_id(fixture.window));
  EXPECT_EQ(update.nodes.front().second.role, Role::Window);
  EXPECT_EQ(update.nodes.front().second.label, "Ostrel");  // a new window is focused
  std::vector<NodeId> top_level = update.nodes.front().second.children;
  std::sort(top_level.begin(), top_level.end());
  std::vector<NodeId> expected_top = {node_id(fixture.top), node_id(fixture.orphan)};
  std::sort(expected_top.begin(), expected_top.end());
  EXPECT_EQ(top_level, expected_top);
  EXPECT_EQ(update.tree, std::nullopt);
  EXPECT_EQ(update.focus, node_id(fixture.window));

  ASSERT_EQ(update.nodes.size(), 4U);
  for (std::size_t i = 1; i < update.nodes.size(); ++i) {
    const auto& [id, sent] = update.nodes[i];
    if (id == node_id(fixture.top)) {
      EXPECT_EQ(sent, node(Role::GenericContainer, std::nullopt, {99, node_id(fixture.child)}));
    } else if (id == node_id(fixture.child)) {
      EXPECT_EQ(sent, node(Role::Button, "Open", {}));
    } else {
      EXPECT_EQ(id, node_id(fixture.orphan));
      EXPECT_EQ(sent, node(Role::Label, "Door", {}));
    }
  }
}

TEST(AccessibilityBridge, UpdateAdapterFocusAndUnfocusedWindow) {
  NodeFixture fixture;
  fixture.app.world().get_entity_mut(fixture.window)->get_mut<Window>()->focused = false;
  const TreeUpdate update = fixture.build(InputFocus{fixture.child});
  EXPECT_EQ(update.focus, node_id(fixture.child));
  EXPECT_EQ(update.nodes.front().second.label, std::nullopt);
}

}  // namespace kelvra_os_window::accessibility_bridge_test
