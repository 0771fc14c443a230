// The standard material's shader libraries: the record, flag bits and surface record of
// `kelvra_pbr::pbr_types` and the material group of `kelvra_pbr::pbr_bindings`, composed in each
// of their forms, laid out against the C++ record the material writes, and run on the software
// Vulkan driver.

#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/pbr_material/uniform.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "gpu_compute_support.hpp"
#include "mesh_shader_support.hpp"

#include <kelvra_render/core_shader_libraries.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/shader/spirv/writer.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/testing/spirv_val.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::pbr_types_shader_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace flags = pbr_material::standard_material_flags;
using pbr_material::StandardMaterialUniform;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Bindings = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// What the material pipeline gives every material shader: the material group's number and, for
// a bindless material, BINDLESS; `names` adds further boolean definitions.
ShaderDefs material_defs(const std::vector<std::string>& names) {
  // Definitions shared by both forms. The 3 has to match the group that expected_bindings uses in
  // its keys and that the PbrBindingsGpu test binds its buffers to, so a change here means a
  // change in both.
  ShaderDefs defs;
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(3));
  // The shaders test these names with #ifdef, so a form is switched off by leaving its name out of
  // `names`. Nothing is inserted for an absent name, and a repeated one just overwrites itself.
  for (const std::string& name : names) defs.insert_or_assign(name, ShaderDefValue::Bool(true));
  return defs;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// What a device with binding arrays lets a bindless material shader do: index its resource arrays
// with an index that differs between invocations.
constexpr std::uint32_t BINDLESS_CAPABILITIES =
    platform::shader::valid::Capabilities::DEFAULT |
    platform::shader::valid::Capabilities::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING |
    platform::shader::valid::Capabilities::SAMPLER_NON_UNIFORM_INDEXING;

// A composer holding the bindless arrays and the two material libraries, validating against
// `capabilities`; none after a failure the test has been told of.
std::optional<shadeloom::compose::Composer> material_composer(
    std::uint32_t capabilities = platform::shader::valid::Capabilities::DEFAULT) {
  // The order matters: pbr_bindings declares variables of the StandardMaterial type that pbr_types
  // defines, so pbr_types goes in before it, and the bindless arrays come first of all.
  std::vector<shader_testing::Library> libraries;
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    // Of the core libraries only this one is picked out, by its file name, because the bindless
    // branch of every_binding_fragment imports its texture and sampler arrays.
    if (library.file_name == "bindless.wgsl") libraries.push_back({library.source, "bindless.wgsl"});
  }
  libraries.push_back({pbr_types_shader_source(), "pbr_types.wgsl"});
  libraries.push_back({pbr_bindings_shader_source(), "pbr_bindings.wgsl"});
  // Capabilities are fixed here, before any module is added. A test that needs both the default
  // set and BINDLESS_CAPABILITIES therefore keeps two composers instead of switching one.
  auto composer = shadeloom::compose::Composer().with_capabilities(capabilities);
  for (const shader_testing::Library& library : libraries) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) {
      // The failure is recorded here, with the composer supplied to render the message, so callers
      // only have to stop on an empty result and need not report it again.
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

// The struct type named `name` in `module`.
const ir::type::Struct* struct_named(const ir::Module& module, std::string_view name) {
  // The result points into `module`, so the module has to outlive it. It is null when no struct
  // has that name, and callers check for that before they look at members.
  for (const auto entry : module.types) {
    // get_if gives null for scalars, vectors, arrays and other non-struct types, so a type of
    // another kind that happens to share the name is passed over.
    const auto* record = std::get_if<ir::type::Struct>(&entry.value.inner);
    if (record != nullptr && shader_testing::own_name(entry.value.name) == name) return record;
  }
  return nullptr;
}

// The element stride of the array global `name`; 0 when there is none.
std::uint32_t stride_of_global(const ir::Module& module, std::string_view name) {
  for (const auto entry : module.global_variables) {
    if (shader_testing::own_name(entry.value.name) != name) continue;
    // A global with the right name but a type other than an array does not end the search; the
    // loop runs on and the function answers 0. Since no real stride is 0, a comparison with an
    // expected size fails in that case too.
    if (const auto* array = std::get_if<ir::type::Array>(&module.types[entry.value.ty].inner))
      return array->stride;
  }
  return 0;
}

// ---- Composition in every form -------------------------------------------------------------------

// The texture kinds in the order of their bindings from 1 on, with the definition a plain layout
// needs for each (none for the six the standard material has).
struct TextureKind {
  // Stem of the shader names: "_texture" and "_sampler" are appended to it, both for the plain
  // variables and for the fields of the index record.
  const char* name;
  // Null means the plain form declares the pair unconditionally; otherwise it is the definition
  // that has to be present for the pair to exist.
  const char* def;
};
// Position is meaning here: entry i has its texture at binding 2i + 1 and its sampler at 2i + 2.
// So depth_map, entry 5, sits at 11 and 12, anisotropy, entry 6, at 13 and 14, and specular_tint,
// entry 14, at 29 and 30. Inserting or reordering an entry moves every binding after it.
constexpr std::array<TextureKind, 15> TEXTURE_KINDS{{
    {"base_color", nullptr},
    {"emissive", nullptr},
    {"metallic_roughness", nullptr},
    {"occlusion", nullptr},
    {"normal_map", nullptr},
    {"depth_map", nullptr},
    {"anisotropy", "PBR_ANISOTROPY_TEXTURE_SUPPORTED"},
    {"specular_transmission", "PBR_TRANSMISSION_TEXTURES_SUPPORTED"},
    {"thickness", "PBR_TRANSMISSION_TEXTURES_SUPPORTED"},
    {"diffuse_transmission", "PBR_TRANSMISSION_TEXTURES_SUPPORTED"},
    {"clearcoat", "PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED"},
    {"clearcoat_roughness", "PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED"},
    {"clearcoat_normal", "PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED"},
    {"specular", "PBR_SPECULAR_TEXTURES_SUPPORTED"},
    {"specular_tint", "PBR_SPECULAR_TEXTURES_SUPPORTED"},
}};

// The distinct definitions named in TEXTURE_KINDS. With all four set the plain form declares each
// of the 15 pairs, which fills bindings 0 to 30 without a hole; a new definition in the table has
// to be added here as well.
constexpr const char* ALL_TEXTURE_DEFS[] = {
    "PBR_ANISOTROPY_TEXTURE_SUPPORTED", "PBR_TRANSMISSION_TEXTURES_SUPPORTED",
    "PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED", "PBR_SPECULAR_TEXTURES_SUPPORTED"};

// A fragment shader that reads the material and every texture of the group as its form declares
// them, the way the surface code does: through the slot's index record in bindless form.
std::string every_binding_fragment() {
  // Both lists of reads are always built and both end up in the source. The choice between them is
  // left to #ifdef BINDLESS when the shader is composed, so one string serves every form.
  std::string bindless_reads;
  std::string plain_reads;
  for (const TextureKind& kind : TEXTURE_KINDS) {
    const std::string n = kind.name;
    // No guard is needed around these reads, since the index record has a field for each kind
    // whatever the texture definitions say.
    bindless_reads += "    color += textureSample(bindless_textures_2d[indices." + n +
                      "_texture], bindless_samplers_filtering[indices." + n + "_sampler], in.uv);\n";
    // For base_color this samples pbr_bindings::base_color_texture through
    // pbr_bindings::base_color_sampler at in.uv.
    const std::string read = "    color += textureSample(pbr_bindings::" + n +
                             "_texture, pbr_bindings::" + n + "_sampler, in.uv);\n";
    // A read of an optional kind is wrapped in the same definition that declares its binding.
    // Without the guard the shader would name an undeclared variable, and every form lacking that
    // kind would fail to compose.
    plain_reads += kind.def == nullptr ? read : std::string("#ifdef ") + kind.def + "\n" + read + "#endif\n";
  }
  // The slot is the low 16 bits of material_and_lightmap_slot, so 0x00050002 selects slot 2. It is
  // a fragment input and can differ between fragments, and so can the texture and sampler indices
  // read through it, which is why this shader's bindless form is composed with
  // BINDLESS_CAPABILITIES. The two STANDARD_MATERIAL_ definitions only add statements that fill
  // fields of pbr_input; they declare no bindings.
  return R"(
#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_bindings
#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#endif

struct FragmentInput {
    @location(0) uv: vec2<f32>,
    @location(1) @interpolate(flat) material_and_lightmap_slot: u32,
}

@fragment
fn fragment(in: FragmentInput) -> @location(0) vec4<f32> {
    var pbr_input = pbr_types::pbr_input_new();
    var color = vec4<f32>(0.0);
#ifdef BINDLESS
    let slot = in.material_and_lightmap_slot & 0xffffu;
    let indices = pbr_bindings::material_indices[slot];
    pbr_input.material = pbr_bindings::material_array[indices.material];
)" + bindless_reads +
         R"(#else
    pbr_input.material = pbr_bindings::material;
)" + plain_reads +
         R"(#endif
#ifdef STANDARD_MATERIAL_CLEARCOAT
    pbr_input.clearcoat_N = normalize(pbr_input.N + vec3<f32>(pbr_input.material.clearcoat));
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    pbr_input.anisotropy_strength = pbr_input.material.anisotropy_strength;
    pbr_input.anisotropy_T = vec3<f32>(pbr_input.material.anisotropy_rotation, 0.0);
    pbr_input.anisotropy_B = cross(pbr_input.N, pbr_input.anisotropy_T);
#endif
    let flags = pbr_input.material.flags;
    let uv = (pbr_input.material.uv_transform * vec3<f32>(in.uv, 1.0)).xy;
    if ((flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS)
            == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK
        && color.a < pbr_input.material.alpha_cutoff) {
        color.a = 0.0;
    }
    if ((flags & pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT) == 0u) {
        color = color * pbr_input.material.base_color + vec4<f32>(pbr_input.clearcoat_N + pbr_input.anisotropy_B, 0.0);
    }
    return color + vec4<f32>(uv, pbr_input.specular_occlusion, 0.0);
}
)";
}

