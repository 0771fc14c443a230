#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/accessibility/bridge.hpp"

#include "recording_adapter.hpp"

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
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
// An app whose primary window has a recording adapter and a request queue, as window creation
// leaves them; this thread's adapters are emptied before and after.
struct AdaptedPrimaryWindow {
  App app;
  Entity window;
  RecordingAdapter* adapter = nullptr;
  std::shared_ptr<OsActionRequestHandler> queue;

  AdaptedPrimaryWindow() { clear_adapters(); }
  ~AdaptedPrimaryWindow() { clear_adapters(); }
  AdaptedPrimaryWindow(const AdaptedPrimaryWindow&) = delete;
  AdaptedPrimaryWindow& operator=(const AdaptedPrimaryWindow&) = delete;

  static void clear_adapters() {
    const AccessibilityAdaptersBorrow adapters;
    adapters->clear();
  }
  // Needs `AccessibilityRequested` and `OsActionRequestHandlers` in the world.
  void attach_primary_window() {
    window = app.world().spawn(kelvra_ecs::bundle(Window{}, kelvra_window::window::PrimaryWindow{})).id();
    WindowAdapter made = adapter_for(window, "Ostrel", app.world().resource<AccessibilityRequested>());
    adapter = made.adapter.get();
    queue = made.queue;
    const AccessibilityAdaptersBorrow adapters;
    adapters->emplace(window, std::move(made.adapter));
    app.world().resource_mut<OsActionRequestHandlers>().handlers.emplace(window, queue);
  }
};

struct BridgeFixture : AdaptedPrimaryWindow {
  BridgeFixture() {
    app.init_resource<AccessibilityRequested>();
    app.init_resource<OsActionRequestHandlers>();
    app.init_resource<InputFocus>();
    app.add_message<kelvra_window::event::WindowClosed>();
    app.add_message<kelvra_a11y::ActionRequest>();
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&window_closed>());
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system<&update_accessibility_nodes>());
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system<&poll_receivers>());
    attach_primary_window();
  }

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

// An app with the bridge plugin and what a full app gives it, and one primary window whose
// recording adapter and queue sit where window creation puts them.
struct PluginFixture : AdaptedPrimaryWindow {
  PluginFixture() {
    app.add_message<kelvra_window::event::WindowClosed>();
    app.init_resource<InputFocus>();
    app.add_plugins(kelvra_a11y::AccessibilityPlugin{}, AccessibilityBridgePlugin{});
    attach_primary_window();
  }

  std::vector<ActionRequest> messages() {
    std::vector<ActionRequest> out;
    for (const auto& message :
         app.world().resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>().iter()) {
      out.push_back(message.request);
    }
    return out;
  }
  void close() {
    app.world().resource_mut<kelvra_ecs::Messages<kelvra_window::event::WindowClosed>>().write(
        kelvra_window::event::WindowClosed{window});
  }
};

TEST(AccessibilityBridgePlugin, KeepsQueuesAlreadyThereAndRegistersTheMessage) {
  App app;
  const Entity window = app.world().spawn(Window{}).id();
  auto queue = std::make_shared<OsActionRequestHandler>();
  app.insert_resource(OsActionRequestHandlers{{{window, queue}}});
  app.add_plugins(AccessibilityBridgePlugin{});
  EXPECT_EQ(app.world().resource<OsActionRequestHandlers>().handlers.at(window), queue);
  EXPECT_NE(app.world().get_resource<kelvra_ecs::Messages<kelvra_a11y::ActionRequest>>(), nullptr);
  EXPECT_EQ(AccessibilityBridgePlugin{}.name(), "kelvra_os_window::accessibility::AccessibilityBridgePlugin");
}

