#pragma once

// The shader cache, module kelvra_shader::shader_cache: the render world's copies of the shader
// assets, which shader provides each import name and which shaders import which, the importable
// modules registered in the composer, and the GPU shader modules compiled per shader and list of
// definitions, with the pipelines that asked for them so that a change to a shader reaches every
// pipeline built on it or on anything importing it.
//
// The cache does not lock: its owner (the pipeline cache) holds a mutex around every call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_asset/id.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/handles.hpp>
#include <platform/gpu/types.hpp>

#include "kelvra_shader/shader.hpp"
#include "kelvra_shader/shader_def_val.hpp"

// The composer, its error and the shader IR are only named here, so that the pipeline cache and
// everything that includes it do not parse them; shader_cache.cpp and the callers that look into
// a composer error include their headers.
namespace platform::shader::ir {
struct Module;
}  // namespace platform::shader::ir

namespace shadeloom::compose {
class Composer;
struct ComposerError;
}  // namespace shadeloom::compose

namespace kelvra_shader::shader_cache {

using ShaderId = kelvra_asset::AssetId<shader::Shader>;
// A pipeline of the pipeline cache: its plain index.
using PipelineId = std::size_t;

// What the module loader turns into a GPU module.
struct ShaderCacheSource {
  // SPIR-V bytes, borrowed from the shader for the call. The cache hands none to the loader while
  // the GPU layer cannot take SPIR-V: such shaders fail with `UnsupportedShaderSource`.
  struct SpirV {
    std::span<const std::uint8_t> bytes;
  };
  // A composed module, shared so the loader can hand it to the GPU layer without copying.
  struct IrModule {
    std::shared_ptr<const platform::shader::ir::Module> module;
  };

  std::variant<SpirV, IrModule> value;
};

// Why a pipeline stage got no module. The first four cases are the pipeline cache's own; the next
// two fail the pipeline for good (nothing that can still load will change them); the last is what
// the pipeline cache makes of a missing import once no shader load is left that could bring it.
class PipelineCacheError {
 public:
  // A shader the pipeline names is not in the cache.
  struct ShaderNotLoaded {
    ShaderId id;
  };
  // Composing the shader, or registering one of its imports, failed. The composer's error is
  // shared (never null), so this header needs only its name: `error->message()`,
  // `error->emit_to_string(cache.composer())` with shadeloom/compose/error.hpp.
  struct ProcessShaderError {
    std::shared_ptr<const shadeloom::compose::ComposerError> error;
  };
  // A shader the pipeline's shader imports is not in the cache yet: `importer` (the pipeline's
  // shader or one it imports, directly or not) names `import`, which no shader in the cache provides.
  struct ShaderImportNotYetAvailable {
    ShaderId importer;
    shader::ShaderImport import;
  };
  // The device rejected the composed module; its validation error's description.
  struct CreateShaderModule {
    std::string description;
  };
  // Registering imports ran into a cycle: the shaders of the cycle in import order, each importing
  // the next and the last the first.
  struct ImportCycle {
    std::vector<ShaderId> shaders;
  };
  // A GLSL, SPIR-V or WESL source, which cannot be made into a module here.
  using UnsupportedShaderSource = shader::UnsupportedShaderSource;
  // An import that nothing will provide: the shader at `importer_path` imports `import`, no shader
  // in the cache provides it and no shader is loading. The pipeline waits no longer, until a shader
  // arrives.
  struct ShaderImportMissing {
    ShaderId importer;
    std::string importer_path;
    shader::ShaderImport import;
  };
  // The device refused the pipeline made from the modules (against its layout, its stages or the
  // formats it draws into): the pipeline and the device's reason.
  struct CreatePipeline {
    std::string description;
  };

  enum class Kind : std::uint8_t {
    ShaderNotLoaded,
    ProcessShaderError,
    ShaderImportNotYetAvailable,
    CreateShaderModule,
    ImportCycle,
    UnsupportedShaderSource,
    ShaderImportMissing,
    CreatePipeline,
  };
  using Variant = std::variant<ShaderNotLoaded, ProcessShaderError, ShaderImportNotYetAvailable, CreateShaderModule,
                               ImportCycle, UnsupportedShaderSource, ShaderImportMissing, CreatePipeline>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> PipelineCacheError(V&& value)  // NOLINT: every case converts
      : value_(std::forward<V>(value)) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] std::string_view variant_name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Variant& value() const noexcept { return value_; }

  // Whether the cause may go away by itself (a shader still loading), so the pipeline is retried.
  [[nodiscard]] bool is_retryable() const noexcept {
    return kind() == Kind::ShaderNotLoaded || kind() == Kind::ShaderImportNotYetAvailable;
  }

  // The display text:
  //   "Shader {id} is not loaded"
  //   "Failed to process shader: {composer error headline}"
  //   "Shader import not yet available."
  //   "failed to create shader module: {description}"
  //   "Shader imports form a cycle: {id} -> {id} -> ... -> {first id again}"
  //   the refusal text of the unsupported source
  //   "Shader \"{path}\" imports {import}, which no loaded or loading shader provides", the
  //   import as the source writes it (a module name, or an asset path between double quotes).
  // A composer error's full report needs the composer: `ComposerError::emit_to_string`.
  [[nodiscard]] std::string to_string() const;
  // The case name with its fields: "ShaderNotLoaded(AssetId<...>{ index: 0, generation: 0})",
  // "CreateShaderModule(\"...\")", "ImportCycle([...])", "UnsupportedShaderSource(Glsl)", ...
  [[nodiscard]] std::string debug_string() const;

