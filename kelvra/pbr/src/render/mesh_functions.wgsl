#define_import_path kelvra_pbr::mesh_functions

// Helpers over the drawn instance's record: its transforms, the normal and tangent transforms, the
// visibility-range dither level and the user's tag. `instance_index` always indexes `mesh`. The
// meshlet material pass has no per-instance records, so it keeps only the helpers that take the
// matrix as an argument.

#import kelvra_pbr::mesh_view_bindings::{view, visibility_ranges, VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE}
#import kelvra_pbr::mesh_types::{MESH_FLAGS_SIGN_DETERMINANT_MODEL_3X3_BIT, MESH_FLAGS_VISIBILITY_RANGE_INDEX_BITS}
#import kelvra_pbr::view_transformations::position_world_to_clip
#import kelvra_render::maths::{affine3_to_square, mat2x4_f32_to_mat3x3_unpack}

#ifndef MESHLET_MESH_MATERIAL_PASS
#import kelvra_pbr::mesh_bindings::mesh

fn get_world_from_local(instance_index: u32) -> mat4x4<f32> {
    return affine3_to_square(mesh[instance_index].world_from_local);
}

fn get_previous_world_from_local(instance_index: u32) -> mat4x4<f32> {
    return affine3_to_square(mesh[instance_index].previous_world_from_local);
}

// The inverse of the world transform: the record's inverse transpose, transposed back, undoes the
// linear part once the translation is undone.
fn get_local_from_world(instance_index: u32) -> mat4x4<f32> {
    let inverse_model_3x3 = transpose(mat2x4_f32_to_mat3x3_unpack(
        mesh[instance_index].local_from_world_transpose_a,
        mesh[instance_index].local_from_world_transpose_b,
    ));
    let world_from_local = get_world_from_local(instance_index);
    let inverse_without_translation = mat4x4<f32>(
        vec4<f32>(inverse_model_3x3[0], 0.0),
        vec4<f32>(inverse_model_3x3[1], 0.0),
        vec4<f32>(inverse_model_3x3[2], 0.0),
        vec4<f32>(0.0, 0.0, 0.0, 1.0),
    );
    let undo_translation = mat4x4<f32>(
        vec4<f32>(1.0, 0.0, 0.0, 0.0),
        vec4<f32>(0.0, 1.0, 0.0, 0.0),
        vec4<f32>(0.0, 0.0, 1.0, 0.0),
        vec4<f32>(-world_from_local[3].xyz, 1.0),
    );
    return inverse_without_translation * undo_translation;
}
#endif // MESHLET_MESH_MATERIAL_PASS

fn mesh_position_local_to_world(world_from_local: mat4x4<f32>, vertex_position: vec4<f32>) -> vec4<f32> {
    return world_from_local * vertex_position;
}

// The world position is a step of its own, the same one `mesh_position_local_to_world` takes, so
// that passes comparing depths for equality see bit-identical depths.
fn mesh_position_local_to_clip(world_from_local: mat4x4<f32>, vertex_position: vec4<f32>) -> vec4<f32> {
    let world_position = mesh_position_local_to_world(world_from_local, vertex_position);
    return position_world_to_clip(world_position.xyz);
}

#ifndef MESHLET_MESH_MATERIAL_PASS
// Normals go through the inverse transpose of the world 3x3, which keeps them perpendicular to
// the surface under non-uniform scale. A zero normal stays zero rather than normalising to NaN.
fn mesh_normal_local_to_world(vertex_normal: vec3<f32>, instance_index: u32) -> vec3<f32> {
    if any(vertex_normal != vec3<f32>(0.0)) {
        return normalize(
            mat2x4_f32_to_mat3x3_unpack(
                mesh[instance_index].local_from_world_transpose_a,
                mesh[instance_index].local_from_world_transpose_b,
            ) * vertex_normal
        );
    } else {
        return vertex_normal;
    }
}
#endif // MESHLET_MESH_MATERIAL_PASS

// 1.0 for a world 3x3 with a positive determinant, -1.0 for a mirroring one.
fn sign_determinant_model_3x3m(mesh_flags: u32) -> f32 {
    return select(-1.0, 1.0, (mesh_flags & MESH_FLAGS_SIGN_DETERMINANT_MODEL_3X3_BIT) != 0u);
}

#ifndef MESHLET_MESH_MATERIAL_PASS
// Tangents are directions on the surface, so the world 3x3 itself carries them. A mirroring
// transform turns the bitangent around, which flips the handedness in w. A zero tangent stays zero.
fn mesh_tangent_local_to_world(world_from_local: mat4x4<f32>, vertex_tangent: vec4<f32>, instance_index: u32) -> vec4<f32> {
    if any(vertex_tangent != vec4<f32>(0.0)) {
        return vec4<f32>(
            normalize(
                mat3x3<f32>(world_from_local[0].xyz, world_from_local[1].xyz, world_from_local[2].xyz)
                    * vertex_tangent.xyz
            ),
            vertex_tangent.w * sign_determinant_model_3x3m(mesh[instance_index].flags),
        );
    } else {
        return vertex_tangent;
    }
}

#ifdef VISIBILITY_RANGE_DITHER
// The dither level of an instance whose origin is at `world_position`: -16 (hidden) nearer than
// the start of the fade-in band, rising to 0 (fully shown) across it, 0 up to the fade-out band,
// rising to 16 (hidden) across that band and 16 beyond it. An instance without a range (index
// 65535) or with an index past the table gets -16.
fn get_visibility_range_dither_level(instance_index: u32, world_position: vec4<f32>) -> i32 {
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 4
    let table_length = arrayLength(&visibility_ranges);
#else
    let table_length = VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE;
#endif
    let range_index = mesh[instance_index].flags & MESH_FLAGS_VISIBILITY_RANGE_INDEX_BITS;
    if range_index >= table_length {
        return -16;
    }

    // x, y: the fade-in band; z, w: the fade-out band.
    let range = visibility_ranges[range_index];
    let camera_distance = length(view.world_position.xyz - world_position.xyz);

    let fading_out = camera_distance >= range.z;
    let offset = select(-16, 0, fading_out);
    let band = select(range.xy, range.zw, fading_out);
    // `round` rounds halves to even.
    let level = i32(round((camera_distance - band.x) / (band.y - band.x) * 16.0));
    return offset + clamp(level, 0, 16);
}
#endif // VISIBILITY_RANGE_DITHER

fn get_tag(instance_index: u32) -> u32 {
    return mesh[instance_index].tag;
}
#endif // MESHLET_MESH_MATERIAL_PASS