// The group-3 variables the form of `names` declares, in the module's own words.
Bindings expected_bindings(const std::vector<std::string>& names) {
  if (has(names, "BINDLESS")) {
    // These four are the whole answer for a bindless shader. Texture definitions in `names` are
    // ignored, because every texture is reached through the array at binding 5 and every sampler
    // through the one at binding 1.
    return {{{3, 0}, "material_indices: storage array<StandardMaterialBindings>"},
            {{3, 1}, "bindless_samplers_filtering: binding_array<sampler>"},
            {{3, 5}, "bindless_textures_2d: binding_array<texture_2d<f32>>"},
            {{3, 10}, "material_array: storage array<StandardMaterial>"}};
  }
  // The plain form starts from the single uniform record at binding 0, with the texture pairs
  // following it.
  Bindings out{{{3, 0}, "material: uniform StandardMaterial"}};
  // Numbers come from the position in the table, not from a running count, so a missing kind
  // leaves a hole. With only the transmission definition, entries 7 to 9 take bindings 15 to 20,
  // while 13 and 14 and everything from 21 on stay absent.
  for (std::uint32_t i = 0; i < TEXTURE_KINDS.size(); ++i) {
    if (TEXTURE_KINDS[i].def != nullptr && !has(names, TEXTURE_KINDS[i].def)) continue;
    out[{3, 2 * i + 1}] = std::string(TEXTURE_KINDS[i].name) + "_texture: texture_2d<f32>";
    out[{3, 2 * i + 2}] = std::string(TEXTURE_KINDS[i].name) + "_sampler: sampler";
  }
  return out;
}

