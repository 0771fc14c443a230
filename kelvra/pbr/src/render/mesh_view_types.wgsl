#define_import_path kelvra_pbr::mesh_view_types

// The records of the per-view buffers the mesh view bind groups hold: lights and their shadow
// cascades, clusterable objects and the cluster tables, fog, light probes, screen-space
// reflections, the environment map, order-independent transparency and clustered decals.

// A point or spot light, or another clustered object.
struct ClusterableObject {
    // Point lights: the lower-right 2x2 of the projection matrix, [2][2], [2][3], [3][2], [3][3].
    // Spot lights: direction x, direction z, spot scale, spot offset.
    light_custom_data: vec4<f32>,
    color_inverse_square_range: vec4<f32>,
    position_radius: vec4<f32>,
    // The POINT_LIGHT_FLAGS_* bits.
    flags: u32,
    shadow_depth_bias: f32,
    shadow_normal_bias: f32,
    spot_light_tan_angle: f32,
    soft_shadow_size: f32,
    shadow_map_near_z: f32,
    decal_index: u32,
    pad: f32,
};

const POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT: u32 = 1u;
const POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE: u32 = 2u;
const POINT_LIGHT_FLAGS_VOLUMETRIC_BIT: u32 = 4u;
const POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT: u32 = 8u;

struct DirectionalCascade {
    clip_from_world: mat4x4<f32>,
    texel_size: f32,
    far_bound: f32,
};

struct DirectionalLight {
    cascades: array<DirectionalCascade, #{MAX_CASCADES_PER_LIGHT}>,
    color: vec4<f32>,
    direction_to_light: vec3<f32>,
    // The DIRECTIONAL_LIGHT_FLAGS_* bits.
    flags: u32,
    soft_shadow_size: f32,
    shadow_depth_bias: f32,
    shadow_normal_bias: f32,
    num_cascades: u32,
    cascades_overlap_proportion: f32,
    depth_texture_base_index: u32,
    decal_index: u32,
    sun_disk_angular_size: f32,
    sun_disk_intensity: f32,
};

const DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT: u32 = 1u;
const DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT: u32 = 2u;
const DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT: u32 = 4u;

// The per-view light uniform.
struct Lights {
    directional_lights: array<DirectionalLight, #{MAX_DIRECTIONAL_LIGHTS}u>,
    ambient_color: vec4<f32>,
    // x, y, z: the cluster counts; w: the number of clusters.
    cluster_dimensions: vec4<u32>,
    // xy: the cluster counts x and y over the view's width and height. Perspective: z = count z /
    // log(far / near), w = count z * log(near) / log(far / near). Orthographic (near and far
    // positive, -z in front of the camera): z = -near, w = count z / (-far - -near).
    cluster_factors: vec4<f32>,
    n_directional_lights: u32,
    spot_light_shadowmap_offset: i32,
    ambient_light_affects_lightmapped_meshes: u32,
};

struct Fog {
    base_color: vec4<f32>,
    directional_light_color: vec4<f32>,
    // Linear fog: x start, y end. Exponential fogs: x density. Atmospheric fog: the per-channel
    // extinction density.
    be: vec3<f32>,
    directional_light_exponent: f32,
    // Atmospheric fog: the per-channel in-scattering density.
    bi: vec3<f32>,
    mode: u32,
};

const FOG_MODE_OFF: u32 = 0u;
const FOG_MODE_LINEAR: u32 = 1u;
const FOG_MODE_EXPONENTIAL: u32 = 2u;
const FOG_MODE_EXPONENTIAL_SQUARED: u32 = 3u;
const FOG_MODE_ATMOSPHERIC: u32 = 4u;

#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
struct ClusterableObjects {
    data: array<ClusterableObject>,
};
struct ClusterLightIndexLists {
    data: array<u32>,
};
// Per cluster: the offsets of its ranges by kind and the end, two vec4 (32 bytes).
struct ClusterOffsetsAndCounts {
    data: array<array<vec4<u32>, 2>>,
};
#else
struct ClusterableObjects {
    data: array<ClusterableObject, 204u>,
};
// Each u32 packs four u8 indices into `ClusterableObjects`.
struct ClusterLightIndexLists {
    data: array<vec4<u32>, 1024u>,
};
// Four clusters per vec4. Each u32: bits 31 to 18 the first index of the cluster in the index
// lists (14 bits), bits 17 to 9 its point-light count, bits 8 to 0 its spot-light count (9 bits
// each).
struct ClusterOffsetsAndCounts {
    data: array<vec4<u32>, 1024u>,
};
#endif

struct LightProbe {
    // The probe's 3x4 light-from-world matrix, transposed to save space.
    light_from_world_transposed: mat3x4<f32>,
    cubemap_index: i32,
    intensity: f32,
    affects_lightmapped_mesh_diffuse: u32,
};

struct LightProbes {
    // At most 8 reflection probes per view.
    reflection_probes: array<LightProbe, 8u>,
    irradiance_volumes: array<LightProbe, 8u>,
    reflection_probe_count: i32,
    irradiance_volume_count: i32,
    // The view's environment cubemap in the environment-map bindings, or -1 without one.
    view_cubemap_index: i32,
    // The smallest valid mip level of the view's specular cubemap.
    smallest_specular_mip_level_for_view: u32,
    intensity_for_view: f32,
    view_environment_map_affects_lightmapped_mesh_diffuse: u32,
};

struct ScreenSpaceReflectionsSettings {
    perceptual_roughness_threshold: f32,
    thickness: f32,
    linear_steps: u32,
    linear_march_exponent: f32,
    bisection_steps: u32,
    use_secant: u32,
};

// The world-space transform of the environment cubemaps.
struct EnvironmentMapUniform {
    transform: mat4x4<f32>,
};

struct OrderIndependentTransparencySettings {
    layers_count: i32,
    alpha_threshold: f32,
};

struct ClusteredDecal {
    local_from_world: mat4x4<f32>,
    image_index: i32,
    tag: u32,
    pad_a: u32,
    pad_b: u32,
};

struct ClusteredDecals {
    decals: array<ClusteredDecal>,
};
