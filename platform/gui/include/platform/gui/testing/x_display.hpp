#pragma once

#include "platform/base/expected.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Test support for programs that open windows: a private X server, what its screen shows, and the
// programs started on it.
namespace platform::gui::testing {

// A private X server (Xvfb, 1280 × 800, 24-bit, no TCP, no reset between clients) on the first free display
// number from 90 upward. The destructor stops it and reaps it.
class VirtualDisplay {
 public:
  // Whether the X server program can be found on PATH; tests skip with a clear reason when not.
  static bool is_installed();
  // Starts a server and waits (at most 10 s) until its socket answers.
  static platform::base::Expected<VirtualDisplay, std::string> start();

  VirtualDisplay(VirtualDisplay&& other) noexcept;
  VirtualDisplay& operator=(VirtualDisplay&& other) noexcept;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  // The display name, ":N".
  const std::string& name() const { return name_; }

 private:
  VirtualDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  void stop();

  pid_t pid_ = -1;
  std::string name_;
};

struct Rgb {
  std::uint8_t r, g, b;
};

// A rectangle of pixels; width or height may reach past the image, which clips it.
struct Region {
  int x = 0, y = 0, width = 1 << 30, height = 1 << 30;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel

  Rgb rgb_at(int x, int y) const {
    const auto at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// The root window's pixels; an empty screenshot (0 × 0) when the display cannot be opened.
Screenshot capture(const std::string& display);

bool write_png(const Screenshot& shot, const std::filesystem::path& file);

// The pixels of `region` whose every channel lies within `tolerance` of `colour`.
std::size_t count_pixels_near(const Screenshot& shot, Rgb colour, int tolerance, Region region = {});

// Records the top-level windows mapped on a display from its construction on, whoever maps them.
class MapWatcher {
 public:
  explicit MapWatcher(const std::string& display);
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;
  ~MapWatcher();

  bool connected() const { return connection_ != nullptr; }
  // How many map notifications arrived so far.
  int maps_seen();

 private:
  void* connection_ = nullptr;
  int maps_ = 0;
};

// The variables a program needs to open a window on `display` from a test: the X11 video driver and
// the GL software rasteriser. In sanitizer builds also the leak suppressions for the GL, SDL and X
// libraries, and the rasteriser loaded from the start so that its allocations keep a module name
// after the GL teardown unloads it. Values already in the environment are extended, not replaced.
std::map<std::string, std::string> window_environment(const std::string& display);

// A program started with added environment variables, its standard output and error going to files.
class ChildProcess {
 public:
  static platform::base::Expected<ChildProcess, std::string> spawn(
      const std::filesystem::path& program, const std::vector<std::string>& arguments,
      const std::map<std::string, std::string>& environment);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();  // kills a child that is still running and removes the output files

  pid_t pid() const { return pid_; }
  // Polls for the exit for at most `seconds`; the exit code, or 128 + the signal number.
  std::optional<int> wait_for(double seconds);
  // Whether the child has ended; reaps it when it has.
  bool has_exited();
  void send_signal(int signal);
  std::string standard_output() const;
  std::string standard_error() const;

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

}  // namespace platform::gui::testing
