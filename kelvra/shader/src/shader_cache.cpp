/*
 * Turns stored shaders into GPU shader modules on demand and drops what became stale when a shader
 * is set or removed. get composes a shader with its imports, hands the result to load_module_ and
 * keeps the module per list of defs. set_shader and remove keep import_path_shaders_,
 * waiting_on_import_ and the links inside data_ in step with shaders_. Both start with clear,
 * which must run while shaders_ still holds the old version, and both return the affected
 * pipelines. Failures of get come back as PipelineCacheError values.
 */
#include "kelvra_shader/shader_cache.hpp"

#include <platform/log/log.hpp>
#include <platform/shader/ir/module.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "kelvra_shader/shader_compose.hpp"

namespace kelvra_shader::shader_cache {

using platform::base::Expected;
using platform::base::Unexpected;
using shader::Shader;
using shader::ShaderImport;
namespace gpu = platform::gpu;

namespace shader_cache_detail {

constexpr std::string_view LOG_TARGET = "kelvra_shader::shader_cache";

void append(std::vector<PipelineId>& out, const std::vector<PipelineId>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

PipelineCacheError not_yet_available(ShaderId importer, const ShaderImport& import) {
  return PipelineCacheError(PipelineCacheError::ShaderImportNotYetAvailable{importer, import});
}

// The shader that provides `import` of `importer`, or `ShaderImportNotYetAvailable`.
Expected<std::pair<ShaderId, const Shader*>, PipelineCacheError> provider_of(const ShaderCache::ImportMap& import_path_shaders,
                                                                            const ShaderCache::ShaderMap& shaders,
                                                                            ShaderId importer, const ShaderImport& import) {
  // The lookup has two steps, from name to id and from id to shader. A miss in either gives the
  // same error, so a name whose shader is not stored counts as not yet available.
  const auto named = import_path_shaders.find(import);
  if (named == import_path_shaders.end()) return Unexpected(not_yet_available(importer, import));
  const auto found = shaders.find(named->second);
  if (found == shaders.end()) return Unexpected(not_yet_available(importer, import));
  // The pointer borrows from the shader map and must not be used after that map changes.
  return std::pair<ShaderId, const Shader*>(named->second, &found->second);
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace shader_cache_detail

// ---- PipelineCacheError --------------------------------------------------------------------------

std::string_view PipelineCacheError::variant_name() const noexcept {
  switch (kind()) {
    case Kind::ShaderNotLoaded: return "ShaderNotLoaded";
    case Kind::ProcessShaderError: return "ProcessShaderError";
    case Kind::ShaderImportNotYetAvailable: return "ShaderImportNotYetAvailable";
    case Kind::CreateShaderModule: return "CreateShaderModule";
    case Kind::ImportCycle: return "ImportCycle";
    case Kind::UnsupportedShaderSource: return "UnsupportedShaderSource";
    case Kind::ShaderImportMissing: return "ShaderImportMissing";
    case Kind::CreatePipeline: return "CreatePipeline";
  }
  return "ShaderNotLoaded";
}

// Tries the alternatives one by one and ends with std::get for UnsupportedShaderSource, which
// throws for any other alternative. A new error kind therefore needs its own branch above that
// last line.
std::string PipelineCacheError::to_string() const {
  if (const auto* e = get_if<ShaderNotLoaded>()) return "Shader " + e->id.to_string() + " is not loaded";
  if (const auto* e = get_if<ProcessShaderError>()) return "Failed to process shader: " + e->error->message();
  if (get_if<ShaderImportNotYetAvailable>() != nullptr) return "Shader import not yet available.";
  if (const auto* e = get_if<CreateShaderModule>()) return "failed to create shader module: " + e->description;
  if (const auto* e = get_if<CreatePipeline>()) return "failed to create pipeline: " + e->description;
  if (const auto* e = get_if<ImportCycle>()) {
    std::string out = "Shader imports form a cycle: ";
    for (const ShaderId& id : e->shaders) {
      out += id.to_string();
      out += " -> ";
    }
    // The first shader is repeated to close the loop, so the list A, B reads A -> B -> A. An empty
    // list leaves only the introductory words, and the check keeps front() off an empty vector.
    if (!e->shaders.empty()) out += e->shaders.front().to_string();
    return out;
  }
  if (const auto* e = get_if<ShaderImportMissing>()) {
    std::string out = "Shader ";
    shader_cache_detail::append_quoted(out, e->importer_path);
    out += " imports ";
    out += std::string_view(e->import.module_name());
    out += ", which no loaded or loading shader provides";
    return out;
  }
  return std::string(std::get<UnsupportedShaderSource>(value_).to_string());
}

// Starts from the variant name and appends the payload where there is a branch for it.
// ShaderImportNotYetAvailable has none and prints as its bare name.
std::string PipelineCacheError::debug_string() const {
  std::string out(variant_name());
  if (const auto* e = get_if<ShaderNotLoaded>()) {
    out += "(" + e->id.to_string() + ")";
  } else if (const auto* e = get_if<ProcessShaderError>()) {
    out += '(';
    shader_cache_detail::append_quoted(out, e->error->message());
    out += ')';
  } else if (const auto* e = get_if<CreateShaderModule>()) {
    out += '(';
    shader_cache_detail::append_quoted(out, e->description);
    out += ')';
  } else if (const auto* e = get_if<CreatePipeline>()) {
    out += '(';
    shader_cache_detail::append_quoted(out, e->description);
    out += ')';
  } else if (const auto* e = get_if<ImportCycle>()) {
    out += "([";
    for (std::size_t i = 0; i < e->shaders.size(); ++i) {
      if (i > 0) out += ", ";
      out += e->shaders[i].to_string();
    }
    out += "])";
  } else if (const auto* e = get_if<UnsupportedShaderSource>()) {
    out += '(';
    out += shader::to_string(e->kind);
    out += ')';
  } else if (const auto* e = get_if<ShaderImportMissing>()) {
    out += "(" + e->importer.to_string() + ", ";
    shader_cache_detail::append_quoted(out, e->importer_path);
    out += ", " + e->import.debug_string() + ")";
  }
  return out;
}

// ---- ShaderCache ---------------------------------------------------------------------------------

std::size_t ShaderDefListHash::operator()(const std::vector<ShaderDefVal>& defs) const noexcept {
  // The length seeds the state and the defs are folded in list order, so an empty list hashes to
  // hash_u64(0) cast to size_t.
  std::uint64_t state = platform::base::hash_u64(defs.size());
  for (const ShaderDefVal& def : defs) state = platform::base::hash_combine(state, def.fixed_hash());
  return static_cast<std::size_t>(state);
}

// The composer's capabilities are fixed here from the device's features and stay the same for the
// life of the cache, so every shader is composed against one set.
ShaderCache::ShaderCache(gpu::Features features, gpu::DownlevelFlags downlevel, ShaderModuleLoader load_module)
    : load_module_(std::move(load_module)),
      composer_(std::make_unique<Composer>(
          Composer::non_validating().with_capabilities(shader::get_capabilities(features, downlevel).bits))) {}

ShaderCache::ShaderCache(ShaderCache&&) noexcept = default;
ShaderCache& ShaderCache::operator=(ShaderCache&&) noexcept = default;
ShaderCache::~ShaderCache() = default;

const ShaderCache::Composer& ShaderCache::composer() const noexcept { return *composer_; }

const ShaderData* ShaderCache::data(ShaderId id) const {
  const auto found = data_.find(id);
  return found == data_.end() ? nullptr : &found->second;
}

// Records the link in both directions: the importer learns who provides the name, and the provider
// learns whom to invalidate when it changes. Missing data_ entries are created on the way, so each
// id found in dependents has an entry of its own, which the data_.at calls further down rely on.
void ShaderCache::resolve(ShaderId importer, const ShaderImport& import, ShaderId provider) {
  data_[importer].resolved_imports.insert_or_assign(import, provider);
  data_[provider].dependents.insert(importer);
}

void ShaderCache::wait_for(const ShaderImport& import, ShaderId importer) {
  std::vector<ShaderId>& waiting = waiting_on_import_[import];
  // An importer is listed once per import even when it is set repeatedly while the provider is
  // still absent.
  if (std::find(waiting.begin(), waiting.end(), importer) == waiting.end()) waiting.push_back(importer);
}

// Returns the module of a shader for one list of defs, composing it on the first request. The
// pointer refers into processed_shaders, so it ends when clear() reaches this shader, be it
// directly or through one of its imports.
Expected<const gpu::ShaderModule*, PipelineCacheError> ShaderCache::get(PipelineId pipeline, ShaderId id,
                                                                const std::vector<ShaderDefVal>& shader_defs) {
  // Both maps are keyed by the id: hash it once.
  const std::size_t hash = platform::base::FixedHash<ShaderId>{}(id);
  const auto found = shaders_.find(id, hash);
  if (found == shaders_.end()) return Unexpected(PipelineCacheError(PipelineCacheError::ShaderNotLoaded{id}));
  const Shader& shader = found->second;
  auto entry = data_.find(id, hash);
  if (entry == data_.end()) entry = data_.try_emplace(id).first;
  ShaderData& data = entry->second;

  // Imports by asset path must all be known before anything is composed; names declared with
  // #define_import_path are looked up when the imports are registered.
  for (const ShaderImport& import : shader.imports) {
    if (import.kind() == ShaderImport::Kind::AssetPath && !data.resolved_imports.contains(import)) {
      return Unexpected(shader_cache_detail::not_yet_available(id, import));
    }
  }
  // Recorded before the cache lookup and before anything can fail in composing, so clear() also
  // reports a pipeline whose composition failed and it can be tried again. One turned away by the
  // import check above is not recorded.
  data.pipelines.insert(pipeline);

  if (const auto hit = data.processed_shaders.find(shader_defs); hit != data.processed_shaders.end()) {
    return &hit->second;
  }
  platform::log::debug(shader_cache_detail::LOG_TARGET, "processing shader {}, with shader defs {}", id.to_string(),
                       debug_string(std::span<const ShaderDefVal>(shader_defs)));

  // The GPU layer takes no SPIR-V through this path, and only WGSL is composed.
  if (shader.source.kind() == shader::ShaderSource::Kind::SpirV) {
    return Unexpected(PipelineCacheError(shader::UnsupportedShaderSource{shader::ShaderSource::Kind::SpirV}));
  }
  // This refuses the remaining kinds other than WGSL, and the UnsupportedShaderSource it returns
  // becomes the cache error.
  auto descriptor = shader::ir_module_descriptor(shader);
  if (!descriptor) return Unexpected(PipelineCacheError(descriptor.error()));

  // Imports have to be in the composer before make_ir_module runs. A custom name that nobody
  // provides is noticed here, as the check further up looks at asset paths only.
  for (const ShaderImport& import : shader.imports) {
    if (auto added = add_import_to_composer(*composer_, import_path_shaders_, shaders_, id, import); !added) {
      return Unexpected(std::move(added.error()));
    }
  }
  // The order decides conflicts, since a later def replaces an earlier one of the same name. If
  // the caller passes N as 4 and the shader itself sets N to 8, the module is composed with 8.
  shader::add_composer_defs(descriptor->shader_defs, shader_defs);
  shader::add_composer_defs(descriptor->shader_defs, shader.shader_defs);
  auto composed = composer_->make_ir_module(std::move(*descriptor));
  if (!composed) {
    return Unexpected(PipelineCacheError(PipelineCacheError::ProcessShaderError{
        std::make_shared<const shadeloom::compose::ComposerError>(std::move(composed.error()))}));
  }

  const ShaderCacheSource source{ShaderCacheSource::IrModule{
      std::make_shared<const platform::shader::ir::Module>(std::move(*composed))}};
  auto module = load_module_(source, shader.validation);
  if (!module) return Unexpected(std::move(module.error()));
  // Stored only after loading succeeded, so a failed attempt leaves no entry and the next call
  // composes again. The key is the caller's list without the shader's own defs, which is enough
  // because set_shader clears these entries when the shader changes.
  return &data.processed_shaders.emplace(shader_defs, std::move(*module)).first->second;
}

// Registers the provider of one import together with everything it needs, using an explicit stack
// instead of recursion. On an error the modules registered so far stay in the composer, and a
// later call skips them through contains_module.
Expected<void, PipelineCacheError> ShaderCache::add_import_to_composer(Composer& composer,
                                                                      const ImportMap& import_path_shaders,
                                                                      const ShaderMap& shaders, ShaderId importer,
                                                                      const ShaderImport& import) {
  if (composer.contains_module(import.module_name())) return {};
  auto first = shader_cache_detail::provider_of(import_path_shaders, shaders, importer, import);
  if (!first) return Unexpected(std::move(first.error()));

  // Depth first, a shader registered only after everything it imports. A shader on the stack is
  // one whose imports are being registered; meeting it again is a cycle.
  struct Frame {
    ShaderId id;
    const Shader* shader;
    // Index of the import to look at next; it lets a frame resume where it left off once the
    // shader above it is done.
    std::size_t next_import = 0;
  };
  std::vector<Frame> stack;
  platform::base::HashSet<ShaderId> on_stack;
  platform::base::HashSet<ShaderId> registered;
  stack.push_back(Frame{first->first, first->second});
  on_stack.insert(first->first);

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_import < top.shader->imports.size()) {
      // The index advances before the import is handled, so no import is visited twice. The
      // reference points into the shader's own list, not into the stack.
      const ShaderImport& next = top.shader->imports[top.next_import++];
      if (composer.contains_module(next.module_name())) continue;
      auto provider = shader_cache_detail::provider_of(import_path_shaders, shaders, top.id, next);
      if (!provider) return Unexpected(std::move(provider.error()));
      const ShaderId provider_id = provider->first;
      if (on_stack.contains(provider_id)) {
        PipelineCacheError::ImportCycle cycle;
        auto from = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.id == provider_id; });
        // The cycle runs from the repeated shader to the top of the stack. With A, B, C on the
        // stack and C importing B, it is B, C; a shader importing itself gives a list of one.
        for (; from != stack.end(); ++from) cycle.shaders.push_back(from->id);
        return Unexpected(PipelineCacheError(std::move(cycle)));
      }
      // Registered in this walk under a name other than the one asked for (its import path
      // changed): registering it again would only replace it.
      if (registered.contains(provider_id)) continue;
      on_stack.insert(provider_id);
      // push_back may reallocate the stack and leave top dangling, so the loop starts over and
      // fetches it anew.
      stack.push_back(Frame{provider_id, provider->second});
      continue;
    }
    // Reached when all imports of the top shader are handled, so the composer can resolve each
    // name the module refers to.
    auto descriptor = shader::composable_module_descriptor(*top.shader);
    if (!descriptor) return Unexpected(PipelineCacheError(descriptor.error()));
    auto added = composer.add_composable_module(std::move(*descriptor));
    if (!added) {
      return Unexpected(PipelineCacheError(PipelineCacheError::ProcessShaderError{
          std::make_shared<const shadeloom::compose::ComposerError>(std::move(added.error()))}));
    }
    on_stack.erase(top.id);
    registered.insert(top.id);
    // The pop comes last because top, read in the two lines above, refers to this very frame.
    stack.pop_back();
  }
  return {};
}