 private:
  Variant value_;
};

// Turns a source into a GPU module. The pipeline cache supplies it, bound to its render device;
// `validation` picks the checked or the trusted creation.
using ShaderModuleLoader = std::function<platform::base::Expected<platform::gpu::ShaderModule, PipelineCacheError>(
    const ShaderCacheSource& source, shader::ShaderValidation validation)>;

// Hashes a definition list as a whole, order included.
struct ShaderDefListHash {
  [[nodiscard]] std::size_t operator()(const std::vector<ShaderDefVal>& defs) const noexcept;
};

// What the cache knows of one shader id.
struct ShaderData {
  // The pipelines that asked for a module of this shader (`clear` answers them in ascending order).
  platform::base::HashSet<PipelineId> pipelines;
  // Compiled modules by the exact definition list they were asked with, order included.
  platform::base::HashMap<std::vector<ShaderDefVal>, platform::gpu::ShaderModule, ShaderDefListHash>
      processed_shaders;
  // The providers of this shader's imports that are known.
  platform::base::HashMap<shader::ShaderImport, ShaderId> resolved_imports;
  // The shaders that import this one.
  std::set<ShaderId> dependents;
};

class ShaderCache {
 public:
  using Composer = shadeloom::compose::Composer;
  using ShaderMap = platform::base::HashMap<ShaderId, shader::Shader>;
  using ImportMap = platform::base::HashMap<shader::ShaderImport, ShaderId>;

  // Empty, with a composer that does not validate final modules and validates against the
  // capabilities the features and downlevel flags allow.
  ShaderCache(platform::gpu::Features features, platform::gpu::DownlevelFlags downlevel, ShaderModuleLoader load_module);

  ShaderCache(const ShaderCache&) = delete;
  ShaderCache& operator=(const ShaderCache&) = delete;
  ShaderCache(ShaderCache&&) noexcept;
  ShaderCache& operator=(ShaderCache&&) noexcept;
  ~ShaderCache();

  // Stores or replaces a shader. Answers the pipelines to rebuild: those that used it or anything
  // importing it, and, when it takes over an import name from another shader, those that used
  // that name. A pipeline may be named more than once.
  std::vector<PipelineId> set_shader(ShaderId id, shader::Shader shader);
  // Forgets a shader; answers the pipelines to rebuild as `set_shader` does. Shaders that imported
  // it wait for a new provider of its import path.
  std::vector<PipelineId> remove(ShaderId id);

  // The module of one pipeline stage: the shader composed with `shader_defs` and then its own
  // definitions (which win over requested ones of the same name), compiled by the module loader
  // and kept for the next request with the same list in the same order. The module lives in the
  // cache: copy the handle before the cache changes again.
  [[nodiscard]] platform::base::Expected<const platform::gpu::ShaderModule*, PipelineCacheError> get(
      PipelineId pipeline, ShaderId id, const std::vector<ShaderDefVal>& shader_defs);

  // Drops the compiled modules of the shader and of every shader that imports it, directly or
  // through others, and their importable modules in the composer; answers the pipelines that used
  // any of them. Each shader is visited once, so import cycles end.
  std::vector<PipelineId> clear(ShaderId id);

  // Makes sure the composer has the module of `import` (one of `importer`'s imports) and of
  // everything it imports, registering providers after their own imports. Walks an explicit stack:
  // no recursion, however long the import chain. A provider missing from `import_path_shaders` or
  // `shaders` gives `ShaderImportNotYetAvailable` naming the shader that imports it; a provider met
  // again while its own imports are being registered gives `ImportCycle`.
  static platform::base::Expected<void, PipelineCacheError> add_import_to_composer(
      Composer& composer, const ImportMap& import_path_shaders, const ShaderMap& shaders, ShaderId importer,
      const shader::ShaderImport& import);

  // Read access for error reports and inspection.
  // The composer (shadeloom/compose/composer.hpp for its members).
  [[nodiscard]] const Composer& composer() const noexcept;
  [[nodiscard]] const ShaderMap& shaders() const noexcept { return shaders_; }
  [[nodiscard]] const ImportMap& import_path_shaders() const noexcept { return import_path_shaders_; }
  [[nodiscard]] const platform::base::HashMap<shader::ShaderImport, std::vector<ShaderId>>& waiting_on_import()
      const noexcept {
    return waiting_on_import_;
  }
  // The data of a shader id, or null when the cache has none.
  [[nodiscard]] const ShaderData* data(ShaderId id) const;

 private:
  // Records `provider` as the shader that provides `import` to `importer`.
  void resolve(ShaderId importer, const shader::ShaderImport& import, ShaderId provider);
  // Puts `importer` on the waiting list of `import`, once.
  void wait_for(const shader::ShaderImport& import, ShaderId importer);

  platform::base::HashMap<ShaderId, ShaderData> data_;
  ShaderModuleLoader load_module_;
  ShaderMap shaders_;
  ImportMap import_path_shaders_;
  platform::base::HashMap<shader::ShaderImport, std::vector<ShaderId>> waiting_on_import_;
  // Behind a pointer so that includers need not parse the composer; never null but after a move.
  std::unique_ptr<Composer> composer_;
};

}  // namespace kelvra_shader::shader_cache

namespace kelvra_shader {
using shader_cache::PipelineCacheError;
using shader_cache::ShaderCache;
using shader_cache::ShaderCacheSource;
using shader_cache::ShaderModuleLoader;
}  // namespace kelvra_shader
