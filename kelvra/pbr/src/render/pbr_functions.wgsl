#define_import_path kelvra_pbr::pbr_functions

// What every standard-material fragment is built from: the mip bias of its samples, the
// level-of-detail dither, the alpha handling, the world normal and its normal mapping, and the view
// direction. The lighting, fog and blending of a lit fragment follow below them.

#import kelvra_pbr::pbr_types
#import kelvra_pbr::mesh_view_bindings as view_bindings

// The bias of every filtered material sample: the view's mip bias.
struct SampleBias {
    mip_bias: f32,
}

// A 4x4 ordered-dither matrix: component y is row y, byte x of it (bits 8x to 8x + 7) the
// threshold of column x. Rows: (0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5).
const DITHER_THRESHOLD_MAP: vec4<u32> = vec4<u32>(0x0a020800u, 0x060e040cu, 0x09010b03u, 0x050d070fu);

// Fades a level of detail in or out over 16 steps of the ordered dither: `dither` is negative while
// the level fades in, positive while it fades out, 0 when fully shown; at -16 or 16 and beyond the
// fragment is gone.
fn visibility_range_dither(frag_coord: vec4<f32>, dither: i32) {
    if dither == 0 {
        return;
    }
    if dither <= -16 || dither >= 16 {
        discard;
    }
    let cell = vec2<u32>(floor(frag_coord.xy)) % 4u;
    let threshold = i32((DITHER_THRESHOLD_MAP[cell.y] >> (cell.x * 8u)) & 0xffu);
    if (dither >= 0 && dither + threshold >= 16) || (dither < 0 && 1 + dither + threshold <= 0) {
        discard;
    }
}

// The colour after the material's alpha mode: opaque is solid; with MAY_DISCARD the masked modes
// keep a fragment at or above the cutoff as solid and drop the others; the blended modes keep alpha.
fn alpha_discard(material: pbr_types::StandardMaterial, output_color: vec4<f32>) -> vec4<f32> {
    var color = output_color;
    let alpha_mode = material.flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE {
        color.a = 1.0;
    }
#ifdef MAY_DISCARD
    else if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK
        || alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE {
        if color.a >= material.alpha_cutoff {
            color.a = 1.0;
        } else {
            discard;
        }
    }
#endif
    return color;
}

// The interpolated normal, turned toward the viewer on the back face of a double-sided material
// unless normal mapping turns it later. Not normalized.
fn prepare_world_normal(world_normal: vec3<f32>, double_sided: bool, is_front: bool) -> vec3<f32> {
    var output = world_normal;
#ifndef VERTEX_TANGENTS
#ifndef STANDARD_MATERIAL_NORMAL_MAP
    output = (f32(!double_sided || is_front) * 2.0 - 1.0) * output;
#endif
#endif
    return output;
}

// The tangent frame (columns T, B, N) the tangents and normal maps were baked against. Neither N nor
// T is normalized or made orthogonal: that keeps the frame the exact inverse of the baking.
fn calculate_tbn_mikktspace(world_normal: vec3<f32>, world_tangent: vec4<f32>) -> mat3x3<f32> {
    let N = world_normal;
    let T = world_tangent.xyz;
    let B = world_tangent.w * cross(N, T);
    return mat3x3<f32>(T, B, N);
}

// The world normal of a normal-map texel `in_Nt` (in [0, 1]) in the frame `TBN`.
fn apply_normal_mapping(
    standard_material_flags: u32,
    TBN: mat3x3<f32>,
    double_sided: bool,
    is_front: bool,
    in_Nt: vec3<f32>,
) -> vec3<f32> {
    let T = TBN[0];
    let B = TBN[1];
    let N = TBN[2];
    var Nt = in_Nt;
    if (standard_material_flags & pbr_types::STANDARD_MATERIAL_FLAGS_TWO_COMPONENT_NORMAL_MAP) != 0u {
        Nt = vec3<f32>(Nt.rg * 2.0 - 1.0, 0.0);
        Nt.z = sqrt(1.0 - Nt.x * Nt.x - Nt.y * Nt.y);
    } else {
        Nt = Nt * 2.0 - 1.0;
    }
    if (standard_material_flags & pbr_types::STANDARD_MATERIAL_FLAGS_FLIP_NORMAL_MAP_Y) != 0u {
        Nt.y = -Nt.y;
    }
    if double_sided && !is_front {
        Nt = -Nt;
    }
    return normalize(Nt.x * T + Nt.y * B + Nt.z * N);
}

// The unit vector from the fragment toward the viewer; one direction for all fragments of an
// orthographic view.
fn calculate_view(world_position: vec4<f32>, is_orthographic: bool) -> vec3<f32> {
    if is_orthographic {
        let clip_from_world = view_bindings::view.clip_from_world;
        return normalize(vec3<f32>(clip_from_world[0].z, clip_from_world[1].z, clip_from_world[2].z));
    }
    return normalize(view_bindings::view.world_position.xyz - world_position.xyz);
}
