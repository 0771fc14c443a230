#pragma once

// Everything kelvra_asset offers: paths and source ids, asset ids, handles, typed storage, load and
// reader errors, meta records and the asset plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_asset/asset_plugin.hpp"
#include "kelvra_asset/assets.hpp"
#include "kelvra_asset/errors.hpp"
#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/id.hpp"
#include "kelvra_asset/io_errors.hpp"
#include "kelvra_asset/meta.hpp"
#include "kelvra_asset/path.hpp"
#include "kelvra_asset/source_id.hpp"
