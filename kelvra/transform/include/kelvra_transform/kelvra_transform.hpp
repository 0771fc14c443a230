#pragma once

// Everything kelvra_transform offers: transform components, their reflection, their propagation systems and
// the transform plugins. One include for a program that uses the module; the module's own sources and other
// modules include the single headers they need.

#include "kelvra_transform/components.hpp"
#include "kelvra_transform/global_transform.hpp"
#include "kelvra_transform/plugins.hpp"
#include "kelvra_transform/systems.hpp"
#include "kelvra_transform/transform.hpp"
#include "kelvra_transform/transform_reflect.hpp"
