#pragma once

// `WakeUp`, the user event of the OS event loop: it carries no data, and its arrival wakes the
// loop. Any thread may send one; the runner then writes a `WakeUp` message into the world and
// requests a frame. Reflection: kelvra_os_window/reflect/wake_up.hpp.

#include <platform/base/expected.hpp>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_os_window {

struct WakeUp {
  friend constexpr bool operator==(const WakeUp&, const WakeUp&) { return true; }

  // "WakeUp".
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_os_window
