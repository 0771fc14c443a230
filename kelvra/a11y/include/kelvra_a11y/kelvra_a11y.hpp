#pragma once

// Everything kelvra_a11y offers: the accessibility types, the tree adapter's vocabulary and the
// accessibility plugin. One include for a program that uses the module; the module's own sources and
// other modules include the single headers they need.

#include "kelvra_a11y/accessibility.hpp"
#include "kelvra_a11y/accessibility_plugin.hpp"
#include "kelvra_a11y/adapter_types.hpp"
