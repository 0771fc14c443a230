#define_import_path kelvra_pbr::pbr_types

// What the GPU knows of a standard material: its record, the bits of its flag word, and the
// per-fragment surface record the lighting code works on.

// The standard material's record. The same layout serves the uniform buffer of the plain bind
// group and each element of the bindless storage array (stride 192). The CPU writes it as
// `StandardMaterialUniform`; the two are kept in step by hand, and a test compares their layouts
// field by field.
struct StandardMaterial {
    // Linear RGBA multiplier of the base color.
    base_color: vec4<f32>,
    // Linear emissive RGB; alpha is the weight with which the view's exposure applies to it.
    emissive: vec4<f32>,
    // The color white light takes after `attenuation_distance` through the volume.
    attenuation_color: vec4<f32>,
    // Affine transform of texture coordinates: the xy of `uv_transform * vec3(uv, 1.0)`.
    uv_transform: mat3x3<f32>,
    // Specular reflectance per channel; 0.5 gives 0.04 at normal incidence.
    reflectance: vec3<f32>,
    perceptual_roughness: f32,
    metallic: f32,
    diffuse_transmission: f32,
    specular_transmission: f32,
    // Thickness of the volume behind the surface, in world units.
    thickness: f32,
    ior: f32,
    attenuation_distance: f32,
    clearcoat: f32,
    clearcoat_perceptual_roughness: f32,
    anisotropy_strength: f32,
    // (cos, sin) of the anisotropy direction's angle in tangent space; the vec2 alignment puts it
    // at 152, four bytes after `anisotropy_strength`.
    anisotropy_rotation: vec2<f32>,
    // STANDARD_MATERIAL_FLAGS_* bits.
    flags: u32,
    // Alpha threshold of the mask mode.
    alpha_cutoff: f32,
    parallax_depth_scale: f32,
    max_parallax_layer_count: f32,
    lightmap_exposure: f32,
    max_relief_mapping_search_steps: u32,
    // Id of the deferred lighting pass that shades this material.
    deferred_lighting_pass_id: u32,
}

// Bits of `StandardMaterial::flags`. The deferred flag conversion must change with them.
const STANDARD_MATERIAL_FLAGS_BASE_COLOR_TEXTURE_BIT: u32 = 0x1u;
const STANDARD_MATERIAL_FLAGS_EMISSIVE_TEXTURE_BIT: u32 = 0x2u;
const STANDARD_MATERIAL_FLAGS_METALLIC_ROUGHNESS_TEXTURE_BIT: u32 = 0x4u;
const STANDARD_MATERIAL_FLAGS_OCCLUSION_TEXTURE_BIT: u32 = 0x8u;
const STANDARD_MATERIAL_FLAGS_DOUBLE_SIDED_BIT: u32 = 0x10u;
const STANDARD_MATERIAL_FLAGS_UNLIT_BIT: u32 = 0x20u;
const STANDARD_MATERIAL_FLAGS_TWO_COMPONENT_NORMAL_MAP: u32 = 0x40u;
const STANDARD_MATERIAL_FLAGS_FLIP_NORMAL_MAP_Y: u32 = 0x80u;
const STANDARD_MATERIAL_FLAGS_FOG_ENABLED_BIT: u32 = 0x100u;
const STANDARD_MATERIAL_FLAGS_DEPTH_MAP_BIT: u32 = 0x200u;
const STANDARD_MATERIAL_FLAGS_SPECULAR_TRANSMISSION_TEXTURE_BIT: u32 = 0x400u;
const STANDARD_MATERIAL_FLAGS_THICKNESS_TEXTURE_BIT: u32 = 0x800u;
const STANDARD_MATERIAL_FLAGS_DIFFUSE_TRANSMISSION_TEXTURE_BIT: u32 = 0x1000u;
const STANDARD_MATERIAL_FLAGS_ATTENUATION_ENABLED_BIT: u32 = 0x2000u;
const STANDARD_MATERIAL_FLAGS_CLEARCOAT_TEXTURE_BIT: u32 = 0x4000u;
const STANDARD_MATERIAL_FLAGS_CLEARCOAT_ROUGHNESS_TEXTURE_BIT: u32 = 0x8000u;
const STANDARD_MATERIAL_FLAGS_CLEARCOAT_NORMAL_TEXTURE_BIT: u32 = 0x10000u;
const STANDARD_MATERIAL_FLAGS_ANISOTROPY_TEXTURE_BIT: u32 = 0x20000u;
const STANDARD_MATERIAL_FLAGS_SPECULAR_TEXTURE_BIT: u32 = 0x40000u;
const STANDARD_MATERIAL_FLAGS_SPECULAR_TINT_TEXTURE_BIT: u32 = 0x80000u;
// The alpha mode is the 3-bit code in bits 29 to 31: compare `flags` masked with the reserved
// bits against the modes below. Code 7 is not assigned; bits 20 to 28 carry nothing.
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS: u32 = 0xE0000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE: u32 = 0u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK: u32 = 0x20000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_BLEND: u32 = 0x40000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_PREMULTIPLIED: u32 = 0x60000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ADD: u32 = 0x80000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MULTIPLY: u32 = 0xA0000000u;
const STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE: u32 = 0xC0000000u;