// Drops the modules of a shader and of everything that imports it, directly or through others, and
// collects their pipelines. If A imports B and B imports C, clearing C covers all three. An id
// without data yields an empty list.
std::vector<PipelineId> ShaderCache::clear(ShaderId id) {
  std::vector<PipelineId> pipelines;
  std::vector<ShaderId> stack{id};
  platform::base::HashSet<ShaderId> visited{id};
  while (!stack.empty()) {
    const ShaderId current = stack.back();
    stack.pop_back();
    const auto entry = data_.find(current);
    if (entry == data_.end()) continue;
    ShaderData& data = entry->second;
    data.processed_shaders.clear();
    const std::size_t first = pipelines.size();
    pipelines.insert(pipelines.end(), data.pipelines.begin(), data.pipelines.end());
    // Sorts only the part just added, from first on, so each shader's pipelines are in order while
    // the list as a whole need not be.
    std::sort(pipelines.begin() + static_cast<std::ptrdiff_t>(first), pipelines.end());
    for (const ShaderId& dependent : data.dependents) {
      // The visited set keeps the walk finite when shaders import each other, and handles a shader
      // reached by two routes once.
      if (visited.insert(dependent).second) stack.push_back(dependent);
    }
    if (const auto shader = shaders_.find(current); shader != shaders_.end()) {
      // The composed module goes too; otherwise contains_module would still find it and the old
      // source would be used again. Its name comes from the stored shader, hence the need to clear
      // before replacing or erasing.
      composer_->remove_composable_module(shader->second.import_path.module_name());
    }
  }
  return pipelines;
}

