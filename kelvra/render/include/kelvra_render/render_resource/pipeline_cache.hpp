#pragma once

// The render world's pipeline cache: render features queue pipeline descriptors and get a stable
// id at once; `process_queue` (once a frame, on the render thread) composes their shaders through
// the shader cache and makes the GPU pipelines; draw code asks for the pipeline behind an id and
// skips its work while it is not ready. Shader assets that change in the main world reach the
// cache through `extract_shaders`, and every pipeline built on a changed shader is made again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_cache.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_resource/pipeline.hpp"
#include "kelvra_render/render_resource/pipeline_descriptor.hpp"
#include "kelvra_render/render_resource/pipeline_id.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/settings/render_resources.hpp"

namespace kelvra_render::render_resource {

using kelvra_shader::PipelineCacheError;

using PipelineDescriptor = std::variant<std::shared_ptr<const RenderPipelineDescriptor>,
                                        std::shared_ptr<const ComputePipelineDescriptor>>;
using Pipeline = std::variant<RenderPipeline, ComputePipeline>;

// Where a pipeline is: waiting for an attempt, made, or failed with the last attempt's error. The
// cache makes pipelines within the call that attempts them, so none is ever being made between
// calls. The error lives apart, so that a list of states stays small for the per-frame lookups.
struct CachedPipelineState {
  struct Queued {};
  std::variant<Queued, Pipeline, std::shared_ptr<const PipelineCacheError>> value = Queued{};

  [[nodiscard]] bool is_queued() const noexcept { return std::holds_alternative<Queued>(value); }
  [[nodiscard]] const Pipeline* pipeline() const noexcept { return std::get_if<Pipeline>(&value); }
  [[nodiscard]] const PipelineCacheError* error() const noexcept {
    const auto* error = std::get_if<std::shared_ptr<const PipelineCacheError>>(&value);
    return error == nullptr ? nullptr : error->get();
  }
};

struct CachedPipeline {
  PipelineDescriptor descriptor;
  CachedPipelineState state;
  // The number of load reports (`set_shader_loads_in_flight`) made before its last attempt, and
  // of shaders set or removed before it: an attempt tells what is missing only until either moves.
  std::uint64_t load_reports_before_attempt = 0;
  std::uint64_t shader_changes_before_attempt = 0;
};

// GPU pipeline layouts by the ids of their bind group layouts and their push constant ranges: two
// descriptors with the same layouts and ranges share one layout object.
class LayoutCache {
 public:
  [[nodiscard]] platform::gpu::PipelineLayout get(const renderer::RenderDevice& device,
                                                  const std::vector<BindGroupLayout>& layouts,
                                                  const std::vector<platform::gpu::PushConstantRange>& ranges);

 private:
  struct Key {
    std::vector<BindGroupLayoutId> layouts;
    std::vector<platform::gpu::PushConstantRange> ranges;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    [[nodiscard]] std::size_t operator()(const Key& key) const noexcept;
  };
  platform::base::HashMap<Key, platform::gpu::PipelineLayout, KeyHash> layouts_;
};

class PipelineCache {
 public:
  // The global shader definition "AVAILABLE_STORAGE_BUFFER_BINDINGS" (the device's storage buffers
  // per shader stage), a shader cache whose composer validates against what the device's features
  // and the adapter's downlevel flags allow, and empty lists. Creation is always synchronous;
  // `synchronous_pipeline_compilation` is kept and has no effect.
  PipelineCache(renderer::RenderDevice device, const renderer::RenderAdapter& adapter,
                bool synchronous_pipeline_compilation);

  // Queue a pipeline and answer its id at once: the length of the pipeline list plus the number
  // queued since the last `process_queue`. Several threads may queue at the same time.
  CachedRenderPipelineId queue_render_pipeline(RenderPipelineDescriptor descriptor) const;
  CachedComputePipelineId queue_compute_pipeline(ComputePipelineDescriptor descriptor) const;

  // The pipeline once it is made; none while it is queued, failed or not yet processed. Draw code
  // asks every frame, so these are inline.
  [[nodiscard]] const RenderPipeline* get_render_pipeline(CachedRenderPipelineId id) const noexcept {
    return made<RenderPipeline>(id.index);
  }
  [[nodiscard]] const ComputePipeline* get_compute_pipeline(CachedComputePipelineId id) const noexcept {
    return made<ComputePipeline>(id.index);
  }
  // The pipeline's state; none for an id the cache has not processed yet.
  [[nodiscard]] const CachedPipelineState* get_render_pipeline_state(CachedRenderPipelineId id) const noexcept;
  [[nodiscard]] const CachedPipelineState* get_compute_pipeline_state(CachedComputePipelineId id) const noexcept;

