#pragma once

// Everything kelvra_asset offers: the asset plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_asset/asset_plugin.hpp"
