#include "kelvra_os_window/wake_up.hpp"

#include <kelvra_reflect/debug.hpp>

namespace kelvra_os_window {

platform::base::Expected<void, kelvra_reflect::FmtError> WakeUp::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("WakeUp");
}

}  // namespace kelvra_os_window
