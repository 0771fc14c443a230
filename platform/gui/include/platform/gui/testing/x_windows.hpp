#pragma once

// What a test does on its X display that a window manager or a user would do: find a top-level
// window by its title, read the title, give it the keyboard focus, ask it to close, and click into
// it. Kept apart from other headers, which Xlib's macros would clash with.

#include <optional>
#include <string>
#include <utility>

namespace platform::gui::testing {

class XWindows {
 public:
  explicit XWindows(const std::string& display);
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;
  ~XWindows();

  [[nodiscard]] bool connected() const;
  // The first top-level window whose UTF-8 title (`_NET_WM_NAME`) starts with `prefix`.
  [[nodiscard]] std::optional<unsigned long> find_titled(const std::string& prefix);
  [[nodiscard]] std::string title_of(unsigned long window);
  // Whether the window is mapped.
  [[nodiscard]] bool mapped(unsigned long window);
  // Gives `window` the keyboard focus, as a window manager would on a click.
  void focus(unsigned long window);
  // WM_PROTOCOLS with WM_DELETE_WINDOW, what a user's close sends.
  void request_close(unsigned long window);
  // Where the window's (x, y) lies on the screen.
  [[nodiscard]] std::pair<int, int> on_screen(unsigned long window, int x, int y);
  // A left click at (x, y) of the screen, through the X server's test extension as device input:
  // a toolkit that reads the pointer from the server's pointer state sees it, which it would not
  // for events sent to a window. False when the server has no test extension.
  bool click(int x, int y);

 private:
  void* display_;
  int test_extension_ = -1;
};

}  // namespace platform::gui::testing
