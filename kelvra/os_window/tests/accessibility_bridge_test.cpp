#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/accessibility/bridge.hpp"

#include "recording_adapter.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <platform/base/panic.hpp>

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

// A primary window whose recording adapter sits in this thread's adapters, with the tree update and
// the close handling in Update.
struct BridgeFixture {
  App app;
  Entity window;
  RecordingAdapter* adapter = nullptr;
  std::shared_ptr<OsActionRequestHandler> queue;

  BridgeFixture() {
    {
      const AccessibilityAdaptersBorrow adapters;
      adapters->clear();
    }
    app.init_resource<AccessibilityRequested>();
    app.init_resource<OsActionRequestHandlers>();
    app.init_resource<InputFocus>();
    app.add_message<kelvra_window::event::WindowClosed>();
    app.add_message<kelvra_a11y::ActionRequest>();
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&window_closed>());
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system<&update_accessibility_nodes>());
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system<&poll_receivers>());
    window = app.world().spawn(kelvra_ecs::bundle(Window{}, kelvra_window::window::PrimaryWindow{})).id();
    WindowAdapter made = adapter_for(window, "Ostrel", app.world().resource<AccessibilityRequested>());
    adapter = made.adapter.get();
    queue = made.queue;
    const AccessibilityAdaptersBorrow adapters;
    adapters->emplace(window, std::move(made.adapter));
    app.world().resource_mut<OsActionRequestHandlers>().handlers.emplace(window, queue);
  }
  ~BridgeFixture() {
    const AccessibilityAdaptersBorrow adapters;
    adapters->clear();
  }
  BridgeFixture(const BridgeFixture&) = delete;
  BridgeFixture& operator=(const BridgeFixture&) = delete;

  std::size_t updates() const { return adapter->journal->updates.size(); }
  const TreeUpdate& last() const { return adapter->journal->updates.back(); }
  void focus(std::optional<Entity> entity) { app.world().resource_mut<InputFocus>().entity = entity; }
};

TEST(AccessibilityBridge, PublishesThePrimaryTreeOnlyWhenActiveAndSomethingIsThere) {
  BridgeFixture fixture;
  fixture.app.update();  // inactive: nothing is built
  EXPECT_EQ(fixture.updates(), 0U);

  fixture.adapter->activate();
  fixture.focus(std::nullopt);  // changed, no nodes: the window node alone
  fixture.app.update();
  ASSERT_EQ(fixture.updates(), 1U);
  EXPECT_EQ(fixture.last().nodes.size(), 1U);
  EXPECT_TRUE(fixture.last().nodes.front().second.children.empty());
  EXPECT_EQ(fixture.last().focus, node_id(fixture.window));
  EXPECT_EQ(fixture.adapter->journal->delivered, 1);

  fixture.app.update();  // unchanged focus, no nodes
  EXPECT_EQ(fixture.updates(), 1U);

  const Entity button = fixture.app.world().spawn(AccessibilityNode{node(Role::Button, "Open", {})}).id();
  fixture.app.update();
  fixture.app.update();  // every frame while a node exists
  EXPECT_EQ(fixture.updates(), 3U);

  const Entity without_node = fixture.app.world().spawn(Window{}).id();
  fixture.focus(without_node);
  fixture.app.update();
  fixture.focus(button);
  fixture.app.world().despawn(button);
  fixture.app.update();  // focus on a despawned entity
  EXPECT_EQ(fixture.updates(), 3U);

  const Entity label = fixture.app.world().spawn(AccessibilityNode{node(Role::Label, "Door", {})}).id();
  fixture.focus(label);
  fixture.app.update();
  ASSERT_EQ(fixture.updates(), 4U);
  EXPECT_EQ(fixture.last().focus, node_id(label));
  EXPECT_EQ(fixture.adapter->journal->delivered, 4);

  // A second primary window stops the updates.
  fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, kelvra_window::window::PrimaryWindow{}));
  fixture.app.update();
  EXPECT_EQ(fixture.updates(), 4U);
}

TEST(AccessibilityBridge, AClosedWindowLosesItsAdapterAndItsQueuedRequests) {
  BridgeFixture fixture;
  fixture.adapter->request_action({Action::Click, 1});
  fixture.app.world().resource_mut<kelvra_ecs::Messages<kelvra_window::event::WindowClosed>>().write(
      kelvra_window::event::WindowClosed{fixture.window});
  fixture.app.update();

  EXPECT_TRUE(fixture.app.world().resource<OsActionRequestHandlers>().handlers.empty());
  EXPECT_EQ(fixture.app.world().resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>().message_count(),
            0U);
  const AccessibilityAdaptersBorrow adapters;
  EXPECT_TRUE(adapters->empty());
  // Borrowing again while borrowed stops the program.
  EXPECT_THROW(AccessibilityAdaptersBorrow{}, platform::base::Panic);
}

}  // namespace kelvra_os_window::accessibility_bridge_test
