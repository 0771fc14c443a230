/*
 * Packs the morph weights of visible entities into one array each frame and uploads it.
 * extract_morphs fills the array and records a byte offset per entity, then prepare_morphs writes
 * it to the GPU, so extraction has to run first. Current and previous weights and offsets swap
 * together, which keeps last frame's offsets matched to last frame's weights.
 */
#include "kelvra_pbr/render/morph.hpp"

#include <algorithm>
#include <utility>

namespace kelvra_pbr::render::morph {

namespace {
constexpr std::size_t BLOCK_VALUES = MORPH_BLOCK_BYTES / sizeof(float);
}  // namespace

void extract_morphs(kelvra_ecs::ResMut<MorphIndices> indices_res, kelvra_ecs::ResMut<MorphUniforms> uniforms_res,
                    kelvra_render::Extract<MorphedEntitiesQuery> query) {
  MorphIndices& indices = *indices_res;
  MorphUniforms& uniforms = *uniforms_res;
  std::swap(indices.current_offsets, indices.previous_offsets);
  std::swap(uniforms.current_weights, uniforms.previous_weights);
  indices.current_offsets.clear();
  uniforms.current_weights.clear();

  std::vector<float>& values = uniforms.current_weights.values_mut();
  query->for_each([&](kelvra_ecs::Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
                      const kelvra_mesh::MeshMorphWeights& weights) {
    if (!visibility.get()) return;
    const std::size_t start = values.size();
    const std::size_t used = std::min(weights.weights.size(), MAX_MORPH_WEIGHTS);
    values.insert(values.end(), weights.weights.begin(), weights.weights.begin() + static_cast<std::ptrdiff_t>(used));
    // Whole blocks, and one of zeros for an entity without weights.
    const std::size_t blocks = std::max<std::size_t>((used + BLOCK_VALUES - 1) / BLOCK_VALUES, 1);
    // Padding to whole blocks lets the next entity start on a block boundary. If a block held 64
    // values, 70 weights would take (70 + 63) / 64 = 2 blocks, or 128 values, 58 of them zero.
    values.resize(start + blocks * BLOCK_VALUES, 0.0F);
    indices.current_offsets.insert_or_assign(kelvra_render::MainEntity{entity},
                                             MorphIndex{static_cast<std::uint32_t>(start * sizeof(float))});
  });
}

void prepare_morphs(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                    kelvra_ecs::ResMut<MorphUniforms> uniforms) {
  if (uniforms.get().current_weights.is_empty()) return;
  // Only the current weights are uploaded; the previous ones were written while they were current.
  uniforms->current_weights.write_buffer(device.get(), queue.get());
}

void no_automatic_morph_batching(kelvra_ecs::Commands commands, UnbatchedMorphsQuery morphed) {
  morphed.for_each([&](kelvra_ecs::Entity entity) {
    commands.entity(entity).try_insert(kelvra_render::batching::NoAutomaticBatching{});
  });
}

}  // namespace kelvra_pbr::render::morph
