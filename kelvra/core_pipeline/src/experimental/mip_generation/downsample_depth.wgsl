// Reduces a view's depth buffer into its depth pyramid: every pyramid texel is the minimum (the
// farthest, depth being reversed) of the 2x2 texels below it. The first entry point runs one
// workgroup per 64x64 block of depth and writes pyramid mips 0 to 5 of that block; the second runs a
// single workgroup that reads mip 5 back and writes mips 6 to 11.
//
// The bindings count levels from the source: `mip_1` to `mip_12` are pyramid mips 0 to 11.
// Texels past the right or bottom edge take no part: reads of the depth and of mip 5 are clamped
// to the edge, texels of a level past its edge are left out when the level above is reduced from
// it, and stores past the edge of a mip are dropped. So an edge texel is the minimum of the part of
// its 2 x 2 block that exists.

#ifdef MULTISAMPLE
@group(0) @binding(0) var mip_0: texture_depth_multisampled_2d;
#else
@group(0) @binding(0) var mip_0: texture_depth_2d;
#endif
@group(0) @binding(1) var mip_1: texture_storage_2d<r32float, write>;
@group(0) @binding(2) var mip_2: texture_storage_2d<r32float, write>;
@group(0) @binding(3) var mip_3: texture_storage_2d<r32float, write>;
@group(0) @binding(4) var mip_4: texture_storage_2d<r32float, write>;
@group(0) @binding(5) var mip_5: texture_storage_2d<r32float, write>;
@group(0) @binding(6) var mip_6: texture_storage_2d<r32float, read_write>;
@group(0) @binding(7) var mip_7: texture_storage_2d<r32float, write>;
@group(0) @binding(8) var mip_8: texture_storage_2d<r32float, write>;
@group(0) @binding(9) var mip_9: texture_storage_2d<r32float, write>;
@group(0) @binding(10) var mip_10: texture_storage_2d<r32float, write>;
@group(0) @binding(11) var mip_11: texture_storage_2d<r32float, write>;
@group(0) @binding(12) var mip_12: texture_storage_2d<r32float, write>;
@group(0) @binding(13) var samplr: sampler;

struct Constants {
    // The pyramid's mip count: levels at or past it are not written.
    max_mip_level: u32,
}

var<push_constant> constants: Constants;

// One 16x16 level of the reduction, indexed [column][row].
var<workgroup> intermediate_memory: array<array<f32, 16>, 16>;

@compute
@workgroup_size(256, 1, 1)
fn downsample_depth_first(
    @builtin(workgroup_id) workgroup_id: vec3<u32>,
    @builtin(local_invocation_index) local_invocation_index: u32,
) {
    let xy = grid_position(local_invocation_index);
    downsample_mips_0_and_1(xy.x, xy.y, workgroup_id.xy, local_invocation_index);
    downsample_mips_2_to_5(xy.x, xy.y, workgroup_id.xy, local_invocation_index);
}

@compute
@workgroup_size(256, 1, 1)
fn downsample_depth_second(@builtin(local_invocation_index) local_invocation_index: u32) {
    let xy = grid_position(local_invocation_index);
    downsample_mips_6_and_7(xy.x, xy.y, local_invocation_index);
    downsample_mips_8_to_11(xy.x, xy.y, local_invocation_index);
}

// The invocation's cell of the 16x16 grid: groups of 4, 16 and 64 consecutive invocations cover a
// 2x2, 4x4 and 8x8 block, so every smaller level runs on the lowest-numbered invocations.
fn grid_position(index: u32) -> vec2<u32> {
    let a = index % 64u;
    let x = (a & 1u) + ((a >> 2u) & 2u) + ((a >> 2u) & 4u) + 8u * ((index / 64u) % 2u);
    let y = ((a >> 1u) & 1u) + ((a >> 1u) & 2u) + ((a >> 3u) & 4u) + 8u * (index / 128u);
    return vec2<u32>(x, y);
}

fn min4(p: f32, q: f32, r: f32, s: f32) -> f32 {
    return min(min(p, q), min(r, s));
}

