// Every shader variant the pipeline specializers can ask for composes, validates, and each of its
// entry points translates to SPIR-V that the SPIR-V tools accept, in each form the Vulkan back end
// writes: for Vulkan 1.1 and 1.3, checked and trusted.
//
// The variants come from the key types themselves: every bit of a key that no packed field claims
// is a flag, every value a field's mask can hold is a field value. Each specializer is asked for
// the empty key, each flag alone, each field value alone, and every pair of those whose definitions
// are not simply the union of the two alone (the pairs that interact, such as a tonemapping method
// with tonemapping in the shader). Keys the specializer refuses are left out; keys that give the
// same definitions as another are composed once.
//
// The passes whose keys are structs (tonemapping, the transparency resolve, the depth pyramid,
// ambient occlusion, reflections, volumetric fog, the sky, the environment-map generation) are
// packed into the same bit form: flags for their booleans and bit sets, fields for their enums by
// variant index, and for a number the key carries (a layer or sample count) a short list of values
// around the limits the code sets. Where the whole key space gives few distinct variants, every
// key is asked for, so that combinations whose definitions are just the union are composed too.

#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/decal/forward.hpp"
#include "kelvra_pbr/deferred/deferred_lighting.hpp"
#include "kelvra_pbr/extended_material.hpp"
#include "kelvra_pbr/light_probe/generate.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/specialize.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/key.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/shader_sources.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/pipeline.hpp"

#include "compose_support.hpp"
#include "mesh_pipeline_support.hpp"
#include "render_device_support.hpp"
#include "shader_library_sources.hpp"
#include "vertex_layout_support.hpp"

#include <kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp>
#include <kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_core_pipeline/oit/resolve/pipeline.hpp>
#include <kelvra_core_pipeline/oit/settings.hpp>
#include <kelvra_core_pipeline/tonemapping/pipeline.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/base/uuid.hpp>
#include <platform/shader/spirv/writer.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/spirv_val.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::shader_variants_test {
namespace {

using namespace shader_testing;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;
using kelvra_shader::ShaderDefVal;
using mesh::MeshPipelineKey;
using Bits = std::uint64_t;

// A packed field of a key: its shift and its (unshifted) mask.
struct Field {
  unsigned shift;
  Bits mask;
};

// The flags and field values of a 64-bit key whose fields are `fields`, bits [`limit`, 64) left out.
struct KeySpace {
  std::vector<Bits> flags;
  std::vector<std::vector<Bits>> field_values;  // per field, its non-zero values, shifted
};

KeySpace key_space(const std::vector<Field>& fields, unsigned limit = 64) {
  Bits claimed = 0;
  KeySpace space;
  for (const Field& field : fields) {
    claimed |= field.mask << field.shift;
    std::vector<Bits> values;
    for (Bits v = 1; v <= field.mask; ++v) values.push_back(v << field.shift);
    space.field_values.push_back(std::move(values));
  }
  for (unsigned bit = 0; bit < limit; ++bit) {
    if ((claimed & (Bits{1} << bit)) == 0) space.flags.push_back(Bits{1} << bit);
  }
  return space;
}

// The keys asked for: empty, each flag and field value alone, then pairs (flag with flag, flag with
// field value, values of two fields) that `interacts` says give more than their parts.
std::vector<Bits> variant_keys(const KeySpace& space, const std::function<bool(Bits, Bits)>& interacts) {
  std::vector<std::pair<Bits, int>> singles;  // key, field index (-1 for a flag)
  for (const Bits flag : space.flags) singles.emplace_back(flag, -1);
  for (std::size_t f = 0; f < space.field_values.size(); ++f) {
    for (const Bits v : space.field_values[f]) singles.emplace_back(v, static_cast<int>(f));
  }
  std::vector<Bits> keys{0};
  for (const auto& [key, field] : singles) keys.push_back(key);
  for (std::size_t i = 0; i < singles.size(); ++i) {
    for (std::size_t j = i + 1; j < singles.size(); ++j) {
      if (singles[i].second >= 0 && singles[i].second == singles[j].second) continue;
      if (interacts(singles[i].first, singles[j].first)) keys.push_back(singles[i].first | singles[j].first);
    }
  }
  return keys;
}

using DefSet = std::set<std::tuple<std::string, int, std::uint32_t>>;

DefSet def_set(const std::vector<ShaderDefVal>& defs) {
  DefSet out;
  for (const ShaderDefVal& def : defs) out.emplace(def.name(), static_cast<int>(def.kind()), def.as_uint());
  return out;
}

// The pipeline cache adds the device's storage-buffer count to every shader's definitions.
constexpr std::uint32_t STORAGE_BUFFERS = 8;

shadeloom::compose::ShaderDefs compose_defs(const std::vector<ShaderDefVal>& defs) {
  using shadeloom::compose::ShaderDefValue;
  shadeloom::compose::ShaderDefs out;
  for (const ShaderDefVal& def : defs) {
    switch (def.kind()) {
      case ShaderDefVal::Kind::Bool: out.insert_or_assign(def.name(), ShaderDefValue::Bool(def.as_bool())); break;
      case ShaderDefVal::Kind::Int: out.insert_or_assign(def.name(), ShaderDefValue::Int(def.as_int())); break;
      case ShaderDefVal::Kind::UInt: out.insert_or_assign(def.name(), ShaderDefValue::UInt(def.as_uint())); break;
    }
  }
  out.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(STORAGE_BUFFERS));
  return out;
}

