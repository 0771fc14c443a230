#pragma once

// The pipelines of prepass and shadow-caster draws, module kelvra_pbr::prepass:
// `PrepassPipelineSpecializer` builds the descriptor of one material, one view-and-mesh key and one
// mesh vertex layout from the shared `PrepassPipeline`, then lets the material adjust it;
// `PrepassMeshPipelines` caches the queued pipelines so that each distinct descriptor is compiled
// once.
//
// Bind groups: 0 the prepass view group (with binding 2, the previous view, for a motion-vector
// prepass only), 1 the empty group, 2 the mesh group of the mesh's skinning and morphing, 3 the
// material's group. Depth is Depth32Float, written and compared greater-or-equal (reversed depth).
// A key that asks for no colour target, no depth-clip emulation and no material discard shader has
// no fragment stage.

#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"

#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>

#include <platform/base/expected.hpp>

#include <memory>

namespace kelvra_pbr::prepass {

struct PrepassPipelineSpecializer {
  using Key = material::ErasedMaterialPipelineKey;

  // A copy of the render-world resource: its layouts and shader handle are shared objects.
  PrepassPipeline pipeline;
  std::shared_ptr<const material::MaterialProperties> properties;

  // The descriptor for `key` over a mesh of `layout`; the mesh layout's missing-attribute error or
  // the material hook's error otherwise. A material without a bind group layout stops the program.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::RenderPipelineDescriptor,
                                         kelvra_render::render_resource::SpecializedMeshPipelineError>
  specialize(const Key& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const;
};

// Render-world resource: the prepass pipelines queued so far, by mesh layout and key.
using PrepassMeshPipelines = kelvra_render::render_resource::SpecializedMeshPipelines<PrepassPipelineSpecializer>;

}  // namespace kelvra_pbr::prepass