// Greater than every depth: what a texel past the edge adds to a minimum.
const FAR_PAST_EDGE: f32 = 3.40282347e38;

// min4 of the 2 x 2 texels of a level of `size` whose first texel is at `first`, in the order
// (0, 0), (1, 0), (0, 1), (1, 1); those past the level's right or bottom edge are left out.
fn min4_inside(p: f32, q: f32, r: f32, s: f32, first: vec2<u32>, size: vec2<u32>) -> f32 {
    let right = first.x + 1u < size.x;
    let below = first.y + 1u < size.y;
    return min(min(p, select(FAR_PAST_EDGE, q, right)),
               min(select(FAR_PAST_EDGE, r, below), select(FAR_PAST_EDGE, s, right && below)));
}

// One depth texel, clamped to `last` (the depth texture's last texel); with several samples, the
// minimum over them.
fn load_depth(position: vec2<u32>, last: vec2<u32>) -> f32 {
    let c = min(position, last);
#ifdef MULTISAMPLE
    var depth = textureLoad(mip_0, c, 0u);
    let samples = textureNumSamples(mip_0);
    for (var sample = 1u; sample < samples; sample += 1u) {
        depth = min(depth, textureLoad(mip_0, c, sample));
    }
    return depth;
#else
    return textureLoad(mip_0, c, 0u);
#endif
}

// The minimum of the 2x2 depth texels from `corner`.
fn reduce_depth(corner: vec2<u32>, last: vec2<u32>) -> f32 {
    return min4(load_depth(corner, last), load_depth(corner + vec2<u32>(1u, 0u), last),
                load_depth(corner + vec2<u32>(0u, 1u), last), load_depth(corner + vec2<u32>(1u, 1u), last));
}

// A texel of pyramid mip 5, read back through the read-write binding, clamped to that mip.
fn load_mip_5(position: vec2<u32>, last: vec2<u32>) -> f32 {
    return textureLoad(mip_6, min(position, last)).x;
}

fn reduce_mip_5(corner: vec2<u32>, last: vec2<u32>) -> f32 {
    return min4(load_mip_5(corner, last), load_mip_5(corner + vec2<u32>(0u, 1u), last),
                load_mip_5(corner + vec2<u32>(1u, 0u), last), load_mip_5(corner + vec2<u32>(1u, 1u), last));
}