TEST(PbrTypesShader, EveryFormComposesValidatesAndDeclaresItsBindings) {
  auto plain_composer = material_composer();
  auto bindless_composer = material_composer(BINDLESS_CAPABILITIES);
  // material_composer has already recorded why it failed, so this only keeps the test from
  // dereferencing an empty optional.
  ASSERT_TRUE(plain_composer.has_value() && bindless_composer.has_value());
  std::vector<std::vector<std::string>> cases;
  // The three switches give 2 x 2 x 2 = 8 cases. The two blocks below add two more with every
  // texture definition and one with a single definition, 11 in all.
  for (const bool bindless : {false, true}) {
    for (const bool clearcoat : {false, true}) {
      for (const bool anisotropy : {false, true}) {
        std::vector<std::string> names;
        if (bindless) names.emplace_back("BINDLESS");
        if (clearcoat) names.emplace_back("STANDARD_MATERIAL_CLEARCOAT");
        if (anisotropy) names.emplace_back("STANDARD_MATERIAL_ANISOTROPY");
        cases.push_back(std::move(names));
      }
    }
  }
  // The texture kinds the standard material lacks: bindings 13 to 30 of the plain form, nothing
  // new in the bindless one (its index record always has their fields).
  for (const bool bindless : {false, true}) {
    std::vector<std::string> names(std::begin(ALL_TEXTURE_DEFS), std::end(ALL_TEXTURE_DEFS));
    if (bindless) names.emplace_back("BINDLESS");
    cases.push_back(std::move(names));
  }
  // One texture definition on its own shows that the guards are independent: bindings 15 to 20
  // appear although 13 and 14 before them do not.
  cases.push_back({"PBR_TRANSMISSION_TEXTURES_SUPPORTED"});

  // The source is the same for all cases. What varies is the set of definitions, so any difference
  // between the modules comes from the libraries and the #ifdefs.
  const std::string fragment = every_binding_fragment();
  for (const auto& names : cases) {
    // Gives each case a distinct label, such as
    // "pbr_bindings_BINDLESS_STANDARD_MATERIAL_CLEARCOAT", used both in the failure trace and as
    // the name handed to compose_checked.
    std::string name = "pbr_bindings";
    for (const std::string& n : names) name += "_" + n;
    SCOPED_TRACE(name);
    const bool bindless = has(names, "BINDLESS");
    // Composer and capability argument have to be chosen together: the composer validates against
    // the set it was built with, and compose_checked is told the same one.
    const auto module =
        bindless ? shader_testing::compose_checked(*bindless_composer, fragment, material_defs(names), name,
                                                   BINDLESS_CAPABILITIES)
                 : shader_testing::compose_checked(*plain_composer, fragment, material_defs(names), name,
                                                   platform::shader::valid::Capabilities::DEFAULT);
    // An assertion, since the module is dereferenced next. It leaves the whole test, so the cases
    // after a failed one are not run.
    ASSERT_TRUE(module.has_value());
    // Comparing whole maps catches a binding too many as well as one missing, misnumbered or of
    // another type.
    EXPECT_EQ(shader_testing::resource_variables(*module), expected_bindings(names));
  }
}

