#pragma once

// Reflection of the storage-buffer asset: `ShaderStorageBuffer` is the opaque value
// "kelvra_render::storage::ShaderStorageBuffer" (short path and ident "ShaderStorageBuffer"),
// reflected whole.
//
// - Only a concrete `ShaderStorageBuffer` is taken in: `try_apply` and `set` take a copy of one
//   (anything else is `MismatchedTypes` to its path, or is handed back, and the value is unchanged)
//   and `from_reflect` copies one (none for anything else, a dynamic value included).
// - Clones and `to_dynamic` copy; equality is undetermined and there is no hash; the debug text is
//   the value's own debug form.
// - Registration: the pointer views, conversion and the default; no dependencies. A start-up node
//   registers it; the storage plugin adds `ReflectAsset`.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_render/storage.hpp"

namespace kelvra_render::storage {

KELVRA_REFLECT_OPAQUE(ShaderStorageBuffer, KELVRA_NAMED_PATH("kelvra_render::storage", "ShaderStorageBuffer"),
                      Traits::Default | Traits::Clone)

namespace storage_reflect {
extern const kelvra_reflect::ReflectTable SHADER_STORAGE_BUFFER_TABLE;
}  // namespace storage_reflect

}  // namespace kelvra_render::storage

KELVRA_REFLECT_LINK(kelvra_render::storage::ShaderStorageBuffer,
                    kelvra_render::storage::storage_reflect::SHADER_STORAGE_BUFFER_TABLE)
