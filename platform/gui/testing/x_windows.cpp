/*
 * Finds the windows of other programs by title and drives them with focus, close requests and
 * synthetic clicks, all over one X connection. Callers check connected() first, since the window
 * methods pass the connection to Xlib untested. A usual path runs from find_titled to a window id,
 * through on_screen to root coordinates, and on to click, which needs the server's test extension.
 */
#include "platform/gui/testing/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>

namespace platform::gui::testing {

namespace {
Display* as_display(void* display) { return static_cast<Display*>(display); }

// Windows of other processes come and go between the listing and the questions about them: a
// question about a window that has gone fails, where Xlib's own handler would end the program.
int ignore_error(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }
}  // namespace

XWindows::XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // The handler is global to the process, so it also silences errors on other Xlib connections.
  XSetErrorHandler(&ignore_error);
  int first_event = 0, first_error = 0;
  // Keeps the opcode the server assigned to the extension, which fake_input needs; -1 tells click
  // that there is none.
  if (display_ != nullptr && XQueryExtension(as_display(display_), XTestExtensionName, &test_extension_,
                                             &first_event, &first_error) == 0)
    test_extension_ = -1;
}

XWindows::~XWindows() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

bool XWindows::connected() const { return display_ != nullptr; }

// Looks only at direct children of the root, from the bottom of the stack up, and returns the
// first match. Windows that a window manager has put inside frames aren't seen.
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
  // The length counts 32-bit units, so up to 4096 bytes are read. With format 8, items is the byte
  // count; a window without the property gives an empty title.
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
  // IsViewable requires the ancestors to be mapped too, not just the window itself.
  return XGetWindowAttributes(as_display(display_), window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

void XWindows::focus(unsigned long window) {
  Display* display = as_display(display_);
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
}

// Asks as a window manager would when its close button is pressed; the program decides what to do,
// and this doesn't wait for it.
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

std::pair<int, int> XWindows::on_screen(unsigned long window, int x, int y) {
  Display* display = as_display(display_);
  ::Window child = 0;
  int root_x = 0, root_y = 0;
  // A window whose origin is at (100, 50) turns (5, 7) into (105, 57).
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  return {root_x, root_y};
}

namespace {

// One FakeInput request of the test extension (its client library is not needed for three requests).
void fake_input(Display* dpy, int extension, int type, int detail, int x, int y) {
  LockDisplay(dpy);  // the request macros name the connection `dpy`
  xXTestFakeInputReq* request = nullptr;
  GetReq(XTestFakeInput, request);
  request->reqType = static_cast<CARD8>(extension);
  request->xtReqType = X_XTestFakeInput;
  request->type = static_cast<BYTE>(type);
  request->detail = static_cast<BYTE>(detail);
  request->time = CurrentTime;
  // Only a motion needs a root window, to say which screen its coordinates belong to.
  request->root = type == MotionNotify ? DefaultRootWindow(dpy) : 0;
  request->rootX = static_cast<INT16>(x);
  request->rootY = static_cast<INT16>(y);
  request->deviceid = 0;
  UnlockDisplay(dpy);
  SyncHandle();
  // Returns after the server has processed the request, so successive events take effect in order.
  XSync(dpy, False);
}

}  // namespace

bool XWindows::click(int x, int y) {
  if (test_extension_ < 0) return false;
  Display* display = as_display(display_);
  // The pointer moves first because the button events carry no position and act where it stands.
  fake_input(display, test_extension_, MotionNotify, 0, x, y);
  fake_input(display, test_extension_, ButtonPress, Button1, 0, 0);
  fake_input(display, test_extension_, ButtonRelease, Button1, 0, 0);
  return true;
}

}  // namespace platform::gui::testing