TEST(PbrTypesShader, EachFormLacksTheOthersNames) {
  // A plain material shader that names a texture of a kind the material lacks, or a bindless one
  // that names the plain record, does not compose: the binding is not declared at all. Each read
  // composes under the definitions that declare it.
  auto composer = material_composer();
  // Default capabilities are enough even for the BINDLESS reads below, because they index the two
  // storage arrays with a constant and touch no array of textures or samplers.
  ASSERT_TRUE(composer.has_value());
  struct Case {
    // A WGSL expression of type u32, since it is assigned straight to the u32 output variable.
    const char* read;
    // Additional definitions under which `read` must fail to compose; an empty list means the
    // plain form with the six basic textures.
    std::vector<std::string> absent_with;
    // Additional definitions under which the very same source must compose.
    std::vector<std::string> present_with;
  };
  // The thickness case keeps the anisotropy definition set while it expects a failure, so it also
  // shows that one kind's definition does not bring in another's textures. The last four cases go
  // both ways between the plain and the bindless form.
  const std::vector<Case> cases{
      {"textureDimensions(pbr_bindings::anisotropy_texture).x", {}, {"PBR_ANISOTROPY_TEXTURE_SUPPORTED"}},
      {"textureDimensions(pbr_bindings::thickness_texture).x",
       {"PBR_ANISOTROPY_TEXTURE_SUPPORTED"},
       {"PBR_TRANSMISSION_TEXTURES_SUPPORTED"}},
      {"textureDimensions(pbr_bindings::clearcoat_normal_texture).x",
       {},
       {"PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED"}},
      {"textureDimensions(pbr_bindings::specular_tint_texture).x", {}, {"PBR_SPECULAR_TEXTURES_SUPPORTED"}},
      {"pbr_bindings::material.flags", {"BINDLESS"}, {}},
      {"textureDimensions(pbr_bindings::depth_map_texture).x", {"BINDLESS"}, {}},
      {"pbr_bindings::material_indices[0].material", {}, {"BINDLESS"}},
      {"pbr_bindings::material_array[0].flags", {}, {"BINDLESS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    // For the first case the body becomes `out =
    // textureDimensions(pbr_bindings::anisotropy_texture).x;`. The shader does nothing else, so
    // the one name in `read` is all that can depend on the definitions.
    const std::string user = std::string(
                                 "#import kelvra_pbr::pbr_bindings\n"
                                 "@group(0) @binding(0) var<storage, read_write> out: u32;\n"
                                 "@compute @workgroup_size(1) fn main() { out = ") +
                             c.read + "; }\n";
    // Calls the composer directly instead of compose_checked, because here a failure is the
    // expected outcome.
    const auto absent = composer->make_ir_module(
        shadeloom::compose::IrModuleDescriptor{user, "user.wgsl", material_defs(c.absent_with), {}});
    // This sees only that composing failed, not why. The second compose of the same text is what
    // ties the failure to the definitions: if the source had some other mistake, that one would
    // fail too.
    EXPECT_FALSE(absent.has_value());
    const auto present = composer->make_ir_module(
        shadeloom::compose::IrModuleDescriptor{user, "user.wgsl", material_defs(c.present_with), {}});
    // The error is read only when there is one; on success the message is an empty string.
    EXPECT_TRUE(present.has_value()) << (present ? "" : present.error().emit_to_string(*composer));
  }
}

// ---- Layout against the CPU record ---------------------------------------------------------------

struct Field {
  // Must equal the member's name in the shader struct; the macro takes it from the C++ member by
  // stringizing.
  const char* name;
  // In bytes from the start of the record, the unit the shader module uses for its member offsets
  // as well.
  std::size_t offset;
  // In bytes, including padding inside the field: uv_transform counts 3 columns of 16 bytes, 48 in
  // all, though only 36 of them carry values.
  std::size_t size;
};

// The CPU record's fields the shader reads, in order; its two padding words are not among them.
#define KESTRY_PBR_FIELD(f) \
  Field { #f, offsetof(StandardMaterialUniform, f), sizeof(StandardMaterialUniform::f) }
// Order is significant, since the layout test compares entry i with member i of the shader struct
// and picks out entries 15 and 16 by number. The two padding words lie at byte 148, before
// anisotropy_rotation, and at byte 188, at the end; leaving them out here also keeps expect_record
// from comparing them.
const std::array<Field, 23> UNIFORM_FIELDS{
    KESTRY_PBR_FIELD(base_color),
    KESTRY_PBR_FIELD(emissive),
    KESTRY_PBR_FIELD(attenuation_color),
    KESTRY_PBR_FIELD(uv_transform),
    KESTRY_PBR_FIELD(reflectance),
    KESTRY_PBR_FIELD(perceptual_roughness),
    KESTRY_PBR_FIELD(metallic),
    KESTRY_PBR_FIELD(diffuse_transmission),
    KESTRY_PBR_FIELD(specular_transmission),
    KESTRY_PBR_FIELD(thickness),
    KESTRY_PBR_FIELD(ior),
    KESTRY_PBR_FIELD(attenuation_distance),
    KESTRY_PBR_FIELD(clearcoat),
    KESTRY_PBR_FIELD(clearcoat_perceptual_roughness),
    KESTRY_PBR_FIELD(anisotropy_strength),
    KESTRY_PBR_FIELD(anisotropy_rotation),
    KESTRY_PBR_FIELD(flags),
    KESTRY_PBR_FIELD(alpha_cutoff),
    KESTRY_PBR_FIELD(parallax_depth_scale),
    KESTRY_PBR_FIELD(max_parallax_layer_count),
    KESTRY_PBR_FIELD(lightmap_exposure),
    KESTRY_PBR_FIELD(max_relief_mapping_search_steps),
    KESTRY_PBR_FIELD(deferred_lighting_pass_id),
};
#undef KESTRY_PBR_FIELD

TEST(PbrTypesShader, TheShaderRecordsLayOutAsTheMaterialWritesThem) {
  // The WGSL record and the CPU one are kept in step by hand; this is where they must agree.
  auto plain_composer = material_composer();
  auto bindless_composer = material_composer(BINDLESS_CAPABILITIES);
  ASSERT_TRUE(plain_composer.has_value() && bindless_composer.has_value());
  // All texture definitions are set so that the plain module has a variable at every binding from
  // 0 to 30. The comparison with the index record at the end of this test needs one for each of
  // its 31 fields.
  std::vector<std::string> plain_names(std::begin(ALL_TEXTURE_DEFS), std::end(ALL_TEXTURE_DEFS));
  const auto plain =
      shader_testing::compose_checked(*plain_composer, every_binding_fragment(), material_defs(plain_names),
                                      "pbr_layout_plain", platform::shader::valid::Capabilities::DEFAULT);
  const auto bindless = shader_testing::compose_checked(*bindless_composer, every_binding_fragment(),
                                                        material_defs({"BINDLESS"}), "pbr_layout_bindless",
                                                        BINDLESS_CAPABILITIES);
  ASSERT_TRUE(plain.has_value() && bindless.has_value());

  // The same record is a uniform in one module and a storage array element in the other, so its
  // layout is checked in both.
  for (const ir::Module* module : {&*plain, &*bindless}) {
    const ir::type::Struct* material = struct_named(*module, "StandardMaterial");
    ASSERT_NE(material, nullptr);
    // The span includes the padding at the end: the last field ends at byte 188, and the 16-byte
    // alignment of the vec4 members rounds that up to 192.
    EXPECT_EQ(material->span, StandardMaterialUniform::SIZE);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(material->members.size(), UNIFORM_FIELDS.size());
    for (std::size_t i = 0; i < UNIFORM_FIELDS.size(); ++i) {
      // A member without a name is compared as an empty string, which matches no entry and so
      // shows up as a difference.
      EXPECT_EQ(material->members[i].name.value_or(""), UNIFORM_FIELDS[i].name) << i;
      EXPECT_EQ(material->members[i].offset, UNIFORM_FIELDS[i].offset) << UNIFORM_FIELDS[i].name;
    }
  }
  // The places a record without the alignment gap would get wrong.
  const ir::type::Struct* material = struct_named(*plain, "StandardMaterial");
  // anisotropy_strength ends at byte 148, but a vec2<f32> must start at a multiple of 8, so
  // anisotropy_rotation moves on to 152 and flags follows at 152 + 8 = 160. A C++ record without a
  // padding word there would put them at 148 and 156.
  EXPECT_EQ(material->members[15].offset, 152U) << "anisotropy_rotation";
  EXPECT_EQ(material->members[16].offset, 160U) << "flags";
  // Stride equal to the record's size means array elements follow one another without a gap, so
  // consecutive CPU records can be uploaded as they are.
  EXPECT_EQ(stride_of_global(*bindless, "material_array"), StandardMaterialUniform::SIZE);

  // The index record: field i is the bindless index of what the plain form binds at binding i.
  const Bindings plain_bindings = shader_testing::resource_variables(*plain);
  const ir::type::Struct* indices = struct_named(*bindless, "StandardMaterialBindings");
  ASSERT_NE(indices, nullptr);
  // 31 fields of 4 bytes each. With a stride of 124 too, the records are packed tightly, which is
  // what lets index_record describe a slot as a plain array of 31 words.
  EXPECT_EQ(indices->span, 124U);
  EXPECT_EQ(stride_of_global(*bindless, "material_indices"), 124U);
  ASSERT_EQ(indices->members.size(), 31U);
  for (std::uint32_t i = 0; i < 31; ++i) {
    const std::string field = indices->members[i].name.value_or("");
    EXPECT_EQ(indices->members[i].offset, 4 * i) << field;
    const auto bound = plain_bindings.find({3, i});
    ASSERT_NE(bound, plain_bindings.end()) << i;
    // Cuts the description at the colon: for binding 1, "base_color_texture: texture_2d<f32>"
    // becomes "base_color_texture". Binding 0 gives "material", the name of the field that holds
    // the material's index.
    EXPECT_EQ(bound->second.substr(0, bound->second.find(':')), field) << "binding " << i;
  }
}

// ---- On the GPU ----------------------------------------------------------------------------------

using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;

// Adds no data of its own to ComputeGpu, only the step from shader source to module, so that the
// GPU tests can work from WGSL text.
struct Gpu : gpu_compute::ComputeGpu {
  // Runs one invocation of the compute shader `source` with `entries` bound and answers what it
  // wrote to its outputs: group 0, bindings 0, 1, ..., of the given sizes.
  std::vector<std::vector<std::uint8_t>> run(std::string_view source, const ShaderDefs& defs, Entries entries,
                                             const std::vector<std::uint64_t>& sizes,
                                             const std::string& name) const {
    // A new composer for each run, with default capabilities. That also covers the bindless form
    // of READ_MATERIAL, which indexes storage arrays only and copies texture and sampler indices
    // as plain numbers, never using them on a binding array.
    auto composer = material_composer();
    // Failures come back as an empty list. Callers therefore assert the number of outputs before
    // they index the result.
    if (!composer) return {};
    auto module = shader_testing::compose_checked(*composer, source, defs, name,
                                                  platform::shader::valid::Capabilities::DEFAULT);
    if (!module) return {};
    // The 0 is the group that holds the outputs. Inputs in `entries` must use other groups, as the
    // callers do with 1 and 3.
    return run_outputs(*module, std::move(entries), 0, sizes, name);
  }
};

std::optional<Gpu> software_gpu() {
  // An empty result means there is no driver to run on, and the tests turn it into a skip, not a
  // failure.
  auto made = gpu_compute::software_gpu();
  if (!made) return std::nullopt;
  // Gpu has no constructor, so this is aggregate initialization: the braces move the device into
  // the base class part.
  return Gpu{std::move(*made)};
}

// Compares `count` 4-byte words at `offset` of two records, printing each differing word both as
// a float and as bits.
void expect_words(const std::uint8_t* actual, const std::uint8_t* expected, std::size_t offset,
                  std::size_t count, const std::string& what) {
  // `offset` is in bytes and `count` in words. A wrong word does not end the loop, so one run
  // lists every component that differs.
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t a = 0;
    std::uint32_t e = 0;
    // memcpy reads the word without any demand on the alignment of the byte buffers and without
    // aliasing a float as an integer.
    std::memcpy(&a, actual + offset + 4 * i, 4);
    std::memcpy(&e, expected + offset + 4 * i, 4);
    // The test is on bits, not on float values: 0.0 and -0.0 count as different, two NaNs with the
    // same bits as equal, and integer fields need no separate path.
    if (a == e) continue;
    float af = 0.0F;
    float ef = 0.0F;
    std::memcpy(&af, &a, 4);
    std::memcpy(&ef, &e, 4);
    // std::hex stays in force on the stream, so std::dec switches it back before the expected
    // value is printed.
    ADD_FAILURE() << what << ", component " << i << ": read " << af << " (0x" << std::hex << a
                  << "), expected " << std::dec << ef << " (0x" << std::hex << e << ")";
  }
}

// Compares the 192-byte record at `actual` with `expected` field by field; the UV transform's
// columns without their padding.
void expect_record(const std::uint8_t* actual, const StandardMaterialUniform& expected,
                   const std::string& what) {
  const auto bytes = expected.to_bytes();
  for (const Field& field : UNIFORM_FIELDS) {
    // Each column is a vec3<f32> in a 16-byte step, and the shader need not write the fourth word.
    // With the transform at byte 48, the columns are compared at 48, 64 and 80, and the words at
    // 60, 76 and 92 are left alone.
    if (std::string_view(field.name) == "uv_transform") {
      for (std::size_t column = 0; column < 3; ++column) {
        expect_words(actual, bytes.data(), field.offset + column * 16, 3,
                     what + ": uv_transform column " + std::to_string(column));
      }
      continue;
    }
    // The other fields consist of 4-byte words without gaps: reflectance gives 12 / 4 = 3
    // components, flags just one.
    expect_words(actual, bytes.data(), field.offset, field.size / 4, what + ": " + field.name);
  }
}

// Vectors of three are widened to vec4, with a scalar or 0 in w, so that each takes 16 bytes and
// reads back as four floats. is_orthographic goes through u32 because WGSL does not allow a bool
// in a storage buffer.
constexpr const char* DEFAULTS = R"(
#import kelvra_pbr::pbr_types

@group(0) @binding(0) var<storage, read_write> materials: array<pbr_types::StandardMaterial>;
@group(0) @binding(1) var<storage, read_write> vectors: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read_write> words: array<u32>;

@compute @workgroup_size(1)
fn main() {
    materials[0] = pbr_types::standard_material_new();
    let p = pbr_types::pbr_input_new();
    materials[1] = p.material;
    vectors[0] = vec4<f32>(p.diffuse_occlusion, p.specular_occlusion);
    vectors[1] = p.frag_coord;
    vectors[2] = p.world_position;
    vectors[3] = vec4<f32>(p.world_normal, p.anisotropy_strength);
    vectors[4] = vec4<f32>(p.N, 0.0);
    vectors[5] = vec4<f32>(p.V, 0.0);
    vectors[6] = vec4<f32>(p.lightmap_light, 0.0);
    vectors[7] = vec4<f32>(p.clearcoat_N, 0.0);
    vectors[8] = vec4<f32>(p.anisotropy_T, 0.0);
    vectors[9] = vec4<f32>(p.anisotropy_B, 0.0);
    words[0] = p.flags;
    words[1] = u32(p.is_orthographic);
}
)";

TEST(PbrTypesGpu, TheDefaultConstructorsReadBackFieldByField) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // No STANDARD_MATERIAL_ definition is set, yet the shader reads clearcoat_N and the anisotropy
  // vectors, so those fields must exist in every form. The sizes are two records, ten vec4s and
  // two words, in binding order; they also settle the lengths of the runtime-sized arrays.
  const auto out = gpu->run(DEFAULTS, material_defs({}), {}, {2 * 192, 10 * 16, 2 * 4}, "pbr_defaults");
  ASSERT_EQ(out.size(), 3U);

  // Only some fields are assigned below. The others, metallic and clearcoat among them, keep the
  // initial values of the C++ record, so the comparison depends on those as well.
  StandardMaterialUniform expected;
  expected.base_color = {1.0F, 1.0F, 1.0F, 1.0F};
  expected.emissive = {0.0F, 0.0F, 0.0F, 1.0F};
  expected.attenuation_color = {1.0F, 1.0F, 1.0F, 1.0F};
  expected.uv_transform = {{{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F}}};
  expected.reflectance = {0.5F, 0.5F, 0.5F};
  expected.perceptual_roughness = 0.5F;
  expected.ior = 1.5F;
  expected.attenuation_distance = 1.0F;
  expected.flags = flags::ALPHA_MODE_OPAQUE;
  expected.alpha_cutoff = 0.5F;
  expected.parallax_depth_scale = 0.1F;
  expected.max_parallax_layer_count = 16.0F;
  expected.max_relief_mapping_search_steps = 5;
  expected.deferred_lighting_pass_id = 1;
  expect_record(out[0].data(), expected, "standard_material_new");
  // The second record starts 192 bytes in. It shows that pbr_input_new fills its material with the
  // same defaults as standard_material_new.
  expect_record(out[0].data() + 192, expected, "pbr_input_new().material");

  using Vec4 = std::array<float, 4>;
  const std::vector<Vec4> vectors = as<Vec4>(out[1]);
  // Rows follow the indices the shader writes to: row i describes vectors[i]. The first row holds
  // diffuse_occlusion in its first three components and specular_occlusion in the last.
  const std::array<std::pair<const char*, Vec4>, 10> surface{{
      {"diffuse_occlusion, specular_occlusion", {1.0F, 1.0F, 1.0F, 1.0F}},
      {"frag_coord", {0.0F, 0.0F, 0.0F, 1.0F}},
      {"world_position", {0.0F, 0.0F, 0.0F, 1.0F}},
      {"world_normal, anisotropy_strength", {0.0F, 0.0F, 1.0F, 0.0F}},
      {"N", {0.0F, 0.0F, 1.0F, 0.0F}},
      {"V", {1.0F, 0.0F, 0.0F, 0.0F}},
      {"lightmap_light", {0.0F, 0.0F, 0.0F, 0.0F}},
      {"clearcoat_N", {0.0F, 0.0F, 0.0F, 0.0F}},
      {"anisotropy_T", {0.0F, 0.0F, 0.0F, 0.0F}},
      {"anisotropy_B", {0.0F, 0.0F, 0.0F, 0.0F}},
  }};
  // Guards the indexing below, and ties the 10 * 16 bytes requested above to the number of rows
  // here.
  ASSERT_EQ(vectors.size(), surface.size());
  for (std::size_t i = 0; i < surface.size(); ++i)
    EXPECT_EQ(vectors[i], surface[i].second) << surface[i].first;
  EXPECT_EQ(as<std::uint32_t>(out[2]), (std::vector<std::uint32_t>{0, 0})) << "flags, is_orthographic";
}

