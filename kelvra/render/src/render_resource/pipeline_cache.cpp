/*
 * Compiles render and compute pipelines from queued descriptors and keeps them by index. Queueing
 * adds a descriptor to a locked list and returns its future index; process_queue moves the list
 * into `pipelines_`, attempts what is queued and settles each outcome on the following pass.
 * Extract_shaders feeds shader changes into the shader cache, which names the pipelines to compile
 * again. A pipeline lacking an import keeps retrying until no shader that could supply it is still
 * on its way, then is reported and set aside until another shader is set.
 */
#include "kelvra_render/render_resource/pipeline_cache.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <platform/base/overloaded.hpp>
#include <platform/base/panic.hpp>
#include <platform/base/utf8.hpp>
#include <platform/log/log.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

namespace gpu = platform::gpu;
using kelvra_shader::ShaderDefVal;
using kelvra_shader::shader_cache::ShaderCacheSource;
using kelvra_shader::shader_cache::ShaderId;

namespace {

constexpr std::string_view PIPELINE_CACHE_TARGET = "kelvra_render::render_resource::pipeline_cache";

// Whether VERBOSE_SHADER_ERROR asks for each failing pipeline's context: set to UTF-8 text that
// is not empty, "0" or "false".
bool verbose_shader_errors() {
  const char* value = std::getenv("VERBOSE_SHADER_ERROR");
  // Unset counts as off, like the rejected values below.
  if (value == nullptr) return false;
  const std::string_view text(value);
  return platform::base::is_utf8(text) && !text.empty() && text != "0" && text != "false";
}

// The shader cache's module loader: a composed module becomes a GPU module, checked or trusted as
// the shader asks; a validation error is the module's rejection.
kelvra_shader::ShaderModuleLoader module_loader(renderer::RenderDevice device) {
  // The loader owns its device handle, so it can run for as long as the shader cache keeps it.
  return [device = std::move(device)](const ShaderCacheSource& source, kelvra_shader::ShaderValidation validation)
             -> platform::base::Expected<gpu::ShaderModule, PipelineCacheError> {
    // Composed IR is the one form accepted; anything else is answered with an error before an
    // error scope is opened.
    const auto* ir = std::get_if<ShaderCacheSource::IrModule>(&source.value);
    if (ir == nullptr)
      return platform::base::Unexpected(PipelineCacheError(kelvra_shader::shader::UnsupportedShaderSource{kelvra_shader::shader::ShaderSource::Kind::SpirV}));
    gpu::ShaderModuleDescriptor descriptor;
    descriptor.source = gpu::ShaderSource::from_ir(ir->module);
    const gpu::Device& raw = device.gpu_device();
    // The scope catches a validation error of the creation below. Every push needs its pop, so no
    // return may come between the two.
    raw.push_error_scope(gpu::ErrorFilter::Validation);
    gpu::ShaderModule module = validation == kelvra_shader::ShaderValidation::Enabled
                                   ? raw.create_shader_module(descriptor)
                                   : raw.create_shader_module_trusted(descriptor, gpu::ShaderRuntimeChecks::unchecked());
    if (std::optional<gpu::Error> error = raw.pop_error_scope())
      return platform::base::Unexpected(
          PipelineCacheError(PipelineCacheError::CreateShaderModule{std::move(error->message)}));
    return module;
  };
}

}  // namespace

// What creation jobs hold while they run: the shader cache and the layout cache, each behind its
// lock (taken in that order), and the pipelines queued since the last `process_queue`.
struct PipelineCache::Shared {
  Shared(kelvra_shader::ShaderCache cache) : shader_cache(std::move(cache)) {}

  std::mutex shader_cache_mutex;
  kelvra_shader::ShaderCache shader_cache;
  std::mutex layout_cache_mutex;
  LayoutCache layout_cache;
  std::mutex new_pipelines_mutex;
  std::vector<CachedPipeline> new_pipelines;
};

