/*
 * Composes the shader library of mesh view records with a small user shader and checks the byte
 * layout of the resulting structs. records_of does the composing and reduces the module to a map
 * from struct name to span and member offsets, in which find looks a record up. One test holds
 * literal sizes against the module, with the cluster data as uniform and as storage buffers. The
 * other takes sizes and offsets from the CPU light structs and adds assertions on the flag values
 * to the shader text.
 */
#include "kelvra_pbr/render/mesh_view_types.hpp"

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"

#include "compose_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <variant>

namespace kelvra_pbr::render::mesh_view_types {
namespace {

using shadeloom::compose::ShaderDefValue;

// Every record of the library, used so that the composed module keeps them.
constexpr const char* USER = R"(
#import kelvra_pbr::mesh_view_types::{ClusterableObject, DirectionalCascade, DirectionalLight, Lights, Fog, ClusterableObjects, ClusterLightIndexLists, ClusterOffsetsAndCounts, LightProbe, LightProbes, ScreenSpaceReflectionsSettings, EnvironmentMapUniform, OrderIndependentTransparencySettings, ClusteredDecal, ClusteredDecals, FOG_MODE_ATMOSPHERIC, POINT_LIGHT_FLAGS_VOLUMETRIC_BIT, DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT}

@group(0) @binding(0) var<uniform> lights: Lights;
@group(0) @binding(1) var<uniform> fog: Fog;
@group(0) @binding(2) var<uniform> probes: LightProbes;
@group(0) @binding(3) var<uniform> ssr: ScreenSpaceReflectionsSettings;
@group(0) @binding(4) var<uniform> environment: EnvironmentMapUniform;
@group(0) @binding(5) var<uniform> oit: OrderIndependentTransparencySettings;
@group(0) @binding(6) var<storage> decals: ClusteredDecals;
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
@group(0) @binding(7) var<storage> objects: ClusterableObjects;
@group(0) @binding(8) var<storage> indices: ClusterLightIndexLists;
@group(0) @binding(9) var<storage> offsets: ClusterOffsetsAndCounts;
#else
@group(0) @binding(7) var<uniform> objects: ClusterableObjects;
@group(0) @binding(8) var<uniform> indices: ClusterLightIndexLists;
@group(0) @binding(9) var<uniform> offsets: ClusterOffsetsAndCounts;
#endif
@group(0) @binding(10) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(1)
fn main() {
    out[0] = lights.directional_lights[9].sun_disk_intensity + f32(lights.ambient_light_affects_lightmapped_meshes)
        + fog.bi.z + f32(fog.mode + FOG_MODE_ATMOSPHERIC) + probes.intensity_for_view + ssr.thickness
        + environment.transform[3].w + oit.alpha_threshold + f32(decals.decals[0].pad_b)
        + objects.data[0].pad + f32(POINT_LIGHT_FLAGS_VOLUMETRIC_BIT + DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT)
        + lights.directional_lights[0].cascades[3].far_bound + probes.irradiance_volumes[7].intensity;
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
    out[1] = f32(indices.data[0] + offsets.data[0][1].w);
#else
    out[1] = f32(indices.data[1023].w + offsets.data[1023].w);
#endif
}
)";

// The span of each named struct of the composed module, and its member offsets.
struct Record {
  // Includes the padding that rounds a struct up to its alignment: the last member of
  // DirectionalLight starts at 384 and ends at 388, yet the span is 400.
  std::uint32_t span = 0;
  std::map<std::string, std::uint32_t> offsets;
};

// On failure valid is false and the map is empty, so callers have to test valid or the lookup
// before they use a record. The flag test passes an edited copy of the shader as user.
std::map<std::string, Record> records_of(std::uint32_t storage_buffers, bool& valid,
                                        const std::string& user = USER) {
  shadeloom::compose::ShaderDefs library_defs;
  library_defs.insert_or_assign("MAX_CASCADES_PER_LIGHT", ShaderDefValue::UInt(MAX_CASCADES_PER_LIGHT));
  library_defs.insert_or_assign("MAX_DIRECTIONAL_LIGHTS", ShaderDefValue::UInt(MAX_DIRECTIONAL_LIGHTS));
  // Copied after both constants are in, so the two sets agree on the array lengths. Only defs gets
  // the storage buffer count, which picks the #if branch of the user shader.
  shadeloom::compose::ShaderDefs defs = library_defs;
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(storage_buffers));
  const auto module = shader_testing::compose_checked({{mesh_view_types_shader_source(), "mesh_view_types.wgsl"}},
                                                      user, defs, "mesh_view_types_" + std::to_string(storage_buffers),
                                                      library_defs);
  valid = module.has_value();
  std::map<std::string, Record> out;
  if (!module) return out;
  for (const auto entry : module->types) {
    const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
    if (record == nullptr || !entry.value.name) continue;
    std::string name = *entry.value.name;
    // Composed names carry their module; keep the record's own name.
    if (const auto cut = name.rfind("X_naga_oil"); cut != std::string::npos) name = name.substr(0, cut);
    Record r{record->span, {}};
    for (const auto& member : record->members) r.offsets[member.name.value_or("")] = member.offset;
    out[name] = r;
  }
  return out;
}

