#pragma once

// The GPU buffer layout writer with the layouts of the vector-math types.

#include "platform/buffer_layout/shader_type.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"
