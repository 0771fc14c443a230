// The start-up registration nodes of the asset system's reflected types. The
// handles and ids of an asset type are generic and have none: initialising an
// asset type registers them (reflect/handle_registration.hpp); the shared
// pointer to a strong handle record enters as their dependency.

#include "kelvra_asset/reflect/handle.hpp"
#include "kelvra_asset/reflect/id.hpp"
#include "kelvra_asset/reflect/path.hpp"
#include "kelvra_asset/reflect/render_asset.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_asset::AssetPath);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_asset::AssetIndex);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_asset::UntypedHandle);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_asset::UntypedAssetId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_asset::RenderAssetUsages);
