/*
 * Checks that the window message types reach two places: the reflection start-up list and an app's
 * message queues. The first test walks the linked list of start-up nodes and then fills an empty
 * registry from it, looking each type up by full and by short path. The second adds the window
 * messages to an app twice and compares the component ids in the message registry with an expected
 * sequence. In both, order matters as much as presence.
 */
#include "kelvra_window/event.hpp"
#include "kelvra_window/reflect/event.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvra_window::event::event_registration_test {

namespace kr = kelvra_reflect;
using kelvra_app::App;

TEST(EventRegistration, StartUpNodesInOrder) {
  // The nodes run their constructors in this order; the list holds them newest first.
  const kr::AutomaticReflectRegistrations* order[] = {
      &kr::AUTOMATIC_REGISTRATION<WindowResized>,
      &kr::AUTOMATIC_REGISTRATION<WindowCreated>,
      &kr::AUTOMATIC_REGISTRATION<WindowCloseRequested>,
      &kr::AUTOMATIC_REGISTRATION<WindowClosed>,
      &kr::AUTOMATIC_REGISTRATION<WindowClosing>,
      &kr::AUTOMATIC_REGISTRATION<WindowDestroyed>,
      &kr::AUTOMATIC_REGISTRATION<CursorMoved>,
      &kr::AUTOMATIC_REGISTRATION<CursorEntered>,
      &kr::AUTOMATIC_REGISTRATION<CursorLeft>,
      &kr::AUTOMATIC_REGISTRATION<Ime>,
      &kr::AUTOMATIC_REGISTRATION<WindowFocused>,
      &kr::AUTOMATIC_REGISTRATION<RequestRedraw>,
      &kr::AUTOMATIC_REGISTRATION<WindowOccluded>,
      &kr::AUTOMATIC_REGISTRATION<WindowScaleFactorChanged>,
      &kr::AUTOMATIC_REGISTRATION<WindowBackendScaleFactorChanged>,
      &kr::AUTOMATIC_REGISTRATION<FileDragAndDrop>,
      &kr::AUTOMATIC_REGISTRATION<WindowMoved>,
      &kr::AUTOMATIC_REGISTRATION<WindowThemeChanged>,
      &kr::AUTOMATIC_REGISTRATION<AppLifecycle>,
      &kr::AUTOMATIC_REGISTRATION<WindowEvent>,
  };
  std::vector<std::size_t> seen;
  // Nodes of types outside the array match no entry and are skipped, so other registrations
  // between these do not disturb the result.
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    // Records the array index of a match: with WindowEvent at index 19 and WindowResized at 0, the
    // walk must yield 19, 18, ... 0.
    for (std::size_t i = 0; i < std::size(order); ++i) {
      if (node->value == order[i]) seen.push_back(i);
    }
  }
  std::vector<std::size_t> newest_first;
  // The counter runs from 20 to 1 and pushes one less, because an unsigned index counting down to
  // 0 could never fail a `>= 0` test.
  for (std::size_t i = std::size(order); i > 0; --i) newest_first.push_back(i - 1);
  EXPECT_EQ(seen, newest_first);

  // Starting from an empty registry means that whatever is found below came from the derived
  // registrations.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  derived.register_derived_types();
  for (std::string_view ident : {"WindowResized",
                                 "WindowCreated",
                                 "WindowCloseRequested",
                                 "WindowClosed",
                                 "WindowClosing",
                                 "WindowDestroyed",
                                 "CursorMoved",
                                 "CursorEntered",
                                 "CursorLeft",
                                 "Ime",
                                 "WindowFocused",
                                 "RequestRedraw",
                                 "WindowOccluded",
                                 "WindowScaleFactorChanged",
                                 "WindowBackendScaleFactorChanged",
                                 "FileDragAndDrop",
                                 "WindowMoved",
                                 "WindowThemeChanged",
                                 "AppLifecycle",
                                 "WindowEvent"}) {
    const kr::TypeRegistration* r = derived.get_with_type_path("kelvra_window::event::" + std::string(ident));
    // Stops here on a missing path, since the next line reads through the pointer.
    ASSERT_NE(r, nullptr) << ident;
    EXPECT_EQ(r->len(), 2U) << ident;
    // Both lookups must give the same registration object, so the short name has to be
    // unambiguous.
    EXPECT_EQ(derived.get_with_short_type_path(ident), r) << ident;
  }
  // WindowTheme is absent from the names above and belongs to the `window` module, yet the same
  // call must have registered it.
  EXPECT_NE(derived.get_with_type_path("kelvra_window::window::WindowTheme"), nullptr);
}

template <class T>
kelvra_ecs::ComponentId queue_id(App& app) {
  // The lookup result is dereferenced unchecked, so the queue for T must already have been added
  // to the app.
  return *app.world().components().get_resource_id(kelvra_ecs::type_id<kelvra_ecs::Messages<T>>());
}

template <class... T>
std::vector<kelvra_ecs::ComponentId> queue_ids(App& app) {
  // A braced list evaluates its elements left to right, so the ids come out in the order of the
  // template arguments.
  return {queue_id<T>(app)...};
}

TEST(EventRegistration, AddWindowMessagesRegistersEachQueueOnceInOrder) {
  App app;
  // A type another plugin added first keeps its one entry and its place.
  app.add_message<CursorMoved>();
  add_window_messages(app);
  // The repeated call must add nothing: a second entry for a queue would make `listed` longer than
  // the 20 expected ids.
  add_window_messages(app);
  // CursorMoved leads because it was added by hand first; the other 19 follow in the order
  // add_window_messages gives them.
  const std::vector<kelvra_ecs::ComponentId> expected =
      queue_ids<CursorMoved, WindowEvent, WindowResized, WindowCreated, WindowClosing, WindowClosed,
                WindowCloseRequested, WindowDestroyed, RequestRedraw, CursorEntered, CursorLeft, Ime,
                WindowFocused, WindowOccluded, WindowScaleFactorChanged, WindowBackendScaleFactorChanged,
                FileDragAndDrop, WindowMoved, WindowThemeChanged, AppLifecycle>(app);
  // The app's own messages (such as the exit request) stay where they are.
  std::vector<kelvra_ecs::ComponentId> listed;
  for (const auto& entry : app.world().resource<kelvra_ecs::MessageRegistry>().registered()) {
    // Keeps registry order while dropping foreign ids, so the final comparison covers order and
    // duplicates together.
    if (std::find(expected.begin(), expected.end(), entry.component_id) != expected.end()) {
      listed.push_back(entry.component_id);
    }
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace kelvra_window::event::event_registration_test