// The record whose name starts with `name` (composition may decorate it).
const Record* find(const std::map<std::string, Record>& records, const std::string& name) {
  for (const auto& [key, value] : records) {
    // Position 0 makes rfind a prefix test. A plain prefix would not do, since LightProbe would
    // also match LightProbes; the name must end there or go on with X or an underscore. An exact
    // key sorts before its longer forms in the map and is therefore found first.
    if (key == name || key.rfind(name + "X", 0) == 0 || key.rfind(name + "_", 0) == 0) return &value;
  }
  return nullptr;
}

TEST(MeshViewTypes, RecordsHaveTheirBufferSizesInBothClusterForms) {
  // One value on each side of the user shader's limit of 3, so both declarations of the cluster
  // buffers are composed.
  for (const std::uint32_t storage_buffers : {2U, 8U}) {
    SCOPED_TRACE(storage_buffers);
    bool valid = false;
    const auto records = records_of(storage_buffers, valid);
    // This also covers the constant indices in the user shader: directional_lights[9] or
    // cascades[3] would be refused if the array were shorter, since WGSL rejects a constant index
    // out of bounds.
    EXPECT_TRUE(valid);
    const std::pair<const char*, std::uint32_t> sizes[] = {
        {"ClusterableObject", 80}, {"DirectionalCascade", 80}, {"DirectionalLight", 400}, {"Lights", 4064},
        {"Fog", 64}, {"LightProbe", 64}, {"LightProbes", 1056}, {"ScreenSpaceReflectionsSettings", 24},
        {"EnvironmentMapUniform", 64}, {"OrderIndependentTransparencySettings", 8}, {"ClusteredDecal", 80}};
    for (const auto& [name, size] : sizes) {
      const Record* r = find(records, name);
      ASSERT_NE(r, nullptr) << name;
      EXPECT_EQ(r->span, size) << name;
    }
    const Record& lights = *find(records, "Lights");
    // Ten lights of 400 bytes come first, which puts the next member at 4000. The last member
    // starts at 4056 and ends at 4060, and the span rounds that up to a multiple of 16, 4064.
    EXPECT_EQ(lights.offsets.at("ambient_color"), 4000U);
    EXPECT_EQ(lights.offsets.at("cluster_factors"), 4032U);
    EXPECT_EQ(lights.offsets.at("ambient_light_affects_lightmapped_meshes"), 4056U);
    const Record& directional = *find(records, "DirectionalLight");
    EXPECT_EQ(directional.offsets.at("flags"), 348U);
    EXPECT_EQ(directional.offsets.at("sun_disk_intensity"), 384U);
    EXPECT_EQ(find(records, "LightProbes")->offsets.at("view_environment_map_affects_lightmapped_mesh_diffuse"), 1044U);
    EXPECT_EQ(find(records, "ClusterableObject")->offsets.at("decal_index"), 72U);
    // The fixed lengths belong to the uniform form: 204 objects of 80 bytes give 16320, and 1024
    // vectors of 16 bytes give 16384. The binding layout uses the same sizes as its minimums, so
    // the two must change together.
    if (storage_buffers < 3) {
      EXPECT_EQ(find(records, "ClusterableObjects")->span, 16320U);
      EXPECT_EQ(find(records, "ClusterLightIndexLists")->span, 16384U);
      EXPECT_EQ(find(records, "ClusterOffsetsAndCounts")->span, 16384U);
    }
  }
}

