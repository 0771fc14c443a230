/*
 * Wraps the panic hook in place with the ECS one, once per process however many apps build the
 * plugin.
 */
#include "kelvra_app/panic_handler.hpp"

#include "kelvra_ecs/error.hpp"
#include "platform/base/panic.hpp"

#include <mutex>

namespace kelvra_app::panic_handler {

void PanicHandlerPlugin::build(App&) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    platform::base::set_panic_hook(kelvra_ecs::kelvra_error_panic_hook(platform::base::take_panic_hook()));
  });
}

}  // namespace kelvra_app::panic_handler
