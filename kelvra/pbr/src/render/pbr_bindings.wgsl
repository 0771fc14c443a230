#define_import_path kelvra_pbr::pbr_bindings

// The standard material's bind group as its shaders see it, in the group MATERIAL_BIND_GROUP.
//
// Plain form: the record at binding 0 and one texture and sampler pair per texture from binding 1
// on, in the order of `StandardMaterialBindings`. Bindings 13 to 30 belong to texture kinds that
// only appear under their PBR_*_SUPPORTED definitions.
//
// Bindless form (BINDLESS): many materials share one group. Binding 0 holds one index record per
// material slot, binding 10 the material records; bindings 1 to 9 are the shared resource arrays
// of `kelvra_render::bindless`, which the texture readers import themselves. A shader finds its
// slot in the low 16 bits of the mesh's `material_and_lightmap_bind_group_slot` and its material
// at `material_array[material_indices[slot].material]`; a texture is
// `bindless_textures_2d[material_indices[slot].<name>_texture]`, sampled with
// `bindless_samplers_filtering[material_indices[slot].<name>_sampler]`.

#import kelvra_pbr::pbr_types::StandardMaterial

// A material slot's bindless indices, 31 u32 fields (124 bytes, stride 124). Field i indexes the
// resource the plain form binds at binding i: `material` indexes `material_array`, each texture
// field `bindless_textures_2d` and each sampler field `bindless_samplers_filtering`. The CPU's
// bindless descriptor writes its index tables in this order.
struct StandardMaterialBindings {
    material: u32,
    base_color_texture: u32,
    base_color_sampler: u32,
    emissive_texture: u32,
    emissive_sampler: u32,
    metallic_roughness_texture: u32,
    metallic_roughness_sampler: u32,
    occlusion_texture: u32,
    occlusion_sampler: u32,
    normal_map_texture: u32,
    normal_map_sampler: u32,
    depth_map_texture: u32,
    depth_map_sampler: u32,
    anisotropy_texture: u32,
    anisotropy_sampler: u32,
    specular_transmission_texture: u32,
    specular_transmission_sampler: u32,
    thickness_texture: u32,
    thickness_sampler: u32,
    diffuse_transmission_texture: u32,
    diffuse_transmission_sampler: u32,
    clearcoat_texture: u32,
    clearcoat_sampler: u32,
    clearcoat_roughness_texture: u32,
    clearcoat_roughness_sampler: u32,
    clearcoat_normal_texture: u32,
    clearcoat_normal_sampler: u32,
    specular_texture: u32,
    specular_sampler: u32,
    specular_tint_texture: u32,
    specular_tint_sampler: u32,
}

#ifdef BINDLESS
@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<storage> material_indices: array<StandardMaterialBindings>;
@group(#{MATERIAL_BIND_GROUP}) @binding(10) var<storage> material_array: array<StandardMaterial>;
#else
@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<uniform> material: StandardMaterial;
@group(#{MATERIAL_BIND_GROUP}) @binding(1) var base_color_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(2) var base_color_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(3) var emissive_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(4) var emissive_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(5) var metallic_roughness_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(6) var metallic_roughness_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(7) var occlusion_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(8) var occlusion_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(9) var normal_map_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(10) var normal_map_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(11) var depth_map_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(12) var depth_map_sampler: sampler;
#ifdef PBR_ANISOTROPY_TEXTURE_SUPPORTED
@group(#{MATERIAL_BIND_GROUP}) @binding(13) var anisotropy_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(14) var anisotropy_sampler: sampler;
#endif
#ifdef PBR_TRANSMISSION_TEXTURES_SUPPORTED
@group(#{MATERIAL_BIND_GROUP}) @binding(15) var specular_transmission_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(16) var specular_transmission_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(17) var thickness_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(18) var thickness_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(19) var diffuse_transmission_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(20) var diffuse_transmission_sampler: sampler;
#endif
#ifdef PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED
@group(#{MATERIAL_BIND_GROUP}) @binding(21) var clearcoat_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(22) var clearcoat_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(23) var clearcoat_roughness_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(24) var clearcoat_roughness_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(25) var clearcoat_normal_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(26) var clearcoat_normal_sampler: sampler;
#endif
#ifdef PBR_SPECULAR_TEXTURES_SUPPORTED
@group(#{MATERIAL_BIND_GROUP}) @binding(27) var specular_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(28) var specular_sampler: sampler;
@group(#{MATERIAL_BIND_GROUP}) @binding(29) var specular_tint_texture: texture_2d<f32>;
@group(#{MATERIAL_BIND_GROUP}) @binding(30) var specular_tint_sampler: sampler;
#endif
#endif