// The shader's default material. Its `attenuation_distance` of 1.0 is not the CPU material's
// default; a lit forward fragment always takes the material's own value.
fn standard_material_new() -> StandardMaterial {
    var material: StandardMaterial;

    material.base_color = vec4<f32>(1.0, 1.0, 1.0, 1.0);
    material.emissive = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    material.perceptual_roughness = 0.5;
    material.metallic = 0.0;
    material.reflectance = vec3<f32>(0.5);
    material.diffuse_transmission = 0.0;
    material.specular_transmission = 0.0;
    material.thickness = 0.0;
    material.ior = 1.5;
    material.attenuation_distance = 1.0;
    material.attenuation_color = vec4<f32>(1.0, 1.0, 1.0, 1.0);
    material.clearcoat = 0.0;
    material.clearcoat_perceptual_roughness = 0.0;
    material.anisotropy_strength = 0.0;
    material.anisotropy_rotation = vec2<f32>(0.0);
    material.flags = STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE;
    material.alpha_cutoff = 0.5;
    material.parallax_depth_scale = 0.1;
    material.max_parallax_layer_count = 16.0;
    material.lightmap_exposure = 0.0;
    material.max_relief_mapping_search_steps = 5u;
    material.deferred_lighting_pass_id = 1u;
    // Scale 1, no rotation, no translation.
    material.uv_transform = mat3x3<f32>(
        vec3<f32>(1.0, 0.0, 0.0),
        vec3<f32>(0.0, 1.0, 0.0),
        vec3<f32>(0.0, 0.0, 1.0),
    );

    return material;
}

// What one fragment knows of its surface before lighting. A function-local record: it has no
// memory layout of its own.
struct PbrInput {
    // The material's values after texture sampling.
    material: StandardMaterial,
    // Occlusion of diffuse indirect light; a grey value when rebuilt from the G-buffer.
    diffuse_occlusion: vec3<f32>,
    // Occlusion of specular indirect light; 1.0 without screen-space ambient occlusion.
    specular_occlusion: f32,
    // Pixel xy, depth z, w.
    frag_coord: vec4<f32>,
    // World-space position, w = 1.
    world_position: vec4<f32>,
    // Unit geometric world normal, without normal mapping; shadow lookups use it.
    world_normal: vec3<f32>,
    // Unit shading normal, normal-mapped, for lighting.
    N: vec3<f32>,
    // Unit world-space vector from the fragment toward the viewer.
    V: vec3<f32>,
    // Light sampled from the mesh's lightmap.
    lightmap_light: vec3<f32>,
    // Unit normal of the clearcoat layer.
    clearcoat_N: vec3<f32>,
    // Anisotropy strength after texture modulation.
    anisotropy_strength: f32,
    // The anisotropy frame in world space: the tangent toward increased roughness and its
    // bitangent; filled only when the material is anisotropic.
    anisotropy_T: vec3<f32>,
    anisotropy_B: vec3<f32>,
    // The view's projection is orthographic.
    is_orthographic: bool,
    // The mesh's flags (its shadow receiver bits).
    flags: u32,
}

// The starting point of every fragment and of the deferred reconstruction: fields the fragment
// code does not overwrite keep these values.
fn pbr_input_new() -> PbrInput {
    var pbr_input: PbrInput;

    pbr_input.material = standard_material_new();
    pbr_input.diffuse_occlusion = vec3<f32>(1.0);
    pbr_input.specular_occlusion = 1.0;

    pbr_input.frag_coord = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    pbr_input.world_position = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    pbr_input.world_normal = vec3<f32>(0.0, 0.0, 1.0);

    pbr_input.is_orthographic = false;

    pbr_input.N = vec3<f32>(0.0, 0.0, 1.0);
    pbr_input.V = vec3<f32>(1.0, 0.0, 0.0);

    pbr_input.clearcoat_N = vec3<f32>(0.0);
    pbr_input.anisotropy_T = vec3<f32>(0.0);
    pbr_input.anisotropy_B = vec3<f32>(0.0);

    pbr_input.lightmap_light = vec3<f32>(0.0);

    pbr_input.flags = 0u;
    pbr_input.anisotropy_strength = 0.0;

    return pbr_input;
}
