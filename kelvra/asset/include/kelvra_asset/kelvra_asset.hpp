#pragma once

// Everything kelvra_asset offers: paths and source ids, asset ids, handles, typed storage, load and
// reader errors, meta records, the reader and writer interfaces, sources, the file and in-memory readers,
// embedded assets, loaders and the load context, the asset server with its bookkeeping and
// loader registry, the registration of asset types with an app and the asset plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_asset/asset_app.hpp"
#include "kelvra_asset/asset_changed.hpp"
#include "kelvra_asset/asset_events.hpp"
#include "kelvra_asset/asset_plugin.hpp"
#include "kelvra_asset/assets.hpp"
#include "kelvra_asset/errors.hpp"
#include "kelvra_asset/event.hpp"
#include "kelvra_asset/folder.hpp"
#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/id.hpp"
#include "kelvra_asset/io/embedded.hpp"
#include "kelvra_asset/io/file.hpp"
#include "kelvra_asset/io/memory.hpp"
#include "kelvra_asset/io/reader.hpp"
#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/io/watcher.hpp"
#include "kelvra_asset/io/writer.hpp"
#include "kelvra_asset/io_errors.hpp"
#include "kelvra_asset/loader.hpp"
#include "kelvra_asset/meta.hpp"
#include "kelvra_asset/path.hpp"
#include "kelvra_asset/server.hpp"
#include "kelvra_asset/server/info.hpp"
#include "kelvra_asset/server/loaders.hpp"
#include "kelvra_asset/source_id.hpp"