// Seeds with the number of layouts, then mixes in ids and ranges in order. A range from 16 to 32
// packs as 16 in the upper half and 32 in the lower, so start and end do not blur together.
std::size_t LayoutCache::KeyHash::operator()(const Key& key) const noexcept {
  std::uint64_t hash = platform::base::hash_u64(key.layouts.size());
  for (const BindGroupLayoutId id : key.layouts) hash = platform::base::hash_combine(hash, id.get());
  for (const gpu::PushConstantRange& range : key.ranges) {
    hash = platform::base::hash_combine(hash, static_cast<std::uint64_t>(range.stages));
    hash = platform::base::hash_combine(hash, (std::uint64_t{range.start} << 32) | range.end);
  }
  return static_cast<std::size_t>(hash);
}

// Two requests share a layout when they list the same ids and the same push constant ranges in the
// same order. The GPU layouts themselves are not compared, so an id must stand for one layout.
gpu::PipelineLayout LayoutCache::get(const renderer::RenderDevice& device, const std::vector<BindGroupLayout>& layouts,
                                     const std::vector<gpu::PushConstantRange>& ranges) {
  Key key;
  key.layouts.reserve(layouts.size());
  for (const BindGroupLayout& layout : layouts) key.layouts.push_back(layout.id);
  key.ranges = ranges;
  if (auto found = layouts_.find(key); found != layouts_.end()) return found->second;
  gpu::PipelineLayoutDescriptor descriptor;
  // A layout's position in this list is its group index in the shaders, so the order has to be
  // kept.
  for (const BindGroupLayout& layout : layouts) descriptor.bind_group_layouts.push_back(layout.value);
  descriptor.push_constant_ranges = ranges;
  gpu::PipelineLayout made = device.gpu_device().create_pipeline_layout(descriptor);
  // The key is moved away here, after its last use; the map keeps one handle and the caller gets
  // another.
  layouts_.emplace(std::move(key), made);
  return made;
}

namespace {

// The layout a descriptor asks for: none when it names no bind group layouts and no push constants
// (the GPU derives one from the shaders).
std::optional<gpu::PipelineLayout> layout_of(LayoutCache& cache, const renderer::RenderDevice& device,
                                             const std::vector<BindGroupLayout>& layouts,
                                             const std::vector<gpu::PushConstantRange>& ranges) {
  if (layouts.empty() && ranges.empty()) return std::nullopt;
  return cache.get(device, layouts, ranges);
}

gpu::PipelineCompilationOptions compilation_options(bool zero_initialize_workgroup_memory) {
  gpu::PipelineCompilationOptions options;
  options.zero_initialize_workgroup_memory = zero_initialize_workgroup_memory;
  return options;
}

using PipelineResult = platform::base::Expected<Pipeline, PipelineCacheError>;

// The error of a pipeline the device refused, naming it by its label.
PipelineCacheError refused_pipeline(const std::optional<std::string>& label, const std::string& reason) {
  // A pipeline labelled sky gives `'sky': reason`, one without a label `unlabelled: reason`.
  return PipelineCacheError::CreatePipeline{
      fmt::format("{}: {}", label ? fmt::format("'{}'", *label) : std::string("unlabelled"), reason)};
}

}  // namespace

// The shader defs, the shader cache and its loader all read `device_`, so it has to be initialised
// first, which in C++ follows the order of the member declarations. The device's storage buffer
// limit becomes a def that set_shader adds to every shader.
PipelineCache::PipelineCache(renderer::RenderDevice device, const renderer::RenderAdapter& adapter,
                             bool synchronous_pipeline_compilation)
    : device_(std::move(device)),
      global_shader_defs_{
          ShaderDefVal::UInt("AVAILABLE_STORAGE_BUFFER_BINDINGS", device_.limits().max_storage_buffers_per_shader_stage)},
      shared_(std::make_shared<Shared>(kelvra_shader::ShaderCache(
          device_.features(), adapter.value().get_downlevel_capabilities().flags, module_loader(device_)))),
      synchronous_pipeline_compilation_(synchronous_pipeline_compilation) {}

