#pragma once

// Morph weights on the GPU, module kelvra_pbr::render::morph.
//
// Every frame `extract_morphs` gathers the weights of every visible morphed entity into one uniform
// buffer, one 256-byte block (64 floats, zero-padded) per entity, and remembers each entity's block
// offset; last frame's buffer and offsets are kept for motion vectors. `prepare_morphs` uploads the
// current weights. `no_automatic_morph_batching` keeps morphed entities out of automatic batching,
// since every morphed draw binds its own weight window and target texture.

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_render/batching/no_automatic_batching.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/buffer_vec.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace kelvra_pbr::render::morph {

// At most this many weights of an entity are used.
inline constexpr std::size_t MAX_MORPH_WEIGHTS = 64;
// Every entity's block starts at a multiple of this many bytes of the weight buffer.
inline constexpr std::size_t MORPH_BLOCK_BYTES = 256;

// The byte offset of an entity's block in the weight buffer.
struct MorphIndex {
  std::uint32_t byte_offset = 0;
  friend constexpr bool operator==(MorphIndex, MorphIndex) = default;
};

// This frame's weights and the frame before's, each with its own GPU buffer: they swap roles every
// frame, so the previous buffer still holds what was uploaded then.
struct MorphUniforms {
  kelvra_render::render_resource::RawBufferVec<float> current_weights{platform::gpu::BufferUsages::UNIFORM};
  kelvra_render::render_resource::RawBufferVec<float> previous_weights{platform::gpu::BufferUsages::UNIFORM};
};

// The block of each visible morphed entity this frame and the frame before.
struct MorphIndices {
  kelvra_render::sync_world::MainEntityHashMap<MorphIndex> current_offsets;
  kelvra_render::sync_world::MainEntityHashMap<MorphIndex> previous_offsets;
};

using MorphedEntitiesQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&, const kelvra_mesh::MeshMorphWeights&>>;

// Swaps current and previous, then appends, for every visible entity, its first 64 weights padded
// with zeros to a whole number of blocks, and records the block's byte offset. An entity without
// weights gets one block of zeros of its own, so that its 256-byte window stays inside the data.
void extract_morphs(kelvra_ecs::ResMut<MorphIndices> indices, kelvra_ecs::ResMut<MorphUniforms> uniforms,
                    kelvra_render::Extract<MorphedEntitiesQuery> query);

// Uploads the current weights, when there are any, growing the buffer to exactly their count when
// it is too small.
void prepare_morphs(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                    kelvra_ecs::ResMut<MorphUniforms> uniforms);

using UnbatchedMorphsQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<kelvra_mesh::MeshMorphWeights>,
                                                     kelvra_ecs::Without<kelvra_render::batching::NoAutomaticBatching>>>;

// Marks every morphed entity `NoAutomaticBatching`; an entity gone when the command applies is left.
void no_automatic_morph_batching(kelvra_ecs::Commands commands, UnbatchedMorphsQuery morphed);

}  // namespace kelvra_pbr::render::morph