// The CPU light records' offsets in the uniform address space, member by member, against the
// shader's declarations; the flag constants the shader and the CPU share are asserted in the shader
// itself, so a mismatch fails its validation.
TEST(MeshViewTypes, TheLightBlockRecordsMatchTheirCpuLayoutAndFlags) {
  namespace bl = platform::buffer_layout;
  namespace light = kelvra_pbr::render::light;
  std::string user = USER;
  const std::pair<const char*, std::uint32_t> flags[] = {
      {"DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT", light::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT},
      {"DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT", light::DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT},
      {"DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT",
       light::DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT},
      {"POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT", cluster::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT},
      {"POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE", cluster::POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE},
      {"POINT_LIGHT_FLAGS_VOLUMETRIC_BIT", cluster::POINT_LIGHT_FLAGS_VOLUMETRIC_BIT},
      {"POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT",
       cluster::POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT},
  };
  // The flags are imported beside the records, in place of the two the plain check uses.
  std::string imports;
  // Each pass adds one name to the import list and one assertion to the end of the shader. A CPU
  // value of 8, for example, would give "const_assert NAME == 8u;", which fails for a shader
  // constant of any other value.
  for (const auto& [name, value] : flags) {
    imports += std::string(imports.empty() ? "" : ", ") + name;
    user += "const_assert " + std::string(name) + " == " + std::to_string(value) + "u;\n";
  }
  // The closing brace ties the match to the end of the import list. Both names are in flags too,
  // so the new list still imports them, once each, and main still resolves.
  const std::string used = "POINT_LIGHT_FLAGS_VOLUMETRIC_BIT, DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT}";
  const auto at = user.find(used);
  ASSERT_NE(at, std::string::npos);
  user.replace(at, used.size(), imports + "}");

  bool valid = false;
  const auto records = records_of(8, valid, user);
  ASSERT_TRUE(valid);
  // names and offsets are matched by position, so names must follow the member order of the CPU
  // struct. The shader record is searched by name, so members swapped on one side are noticed. A
  // failed assertion leaves only the lambda, and the remaining records are still checked.
  const auto check = [&](const char* shader_name, const auto& names, const auto& offsets, std::uint64_t size) {
    SCOPED_TRACE(shader_name);
    const Record* record = find(records, shader_name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->span, size);
    // Comparing the counts first catches a member that exists only in the shader, which the loop
    // over names would never visit.
    ASSERT_EQ(record->offsets.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto found = record->offsets.find(names[i]);
      ASSERT_NE(found, record->offsets.end()) << names[i];
      EXPECT_EQ(found->second, offsets[i]) << names[i];
    }
  };
  constexpr auto U = bl::AddressSpace::Uniform;
  check("DirectionalCascade", std::array<std::string, 3>{"clip_from_world", "texel_size", "far_bound"},
        bl::ShaderType<light::GpuDirectionalCascade>::offsets<U>(), bl::min_size<U, light::GpuDirectionalCascade>());
  check("DirectionalLight",
        std::array<std::string, 13>{"cascades", "color", "direction_to_light", "flags", "soft_shadow_size",
                                    "shadow_depth_bias", "shadow_normal_bias", "num_cascades",
                                    "cascades_overlap_proportion", "depth_texture_base_index", "decal_index",
                                    "sun_disk_angular_size", "sun_disk_intensity"},
        bl::ShaderType<light::GpuDirectionalLight>::offsets<U>(), bl::min_size<U, light::GpuDirectionalLight>());
  // The three records nest: a cascade lies in a light and a light in Lights. Checking from the
  // inside out lets the first failure name the record where a mismatch starts.
  check("Lights",
        std::array<std::string, 7>{"directional_lights", "ambient_color", "cluster_dimensions", "cluster_factors",
                                   "n_directional_lights", "spot_light_shadowmap_offset",
                                   "ambient_light_affects_lightmapped_meshes"},
        bl::ShaderType<light::GpuLights>::offsets<U>(), bl::min_size<U, light::GpuLights>());
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_view_types