CachedRenderPipelineId PipelineCache::queue_render_pipeline(RenderPipelineDescriptor descriptor) const {
  const std::lock_guard lock(shared_->new_pipelines_mutex);
  // With 5 pipelines moved in and 2 still listed, the new id is 7. Process_queue appends in list
  // order, so the id becomes the index. The lock covers both the sum and the push, and
  // process_queue grows `pipelines_` under the same lock, so two callers cannot get one id.
  const std::size_t id = pipelines_.size() + shared_->new_pipelines.size();
  shared_->new_pipelines.push_back(
      CachedPipeline{std::make_shared<const RenderPipelineDescriptor>(std::move(descriptor)), {}});
  return CachedRenderPipelineId{id};
}

CachedComputePipelineId PipelineCache::queue_compute_pipeline(ComputePipelineDescriptor descriptor) const {
  const std::lock_guard lock(shared_->new_pipelines_mutex);
  // Render and compute pipelines draw from one sequence of ids, since both end up in `pipelines_`.
  const std::size_t id = pipelines_.size() + shared_->new_pipelines.size();
  shared_->new_pipelines.push_back(
      CachedPipeline{std::make_shared<const ComputePipelineDescriptor>(std::move(descriptor)), {}});
  return CachedComputePipelineId{id};
}

const CachedPipelineState* PipelineCache::get_render_pipeline_state(CachedRenderPipelineId id) const noexcept {
  // Null for an id whose pipeline is still in the list of new ones, which is different from a
  // state that says queued.
  return id.index < pipelines_.size() ? &pipelines_[id.index].state : nullptr;
}

const CachedPipelineState* PipelineCache::get_compute_pipeline_state(CachedComputePipelineId id) const noexcept {
  return id.index < pipelines_.size() ? &pipelines_[id.index].state : nullptr;
}

namespace {

// The creation job of a render pipeline, run to completion on the calling thread: modules from the
// shader cache and the layout under their locks, which are let go before the GPU pipeline is made.
PipelineResult create_render_pipeline(std::size_t id, const RenderPipelineDescriptor& descriptor,
                                      const renderer::RenderDevice& device, std::mutex& shader_mutex,
                                      kelvra_shader::ShaderCache& shaders, std::mutex& layout_mutex,
                                      LayoutCache& layouts) {
  gpu::RenderPipelineDescriptor raw;
  {
    // Both creation functions take the shader lock before the layout lock; reversing the order in
    // one of them could deadlock two jobs.
    const std::lock_guard shader_lock(shader_mutex);
    const std::lock_guard layout_lock(layout_mutex);
    // The id goes along so that the cache can later name this pipeline when one of its shaders
    // changes.
    auto vertex = shaders.get(id, descriptor.vertex.shader.id(), descriptor.vertex.shader_defs);
    // An import that is not there yet leaves through here as an error, which process_queue may
    // retry; both locks are released by the return.
    if (!vertex) return platform::base::Unexpected(std::move(vertex).error());
    // Taken out of the cache's entry while the lock is held, because the entry may change once it
    // is let go.
    raw.vertex.module = **vertex;
    if (descriptor.fragment) {
      auto fragment = shaders.get(id, descriptor.fragment->shader.id(), descriptor.fragment->shader_defs);
      if (!fragment) return platform::base::Unexpected(std::move(fragment).error());
      gpu::FragmentState state;
      state.module = **fragment;
      state.entry_point = descriptor.fragment->entry_point;
      state.compilation_options = compilation_options(descriptor.zero_initialize_workgroup_memory);
      state.targets = descriptor.fragment->targets;
      raw.fragment = std::move(state);
    }
    // Looking a layout up may also add one to the cache, so this stays inside the locked block.
    raw.layout = layout_of(layouts, device, descriptor.layout, descriptor.push_constant_ranges);
  }
  raw.label = descriptor.label;
  raw.vertex.entry_point = descriptor.vertex.entry_point;
  raw.vertex.compilation_options = compilation_options(descriptor.zero_initialize_workgroup_memory);
  raw.vertex.buffers = descriptor.vertex.buffers;
  raw.primitive = descriptor.primitive;
  raw.depth_stencil = descriptor.depth_stencil;
  raw.multisample = descriptor.multisample;
  // A refusal by the device comes back as a value and turns into an error carrying the pipeline's
  // label, so one bad pipeline does not stop the others.
  renderer::Made<RenderPipeline> made = device.create_render_pipeline(raw);
  if (!made) return platform::base::Unexpected(refused_pipeline(descriptor.label, made.error()));
  return Pipeline(std::move(*made));
}

// Follows the same path as a render pipeline with a single module: shader and layout under both
// locks, the GPU pipeline after they are let go.
PipelineResult create_compute_pipeline(std::size_t id, const ComputePipelineDescriptor& descriptor,
                                       const renderer::RenderDevice& device, std::mutex& shader_mutex,
                                       kelvra_shader::ShaderCache& shaders, std::mutex& layout_mutex,
                                       LayoutCache& layouts) {
  gpu::ComputePipelineDescriptor raw;
  {
    const std::lock_guard shader_lock(shader_mutex);
    const std::lock_guard layout_lock(layout_mutex);
    auto module = shaders.get(id, descriptor.shader.id(), descriptor.shader_defs);
    if (!module) return platform::base::Unexpected(std::move(module).error());
    raw.module = **module;
    raw.layout = layout_of(layouts, device, descriptor.layout, descriptor.push_constant_ranges);
  }
  raw.label = descriptor.label;
  raw.entry_point = descriptor.entry_point;
  raw.compilation_options = compilation_options(descriptor.zero_initialize_workgroup_memory);
  renderer::Made<ComputePipeline> made = device.create_compute_pipeline(raw);
  if (!made) return platform::base::Unexpected(refused_pipeline(descriptor.label, made.error()));
  return Pipeline(std::move(*made));
}

}  // namespace

