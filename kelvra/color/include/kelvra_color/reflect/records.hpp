#pragma once

// The reflection declarations of all ten color records.

#include "kelvra_color/reflect/hsla.hpp"
#include "kelvra_color/reflect/hsva.hpp"
#include "kelvra_color/reflect/hwba.hpp"
#include "kelvra_color/reflect/laba.hpp"
#include "kelvra_color/reflect/lcha.hpp"
#include "kelvra_color/reflect/linear_rgba.hpp"
#include "kelvra_color/reflect/oklaba.hpp"
#include "kelvra_color/reflect/oklcha.hpp"
#include "kelvra_color/reflect/srgba.hpp"
#include "kelvra_color/reflect/xyza.hpp"
