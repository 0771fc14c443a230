#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ostrel_client_walk {

namespace {
Display* as_display(void* display) { return static_cast<Display*>(display); }
}  // namespace

XWindows::XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XWindows::~XWindows() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

bool XWindows::connected() const { return display_ != nullptr; }

std::optional<unsigned long> XWindows::find_titled(const std::string& prefix) {
  Display* display = as_display(display_);
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::optional<unsigned long> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count && !found; ++i)
    if (title_of(children[i]).starts_with(prefix)) found = children[i];
  if (children != nullptr) XFree(children);
  return found;
}

std::string XWindows::title_of(unsigned long window) {
  Display* display = as_display(display_);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                         &data) == Success &&
      data != nullptr && format == 8)
    title.assign(reinterpret_cast<const char*>(data), items);
  if (data != nullptr) XFree(data);
  return title;
}

bool XWindows::mapped(unsigned long window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(as_display(display_), window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

void XWindows::focus(unsigned long window) {
  Display* display = as_display(display_);
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
}

void XWindows::request_close(unsigned long window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace ostrel_client_walk