// Stores or replaces a shader and relinks its importers and imports. The result lists the
// pipelines of this shader and its dependents, plus those of importers taken over from another
// provider.
std::vector<PipelineId> ShaderCache::set_shader(ShaderId id, Shader shader) {
  std::vector<PipelineId> pipelines = clear(id);
  // A copy, because shader is moved into the map at the end while the name is needed all along.
  const ShaderImport import_path = shader.import_path;

  // Taking the name over from another shader: what was composed with that one's module is stale,
  // and its importers now import this shader.
  if (const auto named = import_path_shaders_.find(import_path);
      named != import_path_shaders_.end() && named->second != id) {
    const ShaderId previous = named->second;
    composer_->remove_composable_module(import_path.module_name());
    // Collected first and changed afterwards, since resolve() may insert into data_ while its
    // entries are being read here.
    std::vector<ShaderId> importers;
    if (const auto previous_data = data_.find(previous); previous_data != data_.end()) {
      for (const ShaderId& dependent : previous_data->second.dependents) {
        const ShaderData& dependent_data = data_.at(dependent);
        const auto resolved = dependent_data.resolved_imports.find(import_path);
        // Being in dependents is not enough: the link may stem from another name or from an import
        // since dropped. resolved_imports tells whether this name still leads to the previous
        // shader.
        if (resolved != dependent_data.resolved_imports.end() && resolved->second == previous) {
          importers.push_back(dependent);
        }
      }
    }
    for (const ShaderId& importer : importers) {
      shader_cache_detail::append(pipelines, clear(importer));
      resolve(importer, import_path, id);
    }
  }
  // Done before the shader's own imports are resolved, so one that imports its own name finds
  // itself as provider.
  import_path_shaders_.insert_or_assign(import_path, id);

  if (const auto waiting = waiting_on_import_.find(import_path); waiting != waiting_on_import_.end()) {
    // The list is moved out before the erase destroys it.
    const std::vector<ShaderId> importers = std::move(waiting->second);
    waiting_on_import_.erase(waiting);
    for (const ShaderId& importer : importers) resolve(importer, import_path, id);
  }

  // The shader's own imports are resolved afresh: an import it no longer has must not count.
  data_[id].resolved_imports.clear();
  for (const ShaderImport& import : shader.imports) {
    if (const auto provider = import_path_shaders_.find(import); provider != import_path_shaders_.end()) {
      resolve(id, import, provider->second);
    } else {
      // The importer is linked once some later set_shader provides this name.
      wait_for(import, id);
    }
  }

  shaders_.insert_or_assign(id, std::move(shader));
  return pipelines;
}

