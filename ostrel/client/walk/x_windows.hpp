#pragma once

// What the walk program does on its X display that a window manager would do: find a top-level
// window by its title, read the title, give it the keyboard focus, and ask it to close. Kept apart
// from the engine's headers, which Xlib's macros would clash with.

#include <memory>
#include <optional>
#include <string>

namespace ostrel_client_walk {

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

 private:
  void* display_;
};

}  // namespace ostrel_client_walk