// Stores into pyramid mip N - 1; a position past the mip's edge is dropped.
fn store_mip_1(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_1))) { textureStore(mip_1, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_2(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_2))) { textureStore(mip_2, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_3(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_3))) { textureStore(mip_3, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_4(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_4))) { textureStore(mip_4, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_5(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_5))) { textureStore(mip_5, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_6(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_6))) { textureStore(mip_6, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_7(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_7))) { textureStore(mip_7, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_8(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_8))) { textureStore(mip_8, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_9(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_9))) { textureStore(mip_9, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_10(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_10))) { textureStore(mip_10, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_11(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_11))) { textureStore(mip_11, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}
fn store_mip_12(p: vec2<u32>, v: f32) {
    if (all(p < textureDimensions(mip_12))) { textureStore(mip_12, p, vec4<f32>(v, 0.0, 0.0, 0.0)); }
}

// Pyramid mip 0 from a 64x64 block of depth (each invocation a 2x2 quad of it), then mip 1 through
// workgroup memory; leaves mip 1 in workgroup memory as one 16x16 block.
fn downsample_mips_0_and_1(x: u32, y: u32, workgroup_id: vec2<u32>, local_invocation_index: u32) {
    let last = textureDimensions(mip_0) - vec2<u32>(1u);
    var v: array<f32, 4>;
    for (var j = 0u; j < 4u; j += 1u) {
        let offset = vec2<u32>(j % 2u, j / 2u);
        let corner = 64u * workgroup_id + 2u * vec2<u32>(x, y) + 32u * offset;
        v[j] = reduce_depth(corner, last);
        store_mip_1(32u * workgroup_id + vec2<u32>(x, y) + 16u * offset, v[j]);
    }

    if (constants.max_mip_level <= 1u) {
        return;
    }

    for (var j = 0u; j < 4u; j += 1u) {
        intermediate_memory[x][y] = v[j];
        workgroupBarrier();
        if (local_invocation_index < 64u) {
            let offset = vec2<u32>(j % 2u, j / 2u);
            v[j] = min4_inside(intermediate_memory[x * 2u + 0u][y * 2u + 0u],
                               intermediate_memory[x * 2u + 1u][y * 2u + 0u],
                               intermediate_memory[x * 2u + 0u][y * 2u + 1u],
                               intermediate_memory[x * 2u + 1u][y * 2u + 1u],
                               32u * workgroup_id + 16u * offset + 2u * vec2<u32>(x, y), textureDimensions(mip_1));
            store_mip_2(16u * workgroup_id + vec2<u32>(x, y) + 8u * offset, v[j]);
        }
        workgroupBarrier();
    }

    if (local_invocation_index < 64u) {
        intermediate_memory[x + 0u][y + 0u] = v[0];
        intermediate_memory[x + 8u][y + 0u] = v[1];
        intermediate_memory[x + 0u][y + 8u] = v[2];
        intermediate_memory[x + 8u][y + 8u] = v[3];
    }
}

fn downsample_mips_2_to_5(x: u32, y: u32, workgroup_id: vec2<u32>, local_invocation_index: u32) {
    if (constants.max_mip_level <= 2u) {
        return;
    }
    workgroupBarrier();
    let v2 = reduce_2x2(x, y, local_invocation_index, 16u * workgroup_id, textureDimensions(mip_2));
    if (local_invocation_index < 64u) {
        store_mip_3(8u * workgroup_id + vec2<u32>(x, y), v2);
    }

    if (constants.max_mip_level <= 3u) {
        return;
    }
    workgroupBarrier();
    let v3 = reduce_4x4(x, y, local_invocation_index, 8u * workgroup_id, textureDimensions(mip_3));
    if (local_invocation_index < 16u) {
        store_mip_4(4u * workgroup_id + vec2<u32>(x, y), v3);
    }

    if (constants.max_mip_level <= 4u) {
        return;
    }
    workgroupBarrier();
    let v4 = reduce_8x8(x, y, local_invocation_index, 4u * workgroup_id, textureDimensions(mip_4));
    if (local_invocation_index < 4u) {
        store_mip_5(2u * workgroup_id + vec2<u32>(x, y), v4);
    }

    if (constants.max_mip_level <= 5u) {
        return;
    }
    workgroupBarrier();
    if (local_invocation_index < 1u) {
        store_mip_6(workgroup_id, reduce_last(2u * workgroup_id, textureDimensions(mip_5)));
    }
}

// Pyramid mip 6 from the 64x64 texels of mip 5 from (0, 0), then mip 7, left in workgroup memory.
fn downsample_mips_6_and_7(x: u32, y: u32, local_invocation_index: u32) {
    let last = textureDimensions(mip_6) - vec2<u32>(1u);
    var v: array<f32, 4>;
    for (var j = 0u; j < 4u; j += 1u) {
        let offset = vec2<u32>(j % 2u, j / 2u);
        v[j] = reduce_mip_5(4u * vec2<u32>(x, y) + 2u * offset, last);
        store_mip_7(2u * vec2<u32>(x, y) + offset, v[j]);
    }

    if (constants.max_mip_level <= 7u) {
        return;
    }

    let v7 = min4_inside(v[0], v[1], v[2], v[3], 2u * vec2<u32>(x, y), textureDimensions(mip_7));
    store_mip_8(vec2<u32>(x, y), v7);
    intermediate_memory[x][y] = v7;
}

fn downsample_mips_8_to_11(x: u32, y: u32, local_invocation_index: u32) {
    if (constants.max_mip_level <= 8u) {
        return;
    }
    workgroupBarrier();
    let v8 = reduce_2x2(x, y, local_invocation_index, vec2<u32>(0u), textureDimensions(mip_8));
    if (local_invocation_index < 64u) {
        store_mip_9(vec2<u32>(x, y), v8);
    }

    if (constants.max_mip_level <= 9u) {
        return;
    }
    workgroupBarrier();
    let v9 = reduce_4x4(x, y, local_invocation_index, vec2<u32>(0u), textureDimensions(mip_9));
    if (local_invocation_index < 16u) {
        store_mip_10(vec2<u32>(x, y), v9);
    }

    if (constants.max_mip_level <= 10u) {
        return;
    }
    workgroupBarrier();
    let v10 = reduce_8x8(x, y, local_invocation_index, vec2<u32>(0u), textureDimensions(mip_10));
    if (local_invocation_index < 4u) {
        store_mip_11(vec2<u32>(x, y), v10);
    }

    if (constants.max_mip_level <= 11u) {
        return;
    }
    workgroupBarrier();
    if (local_invocation_index < 1u) {
        store_mip_12(vec2<u32>(0u, 0u), reduce_last(vec2<u32>(0u), textureDimensions(mip_11)));
    }
}

// The level steps below share one packing of workgroup memory: each reads the four results of the
// level before that lie under its texel and writes its own result to a cell it has just read or that
// no invocation reads in that step, so only the reads need a barrier before them. `origin` is where
// the workgroup's block of the level read lies in that level, `size` the level's size.

// From a 16x16 level to 8x8 (invocations below 64); the result goes to (2x + y mod 2, 2y).
fn reduce_2x2(x: u32, y: u32, local_invocation_index: u32, origin: vec2<u32>, size: vec2<u32>) -> f32 {
    var v = 0.0;
    if (local_invocation_index < 64u) {
        v = min4_inside(intermediate_memory[x * 2u + 0u][y * 2u + 0u],
                        intermediate_memory[x * 2u + 1u][y * 2u + 0u],
                        intermediate_memory[x * 2u + 0u][y * 2u + 1u],
                        intermediate_memory[x * 2u + 1u][y * 2u + 1u],
                        origin + 2u * vec2<u32>(x, y), size);
        intermediate_memory[x * 2u + y % 2u][y * 2u] = v;
    }
    return v;
}

// From 8x8 to 4x4 (invocations below 16); the result goes to (4x + y, 4y).
fn reduce_4x4(x: u32, y: u32, local_invocation_index: u32, origin: vec2<u32>, size: vec2<u32>) -> f32 {
    var v = 0.0;
    if (local_invocation_index < 16u) {
        v = min4_inside(intermediate_memory[x * 4u + 0u][y * 4u + 0u],
                        intermediate_memory[x * 4u + 2u][y * 4u + 0u],
                        intermediate_memory[x * 4u + 1u][y * 4u + 2u],
                        intermediate_memory[x * 4u + 3u][y * 4u + 2u],
                        origin + 2u * vec2<u32>(x, y), size);
        intermediate_memory[x * 4u + y][y * 4u] = v;
    }
    return v;
}

// From 4x4 to 2x2 (invocations below 4); the result goes to (x + 2y, 0).
fn reduce_8x8(x: u32, y: u32, local_invocation_index: u32, origin: vec2<u32>, size: vec2<u32>) -> f32 {
    var v = 0.0;
    if (local_invocation_index < 4u) {
        v = min4_inside(intermediate_memory[x * 8u + y * 2u + 0u][y * 8u + 0u],
                        intermediate_memory[x * 8u + y * 2u + 4u][y * 8u + 0u],
                        intermediate_memory[x * 8u + y * 2u + 1u][y * 8u + 4u],
                        intermediate_memory[x * 8u + y * 2u + 5u][y * 8u + 4u],
                        origin + 2u * vec2<u32>(x, y), size);
        intermediate_memory[x + y * 2u][0u] = v;
    }
    return v;
}

// From 2x2 to the last texel; invocation 0 only.
fn reduce_last(origin: vec2<u32>, size: vec2<u32>) -> f32 {
    return min4_inside(intermediate_memory[0u][0u], intermediate_memory[1u][0u], intermediate_memory[2u][0u],
                       intermediate_memory[3u][0u], origin, size);
}