// One shader of a variant: its source and its definitions.
struct Stage {
  std::string_view source;
  std::vector<ShaderDefVal> defs;
};

// Composes, validates, and writes and checks each entry point of every distinct (source, defs) of
// `stages`; answers how many distinct compositions it made.
class VariantChecker {
 public:
  explicit VariantChecker(std::vector<Library> libraries = pbr_libraries(),
                          std::uint32_t capabilities = platform::shader::valid::Capabilities::DEFAULT)
      : libraries_(std::move(libraries)), capabilities_(capabilities) {
    composer(0);
  }

  bool ready() const { return composers_.at(0).has_value(); }

  // `extra_capabilities` are those of the device the variant is asked for beyond the checker's.
  void check(const std::string& name, const Stage& stage, std::uint32_t extra_capabilities = 0) {
    DefSet key = def_set(stage.defs);
    key.emplace("(capabilities)", 0, extra_capabilities);
    if (!seen_.insert({stage.source.data(), std::move(key)}).second) return;
    ++compositions_;
    SCOPED_TRACE(name);
    std::optional<shadeloom::compose::Composer>& composer = this->composer(extra_capabilities);
    ASSERT_TRUE(composer.has_value());
    auto module = composer->make_ir_module(
        shadeloom::compose::IrModuleDescriptor{stage.source, "user.wgsl", compose_defs(stage.defs), {}});
    if (!module) {
      ADD_FAILURE() << module.error().emit_to_string(*composer);
      return;
    }
    const auto info = platform::shader::valid::validate(*module, {}, {capabilities_ | extra_capabilities});
    if (!info) {
      ADD_FAILURE() << info.error().describe();
      return;
    }
    // Each entry point as the Vulkan back end writes it for a Vulkan 1.1 device (SPIR-V 1.3) and a
    // 1.3 one (SPIR-V 1.6), for a module it checks (indices clamped, loops bounded) and for one it
    // trusts (neither), each against the environment of that device.
    struct Target {
      const char* env;
      std::uint32_t version;
    };
    for (const auto& entry : module->entry_points) {
      ++entry_points_;
      for (const Target target : {Target{"vulkan1.1", 0x10300}, Target{"vulkan1.3", 0x10600}}) {
        for (const bool checked : {true, false}) {
          platform::shader::spirv::WriterOptions options;
          options.entry_point = entry.name;
          options.version = target.version;
          options.bounds_checks = checked;
          options.loop_bounding = checked;
          const std::string form =
              fmt::format("{} ({}, {})", entry.name, target.env, checked ? "checked" : "trusted");
          const auto words = platform::shader::spirv::write_module(*module, options);
          if (!words) {
            ADD_FAILURE() << form << ": " << words.error().message;
            continue;
          }
          const auto [status, output] = platform::testing::spirv_val(*words, "variant", target.env);
          EXPECT_EQ(status, 0) << form << ": " << output;
        }
      }
    }
  }

  std::size_t compositions() const { return compositions_; }
  std::size_t entry_points() const { return entry_points_; }

 private:
  // The composer that validates with the checker's capabilities and `extra`, made when first asked.
  std::optional<shadeloom::compose::Composer>& composer(std::uint32_t extra) {
    auto at = composers_.find(extra);
    if (at == composers_.end()) {
      at = composers_.emplace(extra, composer_of(libraries_, library_defs(), capabilities_ | extra)).first;
    }
    return at->second;
  }

  std::vector<Library> libraries_;
  std::uint32_t capabilities_;
  std::map<std::uint32_t, std::optional<shadeloom::compose::Composer>> composers_;
  std::set<std::pair<const char*, DefSet>> seen_;
  std::size_t compositions_ = 0;
  std::size_t entry_points_ = 0;
};

// The mesh pipeline key's packed fields, from its own shifts and masks.
std::vector<Field> mesh_key_fields() {
  using K = MeshPipelineKey;
  return {{K::MSAA_SHIFT_BITS, K::MSAA_MASK_BITS},
          {K::BLEND_SHIFT_BITS, K::BLEND_MASK_BITS},
          {K::TONEMAP_METHOD_SHIFT_BITS, K::TONEMAP_METHOD_MASK_BITS},
          {K::SHADOW_FILTER_METHOD_SHIFT_BITS, K::SHADOW_FILTER_METHOD_MASK_BITS},
          {K::VIEW_PROJECTION_SHIFT_BITS, K::VIEW_PROJECTION_MASK_BITS},
          {K::SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS, K::SCREEN_SPACE_SPECULAR_TRANSMISSION_MASK_BITS},
          {K::PRIMITIVE_TOPOLOGY_SHIFT_BITS, K::PRIMITIVE_TOPOLOGY_MASK_BITS}};
}

// Whether the definitions of a | b are more than those of a and of b together.
template <class Defs>
std::function<bool(Bits, Bits)> interacting(Defs defs_of_key) {
  return [defs_of_key](Bits a, Bits b) {
    const auto both = defs_of_key(a | b);
    if (!both) return false;
    const auto da = defs_of_key(a);
    const auto db = defs_of_key(b);
    if (!da || !db) return true;
    DefSet parts = *da;
    parts.insert(db->begin(), db->end());
    return !std::includes(parts.begin(), parts.end(), both->begin(), both->end());
  };
}