// The pipeline must be in an error state, as the error is dereferenced unchecked. The caller must
// not hold the shader cache's lock either, because a composition error takes it here and the mutex
// is not recursive.
void PipelineCache::report(std::size_t id, const CachedPipeline& pipeline) const {
  const PipelineCacheError& error = *pipeline.state.error();
  if (const auto* rejected = error.get_if<PipelineCacheError::CreateShaderModule>()) {
    platform::log::error(PIPELINE_CACHE_TARGET, "failed to create shader module: {}", rejected->description);
    return;
  }
  if (const auto* composition = error.get_if<PipelineCacheError::ProcessShaderError>()) {
    std::string text;
    {
      // The text is produced with the cache's composer, so the lock is held for that and let go
      // before logging.
      const std::lock_guard lock(shared_->shader_cache_mutex);
      text = composition->error->emit_to_string(shared_->shader_cache.composer());
    }
    // The context is logged ahead of the error itself, so the two appear in reading order.
    if (verbose_shader_errors()) {
      std::string context;
      if (const auto* render = std::get_if<std::shared_ptr<const RenderPipelineDescriptor>>(&pipeline.descriptor)) {
        const RenderPipelineDescriptor& d = **render;
        context = pipeline_error_context::format(d.vertex.shader, d.vertex.entry_point, d.vertex.shader_defs);
        // A pipeline without a fragment stage keeps the bare vertex context, with no stage names
        // in front.
        if (d.fragment)
          context = fmt::format("vertex {}\nfragment {}", context,
                                pipeline_error_context::format(d.fragment->shader, d.fragment->entry_point,
                                                               d.fragment->shader_defs));
      } else {
        const ComputePipelineDescriptor& d = *std::get<std::shared_ptr<const ComputePipelineDescriptor>>(pipeline.descriptor);
        context = pipeline_error_context::format(d.shader, d.entry_point, d.shader_defs);
      }
      platform::log::error(PIPELINE_CACHE_TARGET, "{}", context);
    }
    platform::log::error(PIPELINE_CACHE_TARGET, "failed to process shader error:\n{}", text);
    return;
  }
  // An import cycle or a source that cannot be made into a module: nothing that loads later can
  // change it, so it is logged once like a rejected module.
  platform::log::error(PIPELINE_CACHE_TARGET, "pipeline {} failed: {}", id, error.to_string());
}

