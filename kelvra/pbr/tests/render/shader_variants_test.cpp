// Every shader variant the pipeline specializers can ask for composes, validates, and each of its
// entry points translates to SPIR-V that the SPIR-V tools accept for Vulkan 1.1.
//
// The variants come from the key types themselves: every bit of a key that no packed field claims
// is a flag, every value a field's mask can hold is a field value. Each specializer is asked for
// the empty key, each flag alone, each field value alone, and every pair of those whose definitions
// are not simply the union of the two alone (the pairs that interact, such as a tonemapping method
// with tonemapping in the shader). Keys the specializer refuses are left out; keys that give the
// same definitions as another are composed once.

#include "kelvra_pbr/decal/forward.hpp"
#include "kelvra_pbr/deferred/deferred_lighting.hpp"
#include "kelvra_pbr/extended_material.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/specialize.hpp"
#include "kelvra_pbr/pbr_material/key.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/shader_sources.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "compose_support.hpp"
#include "mesh_pipeline_support.hpp"
#include "render_device_support.hpp"
#include "shader_library_sources.hpp"
#include "vertex_layout_support.hpp"

#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <platform/base/uuid.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/shader/spirv/writer.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/spirv_val.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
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
      : libraries_(std::move(libraries)),
        composer_(composer_of(libraries_, library_defs())),
        capabilities_(capabilities) {}

  bool ready() const { return composer_.has_value(); }

  void check(const std::string& name, const Stage& stage) {
    DefSet key = def_set(stage.defs);
    if (!seen_.insert({stage.source.data(), std::move(key)}).second) return;
    ++compositions_;
    SCOPED_TRACE(name);
    auto module = composer_->make_ir_module(
        shadeloom::compose::IrModuleDescriptor{stage.source, "user.wgsl", compose_defs(stage.defs), {}});
    if (!module) {
      ADD_FAILURE() << module.error().emit_to_string(*composer_);
      return;
    }
    const auto info = platform::shader::valid::validate(*module, {}, {capabilities_});
    if (!info) {
      ADD_FAILURE() << info.error().describe();
      return;
    }
    for (const auto& entry : module->entry_points) {
      platform::shader::spirv::WriterOptions options;
      options.entry_point = entry.name;
      const auto words = platform::shader::spirv::write_module(*module, options);
      if (!words) {
        ADD_FAILURE() << entry.name << ": " << words.error().message;
        continue;
      }
      ++entry_points_;
      const auto [status, output] = platform::testing::spirv_val(*words, "variant", "vulkan1.1");
      EXPECT_EQ(status, 0) << entry.name << ": " << output;
    }
  }

  std::size_t compositions() const { return compositions_; }
  std::size_t entry_points() const { return entry_points_; }

 private:
  std::vector<Library> libraries_;
  std::optional<shadeloom::compose::Composer> composer_;
  std::uint32_t capabilities_;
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

// Stand-in handles for the standard material's own shaders (the test composes their sources).
kelvra_asset::Handle<kelvra_shader::Shader> stand_in(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(platform::base::UuidBits{n}));
}
const kelvra_asset::Handle<kelvra_shader::Shader> FRAGMENT = stand_in(0xF1);
const kelvra_asset::Handle<kelvra_shader::Shader> PREPASS_FRAGMENT = stand_in(0xF2);
const kelvra_asset::Handle<kelvra_shader::Shader> DEFERRED_FRAGMENT = stand_in(0xF3);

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

}  // namespace
}  // namespace kelvra_pbr::render::shader_variants_test