// Every key of `space` (each flag set or not, each field at each of its values), none when there
// are more than 4,096 of them.
std::vector<Bits> every_key(const KeySpace& space) {
  std::vector<Bits> keys{0};
  const auto spread = [&](const std::vector<Bits>& values) {
    if (keys.size() * (values.size() + 1) > 4096) return false;
    const std::size_t before = keys.size();
    for (const Bits value : values) {
      for (std::size_t i = 0; i < before; ++i) keys.push_back(keys[i] | value);
    }
    return true;
  };
  for (const Bits flag : space.flags) {
    if (!spread({flag})) return {};
  }
  for (const std::vector<Bits>& values : space.field_values) {
    if (!spread(values)) return {};
  }
  return keys;
}

// What a specializer gives for a packed key: the stages to compose with the device capabilities they
// need beyond the checker's, none for a key it refuses or a packing that is no key.
struct Specialized {
  std::vector<Stage> stages;
  std::uint32_t capabilities = 0;
};
using Specializer = std::function<std::optional<Specialized>(Bits)>;

// Asks `specializer` for the keys of `space` that `variant_keys` picks and checks every stage of
// each key it gives; answers how many keys it gave stages for.
std::size_t check_keys(VariantChecker& checker, const std::string& what, const KeySpace& space,
                       const Specializer& specializer) {
  std::vector<const char*> sources;  // a stage's source by its index here
  const auto source_index = [&](std::string_view source) {
    const auto at = std::find(sources.begin(), sources.end(), source.data());
    if (at != sources.end()) return static_cast<std::uint32_t>(at - sources.begin());
    sources.push_back(source.data());
    return static_cast<std::uint32_t>(sources.size() - 1);
  };
  const auto defs_of_key = [&](Bits key) -> std::optional<DefSet> {
    const auto made = specializer(key);
    if (!made) return std::nullopt;
    DefSet out{{"(capabilities)", 0, made->capabilities}};
    for (std::size_t i = 0; i < made->stages.size(); ++i) {
      const Stage& stage = made->stages[i];
      const std::string prefix = std::to_string(i) + ":";
      out.emplace(prefix + "(source)", 0, source_index(stage.source));
      for (const auto& [name, kind, value] : def_set(stage.defs)) out.emplace(prefix + name, kind, value);
    }
    return out;
  };
  // Every key when the key space gives few distinct variants (asking is cheap, composing is not);
  // else each flag and field value alone and the pairs that interact.
  constexpr std::size_t FEW = 16;
  std::vector<Bits> keys = every_key(space);
  std::set<DefSet> variants;
  for (const Bits key : keys) {
    if (auto defs = defs_of_key(key)) variants.insert(std::move(*defs));
    if (variants.size() > FEW) break;
  }
  if (keys.empty() || variants.size() > FEW) keys = variant_keys(space, interacting(defs_of_key));
  std::size_t given = 0;
  for (const Bits key : keys) {
    const auto made = specializer(key);
    if (!made) continue;
    ++given;
    for (std::size_t i = 0; i < made->stages.size(); ++i) {
      checker.check(what + " key " + std::to_string(key) + " stage " + std::to_string(i), made->stages[i],
                    made->capabilities);
    }
  }
  return given;
}

// The field that holds `count` values (0 to `count` - 1) just above bit `shift`.
constexpr Field field_of(unsigned shift, std::size_t count) {
  return {shift, std::bit_ceil(static_cast<Bits>(count)) - 1};
}
constexpr unsigned end_of(Field field) {
  return field.shift + static_cast<unsigned>(std::bit_width(field.mask));
}
constexpr Bits value_of(Bits key, Field field) { return (key >> field.shift) & field.mask; }

// Stand-in handles for the standard material's own shaders (the test composes their sources).
kelvra_asset::Handle<kelvra_shader::Shader> stand_in(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(platform::base::UuidBits{n}));
}
const kelvra_asset::Handle<kelvra_shader::Shader> FRAGMENT = stand_in(0xF1);
const kelvra_asset::Handle<kelvra_shader::Shader> PREPASS_FRAGMENT = stand_in(0xF2);
const kelvra_asset::Handle<kelvra_shader::Shader> DEFERRED_FRAGMENT = stand_in(0xF3);

// Stand-in shader handles for the sources of the screen and compute passes.
class StandIns {
 public:
  kelvra_asset::Handle<kelvra_shader::Shader> add(std::string_view source) {
    sources_.emplace_back(stand_in(0x100 + sources_.size()), source);
    return sources_.back().first;
  }
  // The source `shader` stands for; empty (which does not compose) for an unknown handle.
  std::string_view source(const kelvra_asset::Handle<kelvra_shader::Shader>& shader) const {
    for (const auto& [handle, source] : sources_) {
      if (handle.id() == shader.id()) return source;
    }
    return {};
  }
  // The stages of a render pipeline: the vertex stage, then the fragment stage when it has one.
  std::vector<Stage> stages(const rr::RenderPipelineDescriptor& d) const {
    std::vector<Stage> out{{source(d.vertex.shader), d.vertex.shader_defs}};
    if (d.fragment) out.push_back({source(d.fragment->shader), d.fragment->shader_defs});
    return out;
  }
  Stage stage(const rr::ComputePipelineDescriptor& d) const { return {source(d.shader), d.shader_defs}; }

 private:
  std::vector<std::pair<kelvra_asset::Handle<kelvra_shader::Shader>, std::string_view>> sources_;
};

