// The window's defaults that are not plain initialisers, its computed query, and the correction of
// inconsistent size limits.

#include "kelvra_window/window/window.hpp"

#include <kelvra_ecs/component/component.hpp>

#include <platform/base/utf8.hpp>
#include <platform/log/log.hpp>

#include <cmath>
#include <string_view>
#include <system_error>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_window::window {

namespace {

constexpr std::string_view WINDOW_TARGET = "kelvra_window::window";

// The text of `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  // The reserve is only a first guess: U+FFFD takes three bytes, so replacing a single bad byte
  // makes the text longer than its source.
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const platform::base::Utf8Sequence sequence = platform::base::read_utf8_sequence(bytes, i);
    if (sequence.whole) {
      out.append(bytes.substr(i, sequence.taken));
    } else {
      platform::base::append_utf8(out, U'\uFFFD');
    }
    // Both branches advance by the bytes the reader took, so one ill-formed sequence yields one
    // replacement character and reading resumes right after it.
    i += sequence.taken;
  }
  return out;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // This link is the Linux way to find the running program. The error_code overload reports
  // failure without throwing, so a system without it just yields nullopt and the title falls back
  // to "App".
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

// Takes the file name without its last extension: "/opt/demo/game.bin" gives "game". A missing
// path, or one that names no file, gives "App".
std::string default_window_title_for(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return "App";
  const std::filesystem::path name = executable->filename();
  // "", "." and ".." name no file, so they have no stem.
  if (name.empty() || name == "." || name == "..") return "App";
  const std::string stem = name.stem().string();
  if (stem.empty()) return "App";
  return utf8_lossy(stem);
}

const std::string& DefaultWindowTitle::get() const {
  // The link is read on the first call only; later calls return the same string. The
  // function-local static makes that first call thread-safe, and NeverDestroyed keeps the
  // reference usable during program exit.
  static const platform::base::NeverDestroyed<std::string> title(default_window_title_for(executable_path()));
  return title.get();
}

// Returns a corrected copy and leaves this object unchanged. Minimums are raised to at least 1
// first, since the maximums are then compared with the corrected values: a minimum of 0.5 with a
// maximum of 0.75 becomes 1 and 1, with a warning.
WindowResizeConstraints WindowResizeConstraints::check_constraints() const {
  // NaN fails `>=`, so a NaN minimum becomes 1.
  const float new_min_width = min_width >= 1.0F ? min_width : 1.0F;
  const float new_min_height = min_height >= 1.0F ? min_height : 1.0F;
  float new_max_width = max_width;
  if (max_width < new_min_width) {
    platform::log::warn(WINDOW_TARGET, "The given maximum width {} is smaller than the minimum width {}",
                        max_width, new_min_width);
    new_max_width = new_min_width;
  }
  float new_max_height = max_height;
  if (max_height < new_min_height) {
    platform::log::warn(WINDOW_TARGET, "The given maximum height {} is smaller than the minimum height {}",
                        max_height, new_min_height);
    new_max_height = new_min_height;
  }
  return WindowResizeConstraints{new_min_width, new_min_height, new_max_width, new_max_height};
}

// Answers only for a cursor inside the window. The range is half-open: at a physical width of 800,
// x = 799 is returned and x = 800 gives nullopt, as does any negative coordinate.
std::optional<vecmath::Vec2> Window::physical_cursor_position() const noexcept {
  if (!internal.physical_cursor_position) return std::nullopt;
  const vecmath::DVec2 position = *internal.physical_cursor_position;
  const auto width = static_cast<double>(resolution.physical_width);
  const auto height = static_cast<double>(resolution.physical_height);
  // Written so that a NaN coordinate fails.
  if (!(position.x >= 0.0 && position.y >= 0.0 && position.x < width && position.y < height)) {
    return std::nullopt;
  }
  return vecmath::Vec2{static_cast<float>(position.x), static_cast<float>(position.y)};
}

void Window::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  // Supplies default cursor options to an entity that gets a Window without having any; options
  // given with the Window or already present are kept.
  registrar.require<CursorOptions>([] { return CursorOptions{}; });
}

}  // namespace kelvra_window::window