// The constants come out in a fixed order: 20 single bits, the mask at index 20, then seven alpha
// codes, 28 in all. The CPU list in the test must keep the same order. The loop length comes from
// arrayLength, so the `decoded` buffer needs one pair for each word of input.
constexpr const char* FLAG_WORDS = R"(
#import kelvra_pbr::pbr_types

@group(0) @binding(0) var<storage, read_write> constants: array<u32, 28>;
@group(0) @binding(1) var<storage, read_write> decoded: array<vec2<u32>>;
@group(1) @binding(0) var<storage> words: array<u32>;

// The alpha code whose constant the masked word equals; 7 for none.
fn alpha_code(flags: u32) -> u32 {
    let mode = flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE) { return 0u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK) { return 1u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_BLEND) { return 2u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_PREMULTIPLIED) { return 3u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ADD) { return 4u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MULTIPLY) { return 5u; }
    if (mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE) { return 6u; }
    return 7u;
}

@compute @workgroup_size(1)
fn main() {
    constants = array<u32, 28>(
        pbr_types::STANDARD_MATERIAL_FLAGS_BASE_COLOR_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_EMISSIVE_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_METALLIC_ROUGHNESS_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_OCCLUSION_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_DOUBLE_SIDED_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_TWO_COMPONENT_NORMAL_MAP,
        pbr_types::STANDARD_MATERIAL_FLAGS_FLIP_NORMAL_MAP_Y,
        pbr_types::STANDARD_MATERIAL_FLAGS_FOG_ENABLED_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_DEPTH_MAP_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TRANSMISSION_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_THICKNESS_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_DIFFUSE_TRANSMISSION_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_ATTENUATION_ENABLED_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_CLEARCOAT_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_CLEARCOAT_ROUGHNESS_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_CLEARCOAT_NORMAL_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_ANISOTROPY_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TINT_TEXTURE_BIT,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_BLEND,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_PREMULTIPLIED,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ADD,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MULTIPLY,
        pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE,
    );
    for (var i = 0u; i < arrayLength(&words); i++) {
        let flags = words[i];
        decoded[i] = vec2<u32>(flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS, alpha_code(flags));
    }
}
)";

