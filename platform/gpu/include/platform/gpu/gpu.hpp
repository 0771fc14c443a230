#pragma once

// The GPU layer in one include: records, formats, descriptors and objects.

#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"
