#pragma once

// The picking types of module kelvra_picking, without their reflection.

#include "kelvra_picking/backend.hpp"
#include "kelvra_picking/backend/ray.hpp"
#include "kelvra_picking/events.hpp"
#include "kelvra_picking/hover.hpp"
#include "kelvra_picking/input.hpp"
#include "kelvra_picking/picking.hpp"
#include "kelvra_picking/picking_systems.hpp"
#include "kelvra_picking/pointer.hpp"