// The source a descriptor's shader handle stands for: the standard material's own shaders, else
// the pipeline's default (`fallback`).
std::string_view source_of(const kelvra_asset::Handle<kelvra_shader::Shader>& shader, std::string_view fallback) {
  if (shader.id() == FRAGMENT.id()) return pbr_shader_source();
  if (shader.id() == PREPASS_FRAGMENT.id()) return pbr_prepass_shader_source();
  if (shader.id() == DEFERRED_FRAGMENT.id()) return pbr_shader_source();
  return fallback;
}

// The properties of material `m` with the standard material's fragment shaders in their slots, as
// an asset server would give them.
template <class M>
std::shared_ptr<const material::MaterialProperties> with_shaders(const M& m,
                                                                 const material::MaterialPreparationContext& context) {
  material::MaterialProperties properties = *material::material_properties(m, context);
  properties.shaders.push_back({material::MaterialFragmentShader{}.intern(), FRAGMENT});
  properties.shaders.push_back({material::PrepassFragmentShader{}.intern(), PREPASS_FRAGMENT});
  properties.shaders.push_back({material::DeferredFragmentShader{}.intern(), DEFERRED_FRAGMENT});
  return std::make_shared<const material::MaterialProperties>(std::move(properties));
}

class ShaderVariants : public ::testing::Test {
 protected:
  device_support::TestRenderDevice gpu_ = device_support::null_render_device_with_storage_buffers(STORAGE_BUFFERS);
  mesh::MeshPipeline mesh_pipeline_ = mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  // Every attribute the mesh pipeline reads.
  kelvra_mesh::MeshVertexBufferLayoutRef full_ = vertex_layout_support::layout_of(
      {Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL, Mesh::ATTRIBUTE_UV_0, Mesh::ATTRIBUTE_UV_1,
       Mesh::ATTRIBUTE_TANGENT, Mesh::ATTRIBUTE_COLOR, Mesh::ATTRIBUTE_JOINT_INDEX, Mesh::ATTRIBUTE_JOINT_WEIGHT});
  VariantChecker checker_;

  std::optional<std::vector<ShaderDefVal>> mesh_defs(Bits key) const {
    auto made = mesh_pipeline_.specialize(MeshPipelineKey(key), full_);
    if (!made || !made->fragment) return std::nullopt;
    return made->fragment->shader_defs;
  }

  static void report(const char* what, std::size_t keys, const VariantChecker& checker) {
    std::printf("%s: %zu keys, %zu compositions, %zu entry points\n", what, keys, checker.compositions(),
                checker.entry_points());
  }
  void report(const char* what, std::size_t keys) const { report(what, keys, checker_); }
};

TEST_F(ShaderVariants, EveryMeshAndStandardMaterialKeyComposesAndValidates) {
  ASSERT_TRUE(checker_.ready());
  const KeySpace space = key_space(mesh_key_fields());
  const auto defs_of_key = [this](Bits key) -> std::optional<DefSet> {
    auto defs = mesh_defs(key);
    if (!defs) return std::nullopt;
    return def_set(*defs);
  };
  const std::vector<Bits> keys = variant_keys(space, interacting(defs_of_key));

  // The standard material over the mesh pipeline: its vertex stage is the mesh shader, its fragment
  // stage the standard one, with the material's key bits (each below the depth bias word).
  material::MaterialPreparationContext context;
  context.material_layout = mesh_pipeline_.mesh_layouts.model_only;
  const auto properties = with_shaders(pbr_material::StandardMaterial{}, context);
  const material::MaterialPipeline pipeline{mesh_pipeline_};
  const material::MaterialPipelineSpecializer specializer{&pipeline, properties};
  const auto material_descriptor = [&](Bits mesh_key, Bits material_key) {
    return specializer.specialize(
        material::ErasedMaterialPipelineKey{MeshPipelineKey(mesh_key),
                                            material::ErasedMaterialKey(pbr_material::StandardMaterialKey{material_key}),
                                            kelvra_reflect::type_id_of<pbr_material::StandardMaterial>()},
        full_);
  };
  std::size_t asked = 0;
  for (const Bits key : keys) {
    auto made = material_descriptor(key, 0);
    if (!made) continue;  // refused by the specializer
    ++asked;
    const std::string name = "mesh key " + std::to_string(key);
    checker_.check(name + " vertex", {source_of(made->vertex.shader, mesh_shader_source()), made->vertex.shader_defs});
    ASSERT_TRUE(made->fragment.has_value());
    checker_.check(name + " fragment",
                   {source_of(made->fragment->shader, mesh_shader_source()), made->fragment->shader_defs});
  }
  const KeySpace material_space = key_space({}, pbr_material::StandardMaterialKey::DEPTH_BIAS_SHIFT);
  const auto material_defs = [&](Bits key) -> std::optional<DefSet> {
    auto made = material_descriptor(0, key);
    if (!made || !made->fragment) return std::nullopt;
    return def_set(made->fragment->shader_defs);
  };
  for (const Bits key : variant_keys(material_space, interacting(material_defs))) {
    auto made = material_descriptor(0, key);
    if (!made) continue;
    ++asked;
    checker_.check("material key " + std::to_string(key), {pbr_shader_source(), made->fragment->shader_defs});
  }
  report("mesh and standard material", asked);
}

