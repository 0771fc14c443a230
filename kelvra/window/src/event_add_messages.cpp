// The registration of the window messages as message types of an app.

#include "kelvra_window/event.hpp"

#include <kelvra_app/app.hpp>

namespace kelvra_window::event {

// Makes twenty types known to the app as messages: the single structs, the AppLifecycle enum and
// the WindowEvent that can wrap many of them. Input payloads such as MouseMotion, which
// WindowEvent can also carry, are not added here. A new message needs its own line.
void add_window_messages(kelvra_app::App& app) {
  app.add_message<WindowEvent>();
  app.add_message<WindowResized>();
  app.add_message<WindowCreated>();
  app.add_message<WindowClosing>();
  app.add_message<WindowClosed>();
  app.add_message<WindowCloseRequested>();
  app.add_message<WindowDestroyed>();
  app.add_message<RequestRedraw>();
  app.add_message<CursorMoved>();
  app.add_message<CursorEntered>();
  app.add_message<CursorLeft>();
  app.add_message<Ime>();
  app.add_message<WindowFocused>();
  app.add_message<WindowOccluded>();
  app.add_message<WindowScaleFactorChanged>();
  app.add_message<WindowBackendScaleFactorChanged>();
  app.add_message<FileDragAndDrop>();
  app.add_message<WindowMoved>();
  app.add_message<WindowThemeChanged>();
  app.add_message<AppLifecycle>();
}

}  // namespace kelvra_window::event