// Handles each pipeline in at most one step per call: an earlier error is settled, or a queued
// pipeline is attempted. A retryable failure therefore takes turns: attempted in one call, queued
// again in the next, attempted once more in the one after.
void PipelineCache::process_queue() {
  // The member set is emptied first, so the loop can enter ids for the next call while it walks
  // the old ones.
  std::set<std::size_t> waiting = std::exchange(waiting_pipelines_, {});
  {
    const std::lock_guard lock(shared_->new_pipelines_mutex);
    for (CachedPipeline& queued : shared_->new_pipelines) {
      // The size before the push is the index the entry is about to get, and it equals the id
      // returned when it was queued.
      waiting.insert(pipelines_.size());
      pipelines_.push_back(std::move(queued));
    }
    shared_->new_pipelines.clear();
  }

  for (const std::size_t id : waiting) {
    CachedPipeline& pipeline = pipelines_[id];
    // An error found here was stored by an earlier call, since a fresh attempt further down ends
    // its step without looking at its own result.
    if (const PipelineCacheError* error = pipeline.state.error()) {
      const auto* import = error->get_if<PipelineCacheError::ShaderImportNotYetAvailable>();
      // The attempt saw every shader the cache holds now, and a report made since says nothing
      // that is loading can bring the import: waiting on would be silent for ever.
      if (import != nullptr && !shader_loads_in_flight_ && load_reports_ > pipeline.load_reports_before_attempt &&
          shader_changes_ == pipeline.shader_changes_before_attempt) {
        // The new error is built in full from `*import` before the assignment lets go of the old
        // error that `import` points into; neither pointer may be used after this line.
        pipeline.state.value = std::make_shared<const PipelineCacheError>(missing_import(*import));
        // Out of the waiting set but remembered here, so that set_shader can bring it back.
        missing_import_pipelines_.insert(id);
        report(id, pipeline);
      } else if (error->is_retryable()) {
        // Queued now but attempted in the next call, because this step ends with the `continue`
        // below.
        pipeline.state.value = CachedPipelineState::Queued{};
        waiting_pipelines_.insert(id);
      } else {
        // The id is not entered again, so a final error is logged once and the pipeline rests
        // until a shader change requeues it.
        report(id, pipeline);
      }
      continue;
    }
    // A finished pipeline drops out here: its id is not entered again, and later calls pass it by.
    if (!pipeline.state.is_queued()) continue;
    Shared& shared = *shared_;
    // The creation runs to its end on this thread, so a result is there when the visit returns.
    const PipelineResult result = std::visit(
        platform::base::Overloaded{
            [&](const std::shared_ptr<const RenderPipelineDescriptor>& descriptor) {
              return create_render_pipeline(id, *descriptor, device_, shared.shader_cache_mutex, shared.shader_cache,
                                            shared.layout_cache_mutex, shared.layout_cache);
            },
            [&](const std::shared_ptr<const ComputePipelineDescriptor>& descriptor) {
              return create_compute_pipeline(id, *descriptor, device_, shared.shader_cache_mutex,
                                             shared.shader_cache, shared.layout_cache_mutex, shared.layout_cache);
            }},
        pipeline.descriptor);
    if (result) {
      pipeline.state.value = *result;
    } else {
      pipeline.state.value = std::make_shared<const PipelineCacheError>(result.error());
    }
    // The counters are noted so the next call can tell what happened since. If the attempt saw 4
    // load reports and 9 shader changes, then 5 reports, still 9 changes and nothing loading mean
    // the import is missing; a tenth change means trying again.
    pipeline.load_reports_before_attempt = load_reports_;
    pipeline.shader_changes_before_attempt = shader_changes_;
    // Entered after success and failure alike, so that the next call settles the outcome.
    waiting_pipelines_.insert(id);
  }
}