TEST(AccessibilityBridgePlugin, RequestsDeliveredBeforePostUpdateBecomeMessagesInThatFrame) {
  PluginFixture fixture;
  // Ordered after the bridge's set, a reader sees the frame's requests already written.
  auto seen_after_set = std::make_shared<std::size_t>(0);
  fixture.app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(
          kelvra_ecs::into_system(
              [seen_after_set](kelvra_ecs::MessageReader<kelvra_a11y::ActionRequest> read) {
                for ([[maybe_unused]] const auto& message : read.read()) ++*seen_after_set;
              }))
          .after(kelvra_a11y::AccessibilitySystems(kelvra_a11y::AccessibilitySystems::Update)));
  const std::vector<ActionRequest> sent = {{Action::Click, 4}, {Action::Focus, 5}, {Action::Blur, 4}};
  for (const ActionRequest& request : sent) fixture.adapter->request_action(request);
  fixture.app.update();
  EXPECT_EQ(fixture.messages(), sent);
  EXPECT_EQ(*seen_after_set, 3U);
  EXPECT_TRUE(fixture.queue->requests.empty());
}

// The position of the system made from F in a built schedule.
template <auto F>
std::optional<std::size_t> position_in(const kelvra_ecs::SystemSchedule& schedule) {
  const kelvra_ecs::TypeId type = kelvra_ecs::type_id<decltype(kelvra_ecs::into_system<F>())>();
  for (std::size_t i = 0; i < schedule.systems.size(); ++i) {
    if (schedule.systems[i].system->type_id() == type) return i;
  }
  return std::nullopt;
}

TEST(AccessibilityBridgePlugin, WindowClosedRunsBeforeBothOtherSystems) {
  PluginFixture fixture;
  fixture.app.update();  // builds the schedules
  const kelvra_ecs::Schedule* post_update =
      fixture.app.world().resource<kelvra_ecs::Schedules>().get(kelvra_app::PostUpdate{}.intern());
  ASSERT_NE(post_update, nullptr);
  const kelvra_ecs::SystemSchedule& built = post_update->executable();
  const auto closed = position_in<&window_closed>(built);
  const auto poll = position_in<&poll_receivers>(built);
  const auto nodes = position_in<&update_accessibility_nodes>(built);
  ASSERT_TRUE(closed && poll && nodes);
  const std::vector<std::size_t>& after_closed = built.system_dependents[*closed];
  EXPECT_NE(std::find(after_closed.begin(), after_closed.end(), *poll), after_closed.end());
  EXPECT_NE(std::find(after_closed.begin(), after_closed.end(), *nodes), after_closed.end());
  // Only the tree update has a run condition of its own.
  EXPECT_EQ(built.system_conditions[*nodes].size(), 1U);
  EXPECT_TRUE(built.system_conditions[*poll].empty());
  EXPECT_TRUE(built.system_conditions[*closed].empty());
}

TEST(AccessibilityBridgePlugin, AWindowClosingWithQueuedRequestsYieldsNone) {
  PluginFixture fixture;
  fixture.adapter->request_action({Action::Click, 4});
  fixture.adapter->request_action({Action::Blur, 4});
  fixture.close();
  fixture.app.update();
  EXPECT_TRUE(fixture.messages().empty());
  EXPECT_TRUE(fixture.app.world().resource<OsActionRequestHandlers>().handlers.empty());
  const AccessibilityAdaptersBorrow adapters;
  EXPECT_TRUE(adapters->empty());
}

TEST(AccessibilityBridgePlugin, TreesAreSentOnlyWhileRequestedAndManaged) {
  PluginFixture fixture;
  fixture.adapter->activate();  // raises the flag
  fixture.app.world().resource_mut<ManageAccessibilityUpdates>().value = false;
  fixture.app.update();
  EXPECT_TRUE(fixture.adapter->journal->updates.empty());
  fixture.app.world().resource_mut<ManageAccessibilityUpdates>().value = true;
  fixture.app.world().resource_mut<InputFocus>().entity = std::nullopt;  // a change to publish
  fixture.app.update();
  ASSERT_EQ(fixture.adapter->journal->updates.size(), 1U);
  EXPECT_EQ(fixture.adapter->journal->updates.front().nodes.size(), 1U);
}

}  // namespace kelvra_os_window::accessibility_bridge_test
