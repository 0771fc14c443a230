// The start-up registration node of the storage-buffer asset. Its handle is generic and has none:
// registering the asset type registers it.

#include "kelvra_render/storage_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::storage::ShaderStorageBuffer);
