#define_import_path kelvra_pbr::skinning

#ifdef SKINNED

#import kelvra_pbr::mesh_types::SkinnedMesh
#import kelvra_pbr::mesh_bindings::mesh

#ifdef SKINS_USE_UNIFORM_BUFFERS
// A window of 256 joints starting at the skin's first slot, bound at a dynamic offset.
@group(2) @binding(1) var<uniform> joint_matrices: SkinnedMesh;
@group(2) @binding(6) var<uniform> prev_joint_matrices: SkinnedMesh;
#else
// Every skin's joints; a skin starts at its mesh record's `current_skin_index`.
@group(2) @binding(1) var<storage> joint_matrices: array<mat4x4<f32>>;
@group(2) @binding(6) var<storage> prev_joint_matrices: array<mat4x4<f32>>;
#endif

fn skin_model(indexes: vec4<u32>, weights: vec4<f32>, instance_index: u32) -> mat4x4<f32> {
#ifdef SKINS_USE_UNIFORM_BUFFERS
    return weights.x * joint_matrices.data[indexes.x]
        + weights.y * joint_matrices.data[indexes.y]
        + weights.z * joint_matrices.data[indexes.z]
        + weights.w * joint_matrices.data[indexes.w];
#else
    let skin_index = mesh[instance_index].current_skin_index;
    return weights.x * joint_matrices[skin_index + indexes.x]
        + weights.y * joint_matrices[skin_index + indexes.y]
        + weights.z * joint_matrices[skin_index + indexes.z]
        + weights.w * joint_matrices[skin_index + indexes.w];
#endif
}

// The blend over last frame's joints, for motion vectors.
fn skin_prev_model(indexes: vec4<u32>, weights: vec4<f32>, instance_index: u32) -> mat4x4<f32> {
#ifdef SKINS_USE_UNIFORM_BUFFERS
    return weights.x * prev_joint_matrices.data[indexes.x]
        + weights.y * prev_joint_matrices.data[indexes.y]
        + weights.z * prev_joint_matrices.data[indexes.z]
        + weights.w * prev_joint_matrices.data[indexes.w];
#else
    let skin_index = mesh[instance_index].current_skin_index;
    return weights.x * prev_joint_matrices[skin_index + indexes.x]
        + weights.y * prev_joint_matrices[skin_index + indexes.y]
        + weights.z * prev_joint_matrices[skin_index + indexes.z]
        + weights.w * prev_joint_matrices[skin_index + indexes.w];
#endif
}

fn inverse_transpose_3x3m(in: mat3x3<f32>) -> mat3x3<f32> {
    let x = cross(in[1], in[2]);
    let y = cross(in[2], in[0]);
    let z = cross(in[0], in[1]);
    let det = dot(in[2], z);
    return mat3x3<f32>(x / det, y / det, z / det);
}

fn skin_normals(world_from_local: mat4x4<f32>, normal: vec3<f32>) -> vec3<f32> {
    return normalize(
        inverse_transpose_3x3m(
            mat3x3<f32>(world_from_local[0].xyz, world_from_local[1].xyz, world_from_local[2].xyz)
        ) * normal
    );
}

#endif // SKINNED