// A pipeline still in the list of new ones gets a process_queue pass, which attempts it on this
// thread. The attempt may fail, so callers still have to look at the state.
void PipelineCache::block_on_render_pipeline(CachedRenderPipelineId id) {
  if (id.index >= pipelines_.size()) process_queue();
  // After that pass every queued pipeline has been moved in, so an index still out of range was
  // not handed out by this cache.
  if (id.index >= pipelines_.size())
    platform::base::panic(fmt::format("the pipeline cache has no pipeline {}", id.index));
}

// Runs while set_shader or remove_shader holds the shader cache's lock, so it must not take that
// lock itself.
void PipelineCache::requeue(const std::vector<kelvra_shader::shader_cache::PipelineId>& ids) {
  for (const std::size_t id : ids) {
    // A pipeline queued since the last `process_queue` is still queued.
    if (id >= pipelines_.size()) continue;
    // The former pipeline or error is dropped at once; until the next attempt succeeds, readers of
    // the state find no pipeline.
    pipelines_[id].state.value = CachedPipelineState::Queued{};
    waiting_pipelines_.insert(id);
    // Now waiting again, it must leave the missing set, or the next shader would requeue it a
    // second time.
    missing_import_pipelines_.erase(id);
  }
}

void PipelineCache::set_shader(ShaderId id, kelvra_shader::Shader shader) {
  // The global defs follow the shader's own. The shader came by value, so the caller's asset keeps
  // its original list.
  shader.shader_defs.insert(shader.shader_defs.end(), global_shader_defs_.begin(), global_shader_defs_.end());
  const std::lock_guard lock(shared_->shader_cache_mutex);
  // Counted before any pipeline is tried again, which keeps process_queue from calling an import
  // missing on the strength of an attempt older than this shader.
  ++shader_changes_;
  requeue(shared_->shader_cache.set_shader(id, std::move(shader)));
  // The new shader may provide what they missed.
  const std::set<std::size_t> missing = std::exchange(missing_import_pipelines_, {});
  // All of them are requeued, whichever import they lacked; those that still lack theirs fail
  // again and go back to waiting.
  requeue(std::vector<std::size_t>(missing.begin(), missing.end()));
}

// The test goes one way: the cache may hold more than the store. With 1 and 2 stored and 1 and 3
// held, the counts match but 2 has not arrived, so the answer is false. An empty store gives true.
bool PipelineCache::holds_every_shader_of(const kelvra_asset::Assets<kelvra_shader::Shader>& shaders) const {
  const std::lock_guard lock(shared_->shader_cache_mutex);
  const auto& held = shared_->shader_cache.shaders();
  // Compared id by id: a count can balance a shader not yet here against one whose removal has
  // not reached the cache yet.
  const std::vector<kelvra_asset::AssetId<kelvra_shader::Shader>> stored = shaders.ids();
  return std::all_of(stored.begin(), stored.end(), [&](const auto& id) { return held.contains(id); });
}

// Pipelines already reported as missing an import do not count, because their error kind was
// replaced and they left the waiting set.
bool PipelineCache::waits_for_imports() const {
  return std::any_of(waiting_pipelines_.begin(), waiting_pipelines_.end(), [&](std::size_t id) {
    const PipelineCacheError* error = pipelines_[id].state.error();
    return error != nullptr && error->kind() == PipelineCacheError::Kind::ShaderImportNotYetAvailable;
  });
}

// Takes the shader cache's lock, so the caller must not hold it.
PipelineCacheError PipelineCache::missing_import(const PipelineCacheError::ShaderImportNotYetAvailable& waited) const {
  std::string path;
  {
    const std::lock_guard lock(shared_->shader_cache_mutex);
    const auto& shaders = shared_->shader_cache.shaders();
    // The path stays empty when the importing shader is no longer in the cache; the error still
    // names it by id.
    if (const auto found = shaders.find(waited.importer); found != shaders.end()) path = found->second.path;
  }
  return PipelineCacheError(PipelineCacheError::ShaderImportMissing{waited.importer, std::move(path), waited.import});
}