TEST_F(ShaderVariants, EveryDeferredLightingKeyComposesAndValidates) {
  ASSERT_TRUE(checker_.ready());
  const deferred::DeferredLightingLayout layout{mesh_pipeline_, deferred::create_lighting_pass_id_layout(gpu_.device),
                                                {}};
  const auto defs_of_key = [&](Bits key) -> std::optional<DefSet> {
    return def_set(layout.specialize(MeshPipelineKey(key)).fragment->shader_defs);
  };
  const std::vector<Bits> keys = variant_keys(key_space(mesh_key_fields()), interacting(defs_of_key));
  for (const Bits key : keys) {
    const rr::RenderPipelineDescriptor made = layout.specialize(MeshPipelineKey(key));
    ASSERT_TRUE(made.fragment.has_value());
    checker_.check("deferred key " + std::to_string(key),
                   {deferred::deferred_lighting_shader_source(), made.fragment->shader_defs});
  }
  report("deferred lighting", keys.size());
}

// The prepass and shadow-caster pipelines of the standard material: every mesh key, and every
// material key over the depth prepass.
TEST_F(ShaderVariants, EveryPrepassAndShadowKeyComposesAndValidates) {
  ASSERT_TRUE(checker_.ready());
  const material::MaterialPipeline material_pipeline{mesh_pipeline_};
  material::MaterialPreparationContext context;
  context.material_layout = mesh_pipeline_.mesh_layouts.model_only;
  const prepass::PrepassPipelineSpecializer specializer{
      prepass::PrepassPipeline::create(gpu_.device, gpu_.adapter, mesh_pipeline_, material_pipeline, {}),
      with_shaders(pbr_material::StandardMaterial{}, context)};
  const auto descriptor = [&](Bits mesh_key, Bits material_key) {
    return specializer.specialize(
        material::ErasedMaterialPipelineKey{MeshPipelineKey(mesh_key),
                                            material::ErasedMaterialKey(pbr_material::StandardMaterialKey{material_key}),
                                            kelvra_reflect::type_id_of<pbr_material::StandardMaterial>()},
        full_);
  };
  const auto all_defs = [](const rr::RenderPipelineDescriptor& d) {
    DefSet out = def_set(d.vertex.shader_defs);
    if (d.fragment) {
      const DefSet more = def_set(d.fragment->shader_defs);
      out.insert(more.begin(), more.end());
      out.emplace("(fragment stage)", 0, 0);
    }
    return out;
  };
  const auto check = [&](const std::string& name, const rr::RenderPipelineDescriptor& d) {
    const std::string_view fallback = prepass::prepass_shader_source();
    checker_.check(name + " vertex", {source_of(d.vertex.shader, fallback), d.vertex.shader_defs});
    if (d.fragment) checker_.check(name + " fragment", {source_of(d.fragment->shader, fallback), d.fragment->shader_defs});
  };
  std::size_t asked = 0;
  const auto mesh_defs_of = [&](Bits key) -> std::optional<DefSet> {
    auto made = descriptor(key, 0);
    if (!made) return std::nullopt;
    return all_defs(*made);
  };
  for (const Bits key : variant_keys(key_space(mesh_key_fields()), interacting(mesh_defs_of))) {
    auto made = descriptor(key, 0);
    if (!made) continue;
    ++asked;
    check("prepass mesh key " + std::to_string(key), *made);
  }
  const Bits depth = MeshPipelineKey::DEPTH_PREPASS;
  const auto material_defs_of = [&](Bits key) -> std::optional<DefSet> {
    auto made = descriptor(depth, key);
    if (!made) return std::nullopt;
    return all_defs(*made);
  };
  const KeySpace material_space = key_space({}, pbr_material::StandardMaterialKey::DEPTH_BIAS_SHIFT);
  for (const Bits key : variant_keys(material_space, interacting(material_defs_of))) {
    auto made = descriptor(depth, key);
    if (!made) continue;
    ++asked;
    check("prepass material key " + std::to_string(key), *made);
  }
  report("prepass and shadow", asked);
}

// The forward decal's main pass: every mesh key flag and field value alone, each over the depth
// prepass (views without it skip the decal).
TEST_F(ShaderVariants, EveryForwardDecalKeyComposesAndValidates) {
  // The decal library itself in place of the stand-in, last since it imports the surface functions.
  std::vector<Library> libraries = pbr_libraries();
  std::erase_if(libraries, [](const Library& l) { return std::string_view(l.file) == "forward_decal.wgsl"; });
  libraries.push_back({decal::forward::forward_decal_shader_source(), "forward_decal.wgsl"});
  VariantChecker decals(std::move(libraries));
  ASSERT_TRUE(decals.ready());
  const material::MaterialPipeline pipeline{mesh_pipeline_};
  material::MaterialPreparationContext context;
  context.material_layout = mesh_pipeline_.mesh_layouts.model_only;
  const auto properties =
      with_shaders(decal::forward::ForwardDecalMaterial{pbr_material::StandardMaterial{},
                                                        decal::forward::ForwardDecalMaterialExt(1.0F)},
                   context);
  ASSERT_TRUE(properties->needs_depth_prepass);
  const material::MaterialPipelineSpecializer specializer{&pipeline, properties};
  std::size_t asked = 0;
  for (const Bits key : variant_keys(key_space(mesh_key_fields()), [](Bits, Bits) { return false; })) {
    auto made = specializer.specialize(
        material::ErasedMaterialPipelineKey{
            MeshPipelineKey(key | MeshPipelineKey::DEPTH_PREPASS), properties->material_key,
            kelvra_reflect::type_id_of<decal::forward::ForwardDecalMaterial>()},
        full_);
    if (!made || !made->fragment) continue;
    ++asked;
    decals.check("decal key " + std::to_string(key),
                   {source_of(made->fragment->shader, mesh_shader_source()), made->fragment->shader_defs});
  }
  report("forward decal", asked, decals);
}