TEST(PbrTypesGpu, FlagConstantsMatchTheCpuBitsAndTheAlphaModeIsTheMaskedTopBits) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  using kelvra_render::AlphaMode;
  // Flag words as the material writes them for each alpha mode, then hand-made ones: a
  // double-sided material in mask mode, every low bit, and the unassigned code 7.
  struct Case {
    const char* what;
    // The complete flag word handed to the shader.
    std::uint32_t word;
    // What must be left of `word` after masking with the reserved bits, still in its place at the
    // top.
    std::uint32_t masked;
    // What alpha_code must answer, 0 to 6 for the known modes and 7 when no constant matches.
    std::uint32_t code;
  };
  std::vector<Case> cases;
  // Sorted by alpha code, because the loop below takes the position in this list as the expected
  // code.
  const std::vector<std::pair<const char*, AlphaMode>> modes{
      {"opaque", AlphaMode::Opaque{}},
      {"mask", AlphaMode::Mask{0.3F}},
      {"blend", AlphaMode::Blend{}},
      {"premultiplied", AlphaMode::Premultiplied{}},
      {"add", AlphaMode::Add{}},
      {"multiply", AlphaMode::Multiply{}},
      {"alpha to coverage", AlphaMode::AlphaToCoverage{}}};
  // The code fills the top three bits, so the masked value is the code shifted by 29: mask, code
  // 1, gives 0x20000000 and alpha to coverage, code 6, gives 0xC0000000.
  for (std::uint32_t code = 0; code < modes.size(); ++code) {
    pbr_material::StandardMaterial material;
    material.alpha_mode = modes[code].second;
    // Settings other than the alpha mode, the same for all seven materials. Whatever bits they put
    // into the word must vanish under the mask.
    material.double_sided = true;
    material.attenuation_distance = 4.0F;
    // The word comes from the function that builds the material's uniform, so this checks that the
    // shader decodes what the CPU side encodes, not just a hand-written shift.
    const std::uint32_t word = pbr_material::standard_material_uniform(material, {}).flags;
    cases.push_back({modes[code].first, word, code << 29, code});
  }
  // 0x20000010 is 1 << 29, the code for mask, together with 1 << 4, the double-sided bit.
  cases.push_back({"double-sided mask", 0x20000010U, 0x20000000U, 1});
  // All 29 lower bits are set and the code is 0. A mask reaching one bit too low would leave
  // something behind, and the word would no longer decode as opaque.
  cases.push_back({"every bit below the alpha code", 0x1FFFFFFFU, 0, 0});
  // 7 << 29 with bit 0 added. No alpha constant has this value, so alpha_code falls through to its
  // last return.
  cases.push_back({"code 7", 0xE0000001U, 0xE0000000U, 7});

  std::vector<std::uint32_t> words;
  for (const Case& c : cases) words.push_back(c.word);
  const gpu::Buffer input = gpu->buffer(bytes_of(words), gpu::BufferUsages::STORAGE);
  // No size is given for the binding, so arrayLength in the shader follows the buffer. There are 7
  // + 3 = 10 words, and as each yields a vec2<u32> of 8 bytes, the second output takes 80 bytes.
  const auto out =
      gpu->run(FLAG_WORDS, material_defs({}), {{1, {{0, gpu::BufferBinding{input, 0, std::nullopt}}}}},
               {28 * 4, cases.size() * 8}, "pbr_flag_words");
  ASSERT_EQ(out.size(), 2U);

  const std::vector<std::uint32_t> constants = as<std::uint32_t>(out[0]);
  // Entry i is compared with constants[i], so this list must follow the array in FLAG_WORDS line
  // by line.
  const std::vector<std::uint32_t> cpu{flags::BASE_COLOR_TEXTURE,
                                       flags::EMISSIVE_TEXTURE,
                                       flags::METALLIC_ROUGHNESS_TEXTURE,
                                       flags::OCCLUSION_TEXTURE,
                                       flags::DOUBLE_SIDED,
                                       flags::UNLIT,
                                       flags::TWO_COMPONENT_NORMAL_MAP,
                                       flags::FLIP_NORMAL_MAP_Y,
                                       flags::FOG_ENABLED,
                                       flags::DEPTH_MAP,
                                       flags::SPECULAR_TRANSMISSION_TEXTURE,
                                       flags::THICKNESS_TEXTURE,
                                       flags::DIFFUSE_TRANSMISSION_TEXTURE,
                                       flags::ATTENUATION_ENABLED,
                                       flags::CLEARCOAT_TEXTURE,
                                       flags::CLEARCOAT_ROUGHNESS_TEXTURE,
                                       flags::CLEARCOAT_NORMAL_TEXTURE,
                                       flags::ANISOTROPY_TEXTURE,
                                       flags::SPECULAR_TEXTURE,
                                       flags::SPECULAR_TINT_TEXTURE,
                                       flags::ALPHA_MODE_RESERVED_BITS,
                                       flags::ALPHA_MODE_OPAQUE,
                                       flags::ALPHA_MODE_MASK,
                                       flags::ALPHA_MODE_BLEND,
                                       flags::ALPHA_MODE_PREMULTIPLIED,
                                       flags::ALPHA_MODE_ADD,
                                       flags::ALPHA_MODE_MULTIPLY,
                                       flags::ALPHA_MODE_ALPHA_TO_COVERAGE};
  EXPECT_EQ(constants, cpu);
  // Bits 0 to 19, one each.
  for (std::uint32_t bit = 0; bit < 20; ++bit) EXPECT_EQ(constants[bit], 1U << bit) << bit;
  // The mask covers bits 29 to 31. None of the constants listed here uses bits 20 to 28.
  EXPECT_EQ(constants[20], 0xE0000000U);

  const auto decoded = as<std::array<std::uint32_t, 2>>(out[1]);
  // Stops before the loop indexes both lists with the same i.
  ASSERT_EQ(decoded.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(decoded[i][0], cases[i].masked) << cases[i].what;
    EXPECT_EQ(decoded[i][1], cases[i].code) << cases[i].what;
  }
}

