#pragma once

// The window messages, the `WindowEvent` union and the registration of all twenty as message types
// of an app. Reflection: kelvra_window/reflect/event.hpp.

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/event/window_event.hpp"

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_window::event {

// Registers the twenty window messages as message types of the app, each with its own queue, in
// this order: WindowEvent, WindowResized, WindowCreated, WindowClosing, WindowClosed,
// WindowCloseRequested, WindowDestroyed, RequestRedraw, CursorMoved, CursorEntered, CursorLeft, Ime,
// WindowFocused, WindowOccluded, WindowScaleFactorChanged, WindowBackendScaleFactorChanged,
// FileDragAndDrop, WindowMoved, WindowThemeChanged, AppLifecycle. A type the app already has keeps
// its one queue and its place in the message registry.
void add_window_messages(kelvra_app::App& app);

}  // namespace kelvra_window::event