// The GPU preprocessing compute pipelines: the mesh preprocessing and both parameter builders over
// every bit of their keys.
TEST_F(ShaderVariants, EveryGpuPreprocessingKeyComposesAndValidates) {
  // The mesh libraries and the preprocessing records; the culling passes take a push constant.
  std::vector<Library> libraries = mesh_libraries();
  libraries.push_back({kelvra_render::experimental::occlusion_culling::mesh_preprocess_types_shader_source(),
                       "mesh_preprocess_types.wgsl"});
  VariantChecker checker(std::move(libraries), platform::shader::valid::Capabilities::DEFAULT |
                                                   platform::shader::valid::Capabilities::PUSH_CONSTANT);
  ASSERT_TRUE(checker.ready());
  const rr::BindGroupLayout layout(gpu_.device.gpu_device().create_bind_group_layout({}));
  std::size_t asked = 0;
  const auto each = [&](const char* what, std::string_view source, const auto& pipeline, unsigned width,
                        const auto& asked_for) {
    using Key = typename std::decay_t<decltype(pipeline)>::Key;
    const auto defs_of_key = [&](Bits key) -> std::optional<DefSet> {
      return def_set(pipeline.specialize(Key{static_cast<std::uint8_t>(key)}).shader_defs);
    };
    for (const Bits key : variant_keys(key_space({}, width), interacting(defs_of_key))) {
      if (!asked_for(key)) continue;
      ++asked;
      checker.check(std::string(what) + " key " + std::to_string(key),
                     {source, pipeline.specialize(Key{static_cast<std::uint8_t>(key)}).shader_defs});
    }
  };
  const gpu_preprocess::PreprocessPipeline preprocess{{layout, {}, std::nullopt}};
  const gpu_preprocess::BuildIndirectParametersPipeline build{{layout, {}, std::nullopt}};
  // The preprocessing systems ask for occlusion culling only together with frustum culling: the
  // occlusion pass reads the culling boxes that only frustum culling declares.
  using PreprocessKey = gpu_preprocess::PreprocessPipelineKey;
  each("preprocess", mesh_preprocess_shader_source(), preprocess, 8, [](Bits key) {
    return (key & PreprocessKey::OCCLUSION_CULLING) == 0 || (key & PreprocessKey::FRUSTUM_CULLING) != 0;
  });
  each("build", build_indirect_params_shader_source(), build, 8, [](Bits) { return true; });
  report("gpu preprocessing", asked, checker);
}

// The libraries of the full-screen passes: the standard material's, the full-screen triangle and the
// reflection march.
std::vector<Library> screen_libraries() {
  std::vector<Library> out = pbr_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  out.push_back({ssr::raymarch_shader_source(), "raymarch.wgsl"});
  return out;
}

// Tonemapping: the grading flags as bits, the dither and the method by variant index above them.
TEST_F(ShaderVariants, EveryTonemappingKeyComposesAndValidates) {
  namespace tm = kelvra_core_pipeline::tonemapping;
  VariantChecker checker(screen_libraries());
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  const tm::TonemappingPipeline pipeline = tm::TonemappingPipeline::create(
      gpu_.device,
      kelvra_core_pipeline::FullscreenShader{
          shaders.add(kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source())},
      shaders.add(tm::tonemapping_shader_source()));
  constexpr auto GRADING =
      static_cast<unsigned>(std::bit_width(unsigned{tm::TonemappingGradingFlags::SECTIONAL_COLOR_GRADING}));
  constexpr Field DITHER = field_of(GRADING, tm::DebandDither::VARIANT_COUNT);
  constexpr Field METHOD = field_of(end_of(DITHER), tm::Tonemapping::VARIANT_COUNT);
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    const Bits dither = value_of(key, DITHER);
    const Bits method = value_of(key, METHOD);
    if (dither >= tm::DebandDither::VARIANT_COUNT || method >= tm::Tonemapping::VARIANT_COUNT)
      return std::nullopt;
    const tm::TonemappingPipelineKey k{
        tm::DebandDither(static_cast<std::size_t>(dither)), tm::Tonemapping(static_cast<std::size_t>(method)),
        tm::TonemappingGradingFlags{static_cast<std::uint8_t>(key & ((Bits{1} << GRADING) - 1))}};
    return Specialized{shaders.stages(pipeline.specialize(k))};
  };
  report("tonemapping",
         check_keys(checker, "tonemapping", key_space({DITHER, METHOD}, end_of(METHOD)), specializer),
         checker);
}

// The resolve of order-independent transparency: HDR or not, and the layer count. The count is any
// positive number (the queue gives none to a view without layers): one, the default, the count the
// settings warn above, and well above it.
TEST_F(ShaderVariants, EveryOitResolveKeyComposesAndValidates) {
  namespace oit = kelvra_core_pipeline::oit;
  VariantChecker checker(screen_libraries());
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  const kelvra_core_pipeline::FullscreenShader fullscreen{
      shaders.add(kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source())};
  const auto shader = shaders.add(oit::oit_resolve_shader_source());
  const oit::resolve::OitResolvePipeline layouts = oit::resolve::OitResolvePipeline::create(gpu_.device);
  const std::vector<std::int32_t> counts{oit::OrderIndependentTransparencySettings{}.layer_count, 1,
                                         oit::OIT_LAYER_COUNT_WARNING_LIMIT,
                                         4 * oit::OIT_LAYER_COUNT_WARNING_LIMIT};
  constexpr Bits HDR = 1;
  const Field count = field_of(1, counts.size());
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    const Bits index = value_of(key, count);
    if (index >= counts.size()) return std::nullopt;
    return Specialized{shaders.stages(oit::resolve::oit_resolve_pipeline_descriptor(
        layouts, fullscreen, shader, {counts[index], (key & HDR) != 0}))};
  };
  report("oit resolve", check_keys(checker, "oit resolve", key_space({count}, end_of(count)), specializer),
         checker);
}