// The bindless branch writes one result for each slot, so both outputs must have room for as many
// elements as there are index records. The plain branch has no indices to report and writes zeros,
// which keeps both output bindings in use in either form.
constexpr const char* READ_MATERIAL = R"(
#import kelvra_pbr::pbr_types::StandardMaterial
#import kelvra_pbr::pbr_bindings

@group(0) @binding(0) var<storage, read_write> materials: array<StandardMaterial>;
@group(0) @binding(1) var<storage, read_write> texture_indices: array<vec2<u32>>;

@compute @workgroup_size(1)
fn main() {
#ifdef BINDLESS
    for (var slot = 0u; slot < arrayLength(&pbr_bindings::material_indices); slot++) {
        let indices = pbr_bindings::material_indices[slot];
        materials[slot] = pbr_bindings::material_array[indices.material];
        texture_indices[slot] = vec2<u32>(indices.base_color_texture, indices.depth_map_sampler);
    }
#else
    materials[0] = pbr_bindings::material;
    texture_indices[0] = vec2<u32>(0u);
#endif
}
)";

// An index record of 31 entries: the material's index, then texture and sampler indices.
std::array<std::uint32_t, 31> index_record(std::uint32_t material, std::uint32_t base_color_texture,
                                           std::uint32_t depth_map_sampler) {
  std::array<std::uint32_t, 31> out{};
  // Every entry first gets a value of its own, 101 to 130, so a read from the wrong field can be
  // recognized: taking field 11 for depth_map_sampler would yield 111.
  for (std::uint32_t i = 1; i < 31; ++i) out[i] = 100 + i;
  out[0] = material;
  out[1] = base_color_texture;
  // depth_map is entry 5 of TEXTURE_KINDS, so its sampler has number 2 * 5 + 2 = 12; the base
  // color texture above, entry 0, has number 1.
  out[12] = depth_map_sampler;
  return out;
}