std::vector<PipelineId> ShaderCache::remove(ShaderId id) {
  std::vector<PipelineId> pipelines = clear(id);
  const auto found = shaders_.find(id);
  if (found == shaders_.end()) return pipelines;
  // Copied because the erase on the next line destroys the shader it belongs to.
  const ShaderImport import_path = found->second.import_path;
  shaders_.erase(found);

  // The name goes only when this shader still provides it; its importers wait for a new provider.
  const auto named = import_path_shaders_.find(import_path);
  if (named == import_path_shaders_.end() || named->second != id) return pipelines;
  import_path_shaders_.erase(named);
  if (const auto entry = data_.find(id); entry != data_.end()) {
    std::vector<ShaderId> importers;
    for (const ShaderId& dependent : entry->second.dependents) {
      const ShaderData& dependent_data = data_.at(dependent);
      const auto resolved = dependent_data.resolved_imports.find(import_path);
      if (resolved != dependent_data.resolved_imports.end() && resolved->second == id) importers.push_back(dependent);
    }
    // The importers keep their old resolved entry, yet get() reports the import as not yet
    // available because its name is gone from import_path_shaders_. The next provider overwrites
    // that entry through resolve().
    for (const ShaderId& importer : importers) wait_for(import_path, importer);
  }
  return pipelines;
}

}  // namespace kelvra_shader::shader_cache