  // Moves the queued pipelines into the list and attempts every waiting one (see the source for
  // the states). A failure is logged once, one call after the attempt that failed; a pipeline
  // waiting for a shader or an import is attempted on every second call, silently. An import waits
  // only while shader loads are under way (`set_shader_loads_in_flight`): once a report made after
  // the pipeline's last attempt says none is, and no shader was set or removed since that attempt,
  // the pipeline fails with `ShaderImportMissing`, naming the importing shader and the import,
  // logged once, and is attempted again when any shader is set. An attempt older than the last
  // shader change is made again instead: the change may have brought the import.
  void process_queue();
  // Processes the queue when the id is not in the list yet; an id still unknown then stops the
  // program.
  void block_on_render_pipeline(CachedRenderPipelineId id);

  // The shader of every added, modified or removed `Shader` asset reaches the shader cache (with the
  // global definitions appended), and the pipelines that used it are queued again.
  void set_shader(kelvra_shader::shader_cache::ShaderId id, kelvra_shader::Shader shader);
  void remove_shader(kelvra_shader::shader_cache::ShaderId id);

  // Whether a pipeline waits for an import, and so whether the shader loads under way matter.
  [[nodiscard]] bool waits_for_imports() const;
  // Whether the shader cache holds every shader that `shaders` stores. One stored but not yet
  // here is on its way through its asset event, and may bring an import that is waited for.
  [[nodiscard]] bool holds_every_shader_of(const kelvra_asset::Assets<kelvra_shader::Shader>& shaders) const;
  // Tells whether a shader load is under way that could still bring a missing import. Until told
  // otherwise the cache assumes one is, and imports wait as long as it takes. Only a report made
  // after a pipeline's attempt ends its wait: one made before may predate the loads it needs.
  void set_shader_loads_in_flight(bool in_flight) noexcept {
    shader_loads_in_flight_ = in_flight;
    ++load_reports_;
  }

  [[nodiscard]] const std::vector<kelvra_shader::ShaderDefVal>& global_shader_defs() const noexcept {
    return global_shader_defs_;
  }
  [[nodiscard]] std::size_t pipeline_count() const noexcept { return pipelines_.size(); }

 private:
  struct Shared;

  template <class P>
  [[nodiscard]] const P* made(std::size_t index) const noexcept {
    if (index >= pipelines_.size()) return nullptr;
    const Pipeline* pipeline = pipelines_[index].state.pipeline();
    return pipeline == nullptr ? nullptr : std::get_if<P>(pipeline);
  }

  void requeue(const std::vector<kelvra_shader::shader_cache::PipelineId>& ids);
  void report(std::size_t id, const CachedPipeline& pipeline) const;
  // The import the pipeline waited for, as the error that it is missing.
  [[nodiscard]] PipelineCacheError missing_import(
      const PipelineCacheError::ShaderImportNotYetAvailable& waited) const;

  renderer::RenderDevice device_;
  std::vector<kelvra_shader::ShaderDefVal> global_shader_defs_;
  std::shared_ptr<Shared> shared_;
  std::vector<CachedPipeline> pipelines_;
  std::set<std::size_t> waiting_pipelines_;
  // Failed with `ShaderImportMissing`: attempted again whenever a shader is set, since any shader
  // may provide the import.
  std::set<std::size_t> missing_import_pipelines_;
  bool shader_loads_in_flight_ = true;
  std::uint64_t load_reports_ = 0;
  std::uint64_t shader_changes_ = 0;
  bool synchronous_pipeline_compilation_;
};

// Render-world system: `process_queue`.
void process_pipeline_queue_system(kelvra_ecs::ResMut<PipelineCache> cache);

// Extract system: hands this frame's added, modified and removed shader assets to the cache and,
// while a pipeline waits for an import, tells it whether the asset server is still loading shaders
// (without an asset server nothing is).
void extract_shaders(kelvra_ecs::ResMut<PipelineCache> cache,
                     Extract<kelvra_ecs::Res<kelvra_asset::Assets<kelvra_shader::Shader>>> shaders,
                     Extract<kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<kelvra_shader::Shader>>> events,
                     Extract<std::optional<kelvra_ecs::Res<kelvra_asset::AssetServer>>> server);

namespace pipeline_error_context {

// "{source}:{entry}\nshader defs: {defs}": the shader's asset path (empty for a handle without
// one), the entry point (empty for none) and the definitions in order, a true `Bool` by its name, a
// false one left out, `Int` and `UInt` as "name = value".
[[nodiscard]] std::string format(const kelvra_asset::Handle<kelvra_shader::Shader>& shader,
                                 const std::optional<std::string>& entry_point,
                                 const std::vector<kelvra_shader::ShaderDefVal>& shader_defs);

}  // namespace pipeline_error_context

}  // namespace kelvra_render::render_resource

namespace kelvra_render {
using render_resource::PipelineCache;
}  // namespace kelvra_render