TEST(PbrBindingsGpu, BothFormsReadTheRecordTheMaterialWrites) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // A material whose every field differs from its neighbours', so a shifted field shows.
  pbr_material::StandardMaterial material;
  material.base_color = kelvra_color::LinearRgba{0.9F, 0.8F, 0.7F, 0.6F};
  material.emissive = kelvra_color::LinearRgba{0.1F, 0.2F, 0.3F, 1.0F};
  material.emissive_exposure_weight = 0.4F;
  material.attenuation_color = kelvra_color::LinearRgba{0.25F, 0.5F, 0.75F, 1.0F};
  material.uv_transform =
      vecmath::Affine2::from_scale_angle_translation({2.0F, 3.0F}, 0.5F, {0.125F, -0.25F});
  material.reflectance = 0.3F;
  material.perceptual_roughness = 0.35F;
  material.metallic = 0.45F;
  material.diffuse_transmission = 0.55F;
  material.specular_transmission = 0.65F;
  material.thickness = 0.75F;
  material.ior = 1.33F;
  material.attenuation_distance = 12.0F;
  material.clearcoat = 0.85F;
  material.clearcoat_perceptual_roughness = 0.95F;
  material.anisotropy_strength = 0.15F;
  material.anisotropy_rotation = 0.6F;
  material.double_sided = true;
  material.unlit = true;
  material.alpha_mode = kelvra_render::AlphaMode::Mask{0.3F};
  material.parallax_depth_scale = 0.05F;
  material.max_parallax_layer_count = 24.0F;
  material.lightmap_exposure = 2.5F;
  material.parallax_mapping_method = parallax::ParallaxMappingMethod::Relief{7};
  material.deferred_lighting_pass_id = 9;
  // The expected record and the uploaded bytes both come from this one conversion. What the test
  // checks is that the shader finds each field where the CPU put it, not the conversion itself.
  const StandardMaterialUniform custom = pbr_material::standard_material_uniform(material, {});
  // The record of a default material, different from the custom one, so that reading the wrong
  // element of the array shows.
  const StandardMaterialUniform fallback = pbr_material::standard_material_uniform({}, {});
  // Makes sure the custom record really carries a non-zero alpha code before its flags are used as
  // the expected value.
  ASSERT_EQ(custom.flags & flags::ALPHA_MODE_RESERVED_BITS, flags::ALPHA_MODE_MASK);

  {
    SCOPED_TRACE("plain");
    const auto bytes = custom.to_bytes();
    const gpu::Buffer uniform =
        gpu->buffer(std::span<const std::uint8_t>(bytes.data(), bytes.size()), gpu::BufferUsages::UNIFORM);
    // One record of 192 bytes and one pair of words. Only the record is compared, since the plain
    // branch writes just zeros to the other output.
    const auto out = gpu->run(READ_MATERIAL, material_defs({}),
                              {{3, {{0, gpu::BufferBinding{uniform, 0, StandardMaterialUniform::SIZE}}}}},
                              {192, 8}, "pbr_read_plain");
    ASSERT_EQ(out.size(), 2U);
    expect_record(out[0].data(), custom, "uniform material");
  }
  {
    SCOPED_TRACE("bindless");
    // Material records 0 (the default material) and 1 (the custom one); slots 0 and 1 both name
    // record 1 with different textures, slot 2 names record 0.
    std::vector<StandardMaterialUniform> records{fallback, custom};
    const std::vector<std::array<std::uint32_t, 31>> slots{index_record(1, 4, 5), index_record(1, 7, 8),
                                                           index_record(0, 2, 3)};
    // The records are uploaded as raw memory, so their size in C++ has to equal the shader's array
    // stride of 192 bytes, or record 1 would be read from the wrong place.
    const gpu::Buffer array = gpu->buffer(bytes_of(records), gpu::BufferUsages::STORAGE);
    const gpu::Buffer indices = gpu->buffer(bytes_of(slots), gpu::BufferUsages::STORAGE);
    // The index records go to binding 0 and the materials to binding 10. Bindings 1 and 5, the
    // sampler and texture arrays, get no entry because READ_MATERIAL does not use them.
    const auto out = gpu->run(READ_MATERIAL, material_defs({"BINDLESS"}),
                              {{3,
                                {{0, gpu::BufferBinding{indices, 0, std::nullopt}},
                                 {10, gpu::BufferBinding{array, 0, std::nullopt}}}}},
                              {3 * 192, 3 * 8}, "pbr_read_bindless");
    ASSERT_EQ(out.size(), 2U);
    expect_record(out[0].data(), custom, "slot 0");
    expect_record(out[0].data() + 192, custom, "slot 1 shares slot 0's material");
    // Slot 2 starts at byte 2 * 192 = 384.
    expect_record(out[0].data() + 384, fallback, "slot 2");
    // The pairs of the three slots in a row, base color texture first and depth map sampler
    // second. Slots 0 and 1 share a material but not these numbers, so the indices must come from
    // the slot and not from the material record.
    EXPECT_EQ(as<std::uint32_t>(out[1]), (std::vector<std::uint32_t>{4, 5, 7, 8, 2, 3}))
        << "each slot keeps its own texture indices";
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_types_shader_test
