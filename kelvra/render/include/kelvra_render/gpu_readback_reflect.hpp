#pragma once

// Reflection of the readback event: `ReadbackComplete` is the struct
// "kelvra_render::gpu_readback::ReadbackComplete" (short path and ident "ReadbackComplete") of
// `entity` (an `Entity`) and `data` (the byte list "std::Vec<u8>"). Equality, debug text, clones
// and application go field by field; built from a struct value only when both fields are there and
// convert; no default, no hash. Registration: the pointer views and conversion; registering it
// registers `Entity` and the byte list. A start-up node registers it.

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_render/gpu_readback.hpp"

namespace kelvra_render::gpu_readback {

KELVRA_REFLECT_STRUCT(ReadbackComplete, KELVRA_NAMED_PATH("kelvra_render::gpu_readback", "ReadbackComplete"),
                      Traits::Clone, field("entity", &ReadbackComplete::entity),
                      field("data", &ReadbackComplete::data))

namespace gpu_readback_reflect {
extern const kelvra_reflect::ReflectTable READBACK_COMPLETE_TABLE;
}  // namespace gpu_readback_reflect

}  // namespace kelvra_render::gpu_readback

KELVRA_REFLECT_LINK(kelvra_render::gpu_readback::ReadbackComplete,
                    kelvra_render::gpu_readback::gpu_readback_reflect::READBACK_COMPLETE_TABLE)