void PipelineCache::remove_shader(ShaderId id) {
  const std::lock_guard lock(shared_->shader_cache_mutex);
  // A removal counts as a change too, so an attempt made before it is not used to declare an
  // import missing. The pipelines set aside for a missing import stay there, as a removal cannot
  // supply one.
  ++shader_changes_;
  requeue(shared_->shader_cache.remove(id));
}

void process_pipeline_queue_system(kelvra_ecs::ResMut<PipelineCache> cache) { cache->process_queue(); }

// The events are passed on before the question of waiting imports is asked, so shaders that arrive
// in this run already count as held by the cache.
void extract_shaders(kelvra_ecs::ResMut<PipelineCache> cache,
                     Extract<kelvra_ecs::Res<kelvra_asset::Assets<kelvra_shader::Shader>>> shaders,
                     Extract<kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<kelvra_shader::Shader>>> events,
                     Extract<std::optional<kelvra_ecs::Res<kelvra_asset::AssetServer>>> server) {
  for (const auto& event : events.get().read()) {
    switch (event.kind) {
      case kelvra_asset::AssetEventKind::Added:
      case kelvra_asset::AssetEventKind::Modified:
        // The asset may be gone again by the time its event is read; then there is nothing to
        // store and the event is passed over.
        if (const kelvra_shader::Shader* shader = shaders->get(event.id)) cache->set_shader(event.id, *shader);
        break;
      case kelvra_asset::AssetEventKind::Removed:
        cache->remove_shader(event.id);
        break;
      default:
        break;
    }
  }
  // An import may still come from a shader that is loading, or from one that has loaded but not
  // reached the cache yet: only when neither is left does a waiting import count as missing.
  if (cache->waits_for_imports()) {
    const std::optional<kelvra_ecs::Res<kelvra_asset::AssetServer>>& assets = server.get();
    // Without an asset server nothing counts as loading, and the comparison with the stored
    // shaders decides alone.
    const bool loading = assets.has_value() && (*assets)->is_loading_any<kelvra_shader::Shader>();
    // Reported when the answer is false as well: process_queue needs a report newer than its last
    // attempt before it gives an import up.
    cache->set_shader_loads_in_flight(loading || !cache->holds_every_shader_of(*shaders));
  }
}

namespace pipeline_error_context {

// Gives the shader's path and entry point on one line and its defs on the next, for example
// `a.wgsl:main` followed by `shader defs: SKINNED, COUNT = 4`.
std::string format(const kelvra_asset::Handle<kelvra_shader::Shader>& shader,
                   const std::optional<std::string>& entry_point, const std::vector<ShaderDefVal>& shader_defs) {
  std::string source;
  // A handle without a path leaves the part before the colon empty.
  if (const kelvra_asset::AssetPath* path = shader.path()) source = path->path_text().to_string();
  std::string defs;
  for (const ShaderDefVal& def : shader_defs) {
    std::string item;
    switch (def.kind()) {
      case ShaderDefVal::Kind::Bool:
        // A false flag is left out entirely; skipping here also keeps a stray comma out of the
        // list.
        if (!def.as_bool()) continue;
        item = def.name();
        break;
      case ShaderDefVal::Kind::Int:
        item = fmt::format("{} = {}", def.name(), def.as_int());
        break;
      case ShaderDefVal::Kind::UInt:
        item = fmt::format("{} = {}", def.name(), def.as_uint());
        break;
    }
    // The separator depends on what was written so far, not on the position, since skipped defs
    // may come first.
    if (!defs.empty()) defs += ", ";
    defs += item;
  }
  return fmt::format("{}:{}\nshader defs: {}", source, entry_point.value_or(""), defs);
}

}  // namespace pipeline_error_context

}  // namespace kelvra_render::render_resource
