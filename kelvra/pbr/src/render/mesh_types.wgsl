#define_import_path kelvra_pbr::mesh_types

// One drawn mesh instance.
struct Mesh {
    // Affine 4x3 matrices transposed to 3x4
    world_from_local: mat3x4<f32>,
    previous_world_from_local: mat3x4<f32>,
    // 3x3 matrix packed in mat2x4 and f32 as:
    //   [0].xyz, [1].x,
    //   [1].yz, [2].xy
    //   [2].z
    local_from_world_transpose_a: mat2x4<f32>,
    local_from_world_transpose_b: f32,
    // The MESH_FLAGS_* bits.
    flags: u32,
    lightmap_uv_rect: vec2<u32>,
    // The first vertex of the mesh in its vertex slab.
    first_vertex_index: u32,
    // The first joint matrix of the mesh's skin; 0xFFFFFFFF without a skin.
    current_skin_index: u32,
    // Low 16 bits: index of the material inside the bind group data.
    // High 16 bits: index of the lightmap in the binding array.
    material_and_lightmap_bind_group_slot: u32,
    // User supplied index to identify the mesh instance
    tag: u32,
    pad: u32,
};

#ifdef SKINNED
// The joints of one skin, as a uniform window.
struct SkinnedMesh {
    data: array<mat4x4<f32>, 256u>,
};
#endif

#ifdef MORPH_TARGETS
// 64 weights: weight i is component i % 4 of element i / 4.
struct MorphWeights {
    weights: array<vec4<f32>, 16u>,
};
#endif

// The visibility-range index (bits 0 to 15).
const MESH_FLAGS_VISIBILITY_RANGE_INDEX_BITS: u32 = 65535u;
const MESH_FLAGS_NO_FRUSTUM_CULLING_BIT: u32 = 268435456u;
const MESH_FLAGS_SHADOW_RECEIVER_BIT: u32 = 536870912u;
const MESH_FLAGS_TRANSMITTED_SHADOW_RECEIVER_BIT: u32 = 1073741824u;
// If the flag is set, the sign of the world 3x3 determinant is positive, else it is negative.
const MESH_FLAGS_SIGN_DETERMINANT_MODEL_3X3_BIT: u32 = 2147483648u;