// The depth pyramid's downsampling: multisampled input or not, first or second phase.
TEST_F(ShaderVariants, EveryDownsampleDepthKeyComposesAndValidates) {
  namespace mip = kelvra_core_pipeline::experimental::mip_generation;
  VariantChecker checker(mesh_libraries(), platform::shader::valid::Capabilities::DEFAULT |
                                               platform::shader::valid::Capabilities::PUSH_CONSTANT);
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  const mip::DownsampleDepthPipeline pipeline{
      rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout({})), std::nullopt,
      shaders.add(mip::downsample_depth_shader_source())};
  const auto limit =
      static_cast<unsigned>(std::bit_width(unsigned{mip::DownsampleDepthPipelineKey::SECOND_PHASE}));
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    return Specialized{{shaders.stage(pipeline.specialize({static_cast<std::uint8_t>(key)}))}};
  };
  report("downsample depth", check_keys(checker, "downsample depth", key_space({}, limit), specializer),
         checker);
}

// Ambient occlusion's main pass: temporal jitter, the quality by variant index, and for `Custom` a
// few sample counts: both below the clamp, the smallest, the largest the pass keeps, and above both;
// then its two fixed passes.
TEST_F(ShaderVariants, EverySsaoKeyComposesAndValidates) {
  using Quality = ssao::ScreenSpaceAmbientOcclusionQualityLevel;
  StandIns shaders;
  const rr::BindGroupLayout layout{platform::gpu::BindGroupLayout{}};
  const rr::Sampler sampler{rr::SamplerId::next(), platform::gpu::Sampler{}};
  const ssao::SsaoPipelines pipelines{{},
                                      {},
                                      layout,
                                      layout,
                                      layout,
                                      layout,
                                      rr::TextureView{platform::gpu::TextureView{}},
                                      sampler,
                                      sampler,
                                      shaders.add(ssao::ssao_shader_source())};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> custom{{0, 0}, {1, 1}, {16, 16}, {33, 17}};
  constexpr Bits JITTER = 1;
  constexpr Field KIND = field_of(1, static_cast<std::size_t>(Quality::Kind::Custom) + 1);
  const Field counts = field_of(end_of(KIND), custom.size());
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    const auto kind = static_cast<Quality::Kind>(value_of(key, KIND));
    const Bits index = value_of(key, counts);
    if (kind > Quality::Kind::Custom || index >= custom.size()) return std::nullopt;
    if (kind != Quality::Kind::Custom && index != 0) return std::nullopt;  // the counts are Custom's alone
    Quality quality{kind};
    if (kind == Quality::Kind::Custom) quality = Quality::custom(custom[index].first, custom[index].second);
    return Specialized{{shaders.stage(pipelines.specialize({quality, (key & JITTER) != 0}))}};
  };
  const std::size_t keys =
      check_keys(checker_, "ssao", key_space({KIND, counts}, end_of(counts)), specializer);
  // The depth chain and the denoiser: fixed pipelines without definitions.
  for (const std::string_view fixed :
       {ssao::preprocess_depth_shader_source(), ssao::spatial_denoise_shader_source()}) {
    checker_.check("ssao fixed pass", {fixed, {}});
  }
  report("ssao", keys);
}

// Screen-space reflections: the bits of the view's mesh layout, HDR, environment maps, and the
// device's binding arrays above them.
TEST_F(ShaderVariants, EveryScreenSpaceReflectionsKeyComposesAndValidates) {
  using render::mesh_view_bindings::MeshViewLayoutIndex;
  VariantChecker checker(screen_libraries());
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  ssr::ScreenSpaceReflectionsPipeline pipeline = ssr::ScreenSpaceReflectionsPipeline::create(
      gpu_.device, gpu_.adapter, mesh_pipeline_.view_layouts,
      kelvra_core_pipeline::FullscreenShader{
          shaders.add(kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source())},
      shaders.add(ssr::ssr_shader_source()));
  const auto view_bits = static_cast<unsigned>(std::bit_width(unsigned{MeshViewLayoutIndex::OIT_ENABLED}));
  const Bits HDR = Bits{1} << view_bits;
  const Bits ENVIRONMENT_MAPS = HDR << 1;
  const Bits BINDING_ARRAYS = ENVIRONMENT_MAPS << 1;
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    pipeline.binding_arrays_are_usable = (key & BINDING_ARRAYS) != 0;
    const ssr::ScreenSpaceReflectionsPipelineKey k{
        MeshViewLayoutIndex{static_cast<std::uint8_t>(key & (HDR - 1))}, (key & HDR) != 0,
        (key & ENVIRONMENT_MAPS) != 0};
    return Specialized{shaders.stages(pipeline.specialize(k))};
  };
  report("screen-space reflections",
         check_keys(checker, "ssr", key_space({}, std::bit_width(BINDING_ARRAYS)), specializer), checker);
}

