#pragma once

// Caches in front of the pipeline cache, one render-world resource per specializer type: a
// specializer turns a small key (flags, formats, sample counts) into a full pipeline descriptor,
// and its cache queues each distinct key once and answers the same id for it from then on.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <kelvra_ecs/type_name.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/render_resource/pipeline_descriptor.hpp"

namespace kelvra_render::render_resource {

// Why a mesh pipeline could not be specialized: the mesh lacks an attribute the specializer needs.
struct SpecializedMeshPipelineError {
  kelvra_mesh::MissingVertexAttributeError error;

  // The missing-attribute text, naming the attribute and the specializer.
  [[nodiscard]] std::string to_string() const { return error.to_string(); }
  friend bool operator==(const SpecializedMeshPipelineError&, const SpecializedMeshPipelineError&) = default;
};

// A specializer: a `Key` type (comparable, hashable by the engine's fixed hash) and `specialize`.
template <class S>
concept SpecializedRenderPipeline = requires(const S& specializer, const typename S::Key& key) {
  { specializer.specialize(key) } -> std::same_as<RenderPipelineDescriptor>;
};
template <class S>
concept SpecializedComputePipeline = requires(const S& specializer, const typename S::Key& key) {
  { specializer.specialize(key) } -> std::same_as<ComputePipelineDescriptor>;
};
template <class S>
concept SpecializedMeshPipeline =
    requires(const S& specializer, const typename S::Key& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) {
      {
        specializer.specialize(key, layout)
        } -> std::same_as<platform::base::Expected<RenderPipelineDescriptor, SpecializedMeshPipelineError>>;
    };

template <SpecializedRenderPipeline S>
class SpecializedRenderPipelines {
 public:
  CachedRenderPipelineId specialize(const PipelineCache& cache, const S& specializer, const typename S::Key& key) {
    if (auto found = ids_.find(key); found != ids_.end()) return found->second;
    const CachedRenderPipelineId id = cache.queue_render_pipeline(specializer.specialize(key));
    ids_.emplace(key, id);
    return id;
  }

 private:
  platform::base::HashMap<typename S::Key, CachedRenderPipelineId> ids_;
};

template <SpecializedComputePipeline S>
class SpecializedComputePipelines {
 public:
  CachedComputePipelineId specialize(const PipelineCache& cache, const S& specializer, const typename S::Key& key) {
    if (auto found = ids_.find(key); found != ids_.end()) return found->second;
    const CachedComputePipelineId id = cache.queue_compute_pipeline(specializer.specialize(key));
    ids_.emplace(key, id);
    return id;
  }

 private:
  platform::base::HashMap<typename S::Key, CachedComputePipelineId> ids_;
};

namespace pipeline_specializer_detail {

// A final vertex buffer layout as a map key.
struct VertexLayoutKey {
  platform::gpu::VertexBufferLayout layout;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return kelvra_mesh::vertex_buffer_layout_hash(layout); }
  friend bool operator==(const VertexLayoutKey&, const VertexLayoutKey&) = default;
};

}  // namespace pipeline_specializer_detail

// Mesh pipelines, by mesh layout and key. Meshes whose layouts give the same final vertex buffer
// layout share one pipeline per key: the specializer is still called once per new mesh layout (to
// learn its final layout), and a descriptor that matches a pipeline already queued is dropped.
template <SpecializedMeshPipeline S>
class SpecializedMeshPipelines {
 public:
  platform::base::Expected<CachedRenderPipelineId, SpecializedMeshPipelineError> specialize(
      const PipelineCache& cache, const S& specializer, const typename S::Key& key,
      const kelvra_mesh::MeshVertexBufferLayoutRef& layout) {
    MeshKey mesh_key{layout, key};
    if (auto found = by_mesh_layout_.find(mesh_key); found != by_mesh_layout_.end()) return found->second;
    auto descriptor = specializer.specialize(key, layout);
    if (!descriptor) {
      SpecializedMeshPipelineError error = std::move(descriptor).error();
      error.error.pipeline_type = kelvra_ecs::full_type_name<S>();
      return platform::base::Unexpected(std::move(error));
    }
    auto& by_key = by_vertex_layout_[pipeline_specializer_detail::VertexLayoutKey{descriptor->vertex.buffers.at(0)}];
    CachedRenderPipelineId id;
    if (auto found = by_key.find(key); found != by_key.end()) {
      id = found->second;
    } else {
      id = cache.queue_render_pipeline(std::move(*descriptor));
      by_key.emplace(key, id);
    }
    by_mesh_layout_.emplace(std::move(mesh_key), id);
    return id;
  }

 private:
  struct MeshKey {
    kelvra_mesh::MeshVertexBufferLayoutRef layout;
    typename S::Key key;
    [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
      return platform::base::hash_combine(layout.fixed_hash(), platform::base::FixedHash<typename S::Key>{}(key));
    }
    friend bool operator==(const MeshKey&, const MeshKey&) = default;
  };

  platform::base::HashMap<MeshKey, CachedRenderPipelineId> by_mesh_layout_;
  platform::base::HashMap<pipeline_specializer_detail::VertexLayoutKey,
                          platform::base::HashMap<typename S::Key, CachedRenderPipelineId>>
      by_vertex_layout_;
};

}  // namespace kelvra_render::render_resource
