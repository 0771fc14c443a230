#pragma once

// Everything kelvra_animation offers: the animation plugin. One include for a program that uses the module;
// the module's own sources and other modules include the single headers they need.

#include "kelvra_animation/animation_plugin.hpp"
