#pragma once

// Reflection of `WakeUp` ("kelvra_os_window::WakeUp", short path and ident "WakeUp"): a struct
// without fields. It is built from any struct and applies any struct (there is nothing to copy);
// it is equal by reflection to any struct without fields and to no other value, has no hash, and
// its debug text is "WakeUp". Registration: the pointer views, the conversion and the default. It
// has a start-up node.

#include "kelvra_os_window/wake_up.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_os_window {

KELVRA_REFLECT_STRUCT(WakeUp, KELVRA_NAMED_PATH("kelvra_os_window", "WakeUp"),
                      Traits::Default | Traits::Clone | Traits::Debug)

}  // namespace kelvra_os_window