// Volumetric fog: the bits of the view's mesh layout, then the pipeline's flags, over the hulls'
// vertex layout.
TEST_F(ShaderVariants, EveryVolumetricFogKeyComposesAndValidates) {
  using render::mesh_view_bindings::MeshViewLayoutIndex;
  using Flags = volumetric_fog::VolumetricFogPipelineKeyFlags;
  VariantChecker checker(screen_libraries());
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  const volumetric_fog::VolumetricFogPipeline pipeline = volumetric_fog::VolumetricFogPipeline::create(
      gpu_.device, mesh_pipeline_.view_layouts, shaders.add(volumetric_fog::volumetric_fog_shader_source()));
  const kelvra_mesh::MeshVertexBufferLayoutRef hull = vertex_layout_support::layout_of(
      {Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL, Mesh::ATTRIBUTE_UV_0});
  const auto view_bits = static_cast<unsigned>(std::bit_width(unsigned{MeshViewLayoutIndex::OIT_ENABLED}));
  const auto flag_bits = static_cast<unsigned>(std::bit_width(unsigned{Flags::DENSITY_TEXTURE}));
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    const volumetric_fog::VolumetricFogPipelineKey k{
        MeshViewLayoutIndex{static_cast<std::uint8_t>(key & ((Bits{1} << view_bits) - 1))}, hull,
        Flags{static_cast<std::uint8_t>(key >> view_bits)}};
    return Specialized{shaders.stages(pipeline.specialize(k))};
  };
  report("volumetric fog", check_keys(checker, "fog", key_space({}, view_bits + flag_bits), specializer),
         checker);
}

// The atmosphere's sky pass: the sample count (1, 2, 4 or 8, by its power of two) and dual-source
// blending, which the device's feature brings to the validator too; then its fixed passes.
TEST_F(ShaderVariants, EveryAtmosphereKeyComposesAndValidates) {
  std::vector<Library> libraries = mesh_libraries();
  libraries.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  // The environment pass reads the utilities too.
  libraries.push_back({rgb9e5_shader_source(), "rgb9e5.wgsl"});
  libraries.push_back({utils_shader_source(), "utils.wgsl"});
  for (const atmosphere::ShaderFile& file : atmosphere::atmosphere_library_shaders())
    libraries.push_back({file.source, file.file_name.data()});
  VariantChecker checker(std::move(libraries));
  ASSERT_TRUE(checker.ready());
  StandIns shaders;
  const rr::BindGroupLayout layout{platform::gpu::BindGroupLayout{}};
  const atmosphere::RenderSkyBindGroupLayouts pipeline{
      kelvra_core_pipeline::FullscreenShader{
          shaders.add(kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source())},
      shaders.add(atmosphere::atmosphere_shader_source(atmosphere::RENDER_SKY_SHADER_FILE)), layout, layout};
  constexpr Bits DUAL_SOURCE = 1;
  constexpr Field SAMPLES = field_of(1, std::bit_width(unsigned{kelvra_render::view::Msaa::Sample8}));
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    const bool dual = (key & DUAL_SOURCE) != 0;
    const auto samples = std::uint32_t{1} << value_of(key, SAMPLES);
    return Specialized{shaders.stages(pipeline.specialize({samples, dual})),
                       dual ? platform::shader::valid::Capabilities::DUAL_SOURCE_BLENDING : 0U};
  };
  const std::size_t keys = check_keys(checker, "sky", key_space({SAMPLES}, end_of(SAMPLES)), specializer);
  // The four tables and the environment pass: fixed pipelines without definitions.
  for (const std::string_view file :
       {atmosphere::TRANSMITTANCE_LUT_SHADER_FILE, atmosphere::MULTISCATTERING_LUT_SHADER_FILE,
        atmosphere::SKY_VIEW_LUT_SHADER_FILE, atmosphere::AERIAL_VIEW_LUT_SHADER_FILE,
        atmosphere::ENVIRONMENT_SHADER_FILE}) {
    checker.check(std::string(file), {atmosphere::atmosphere_shader_source(file), {}});
  }
  report("atmosphere", keys, checker);
}

// The environment-map generation passes: a device with or without subgroups, one combined bind group
// or two.
TEST_F(ShaderVariants, EveryProbeGenerationVariantComposesAndValidates) {
  namespace generate = light_probe::generate;
  StandIns shaders;
  const generate::GeneratorShaders sources{shaders.add(generate::downsample_shader_source()),
                                           shaders.add(generate::environment_filter_shader_source()),
                                           shaders.add(generate::copy_shader_source())};
  constexpr Bits SUBGROUP = 1;
  constexpr Bits COMBINED = 2;
  const auto specializer = [&](Bits key) -> std::optional<Specialized> {
    platform::gpu::Features features{};
    if ((key & SUBGROUP) != 0) features = features | platform::gpu::FeaturesNative::SUBGROUP;
    const bool combined = (key & COMBINED) != 0;
    Specialized made;
    for (const rr::ComputePipelineDescriptor& d : generate::generator_pipeline_descriptors(
             generate::create_generator_bind_group_layouts(gpu_.device, combined), sources,
             generate::base_shader_defs(features, combined), combined)) {
      made.stages.push_back(shaders.stage(d));
    }
    if ((key & SUBGROUP) != 0) made.capabilities = platform::shader::valid::Capabilities::SUBGROUP;
    return made;
  };
  report("probe generation", check_keys(checker_, "probe generation", key_space({}, 2), specializer));
}

}  // namespace
}  // namespace kelvra_pbr::render::shader_variants_test
