#pragma once

// The three components that place entities in space.
#include "kelvra_transform/global_transform.hpp"
#include "kelvra_transform/transform.hpp"
