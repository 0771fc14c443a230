// Builds levels 1 to 12 of an environment map's intermediate cube texture (six layers of a 2D
// array, one per face) in two dispatches of 256 invocations per workgroup.
//
// `downsample_first`: a workgroup takes a 64 x 64 block of the source and writes its 32 x 32 texels
// of level 1 (every second source texel, sampled at its centre) and then levels 2 to 6 of the block,
// each the mean of 2 x 2 texels of the level above, keeping the level in work in workgroup memory.
// `downsample_second`: a workgroup takes a 64 x 64 block of level 6 and writes levels 7 to 12 of it
// the same way. Workgroup (x, y) takes block (x, y) in both passes; the layer is workgroup z.
//
// Exactly one of three binding sets is defined. COMBINE_BIND_GROUP: one group for both passes, level
// 6 read-write; FIRST_PASS and SECOND_PASS: one group of nine bindings per pass, the second reading
// level 6 as a sampled texture. SUBGROUP_SUPPORT reduces 2 x 2 blocks with quad swaps instead of
// going through workgroup memory for the first step of each pass.
//
// Stores are guarded: level k is written only when k <= `mips`, and only inside the level's extent.
// Small sources thus leave most invocations without stores; what they read past a level's extent
// feeds only such dropped stores.

#ifdef SUBGROUP_SUPPORT
enable subgroups;
#endif

struct Constants {
    // The number of intermediate levels below the base level (at most 12).
    mips: u32,
    // One over the source's width and height.
    inverse_input_size: vec2<f32>,
}

@group(0) @binding(0) var sampler_linear_clamp: sampler;
@group(0) @binding(1) var<uniform> constants: Constants;

#ifdef COMBINE_BIND_GROUP
@group(0) @binding(2) var mip_0: texture_2d_array<f32>;
@group(0) @binding(3) var mip_1: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(4) var mip_2: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(5) var mip_3: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(6) var mip_4: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(7) var mip_5: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(8) var mip_6: texture_storage_2d_array<rgba16float, read_write>;
@group(0) @binding(9) var mip_7: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(10) var mip_8: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(11) var mip_9: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(12) var mip_10: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(13) var mip_11: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(14) var mip_12: texture_storage_2d_array<rgba16float, write>;
#endif

#ifdef FIRST_PASS
@group(0) @binding(2) var mip_0: texture_2d_array<f32>;
@group(0) @binding(3) var mip_1: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(4) var mip_2: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(5) var mip_3: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(6) var mip_4: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(7) var mip_5: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(8) var mip_6: texture_storage_2d_array<rgba16float, write>;
#endif

#ifdef SECOND_PASS
@group(0) @binding(2) var mip_6: texture_2d_array<f32>;
@group(0) @binding(3) var mip_7: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(4) var mip_8: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(5) var mip_9: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(6) var mip_10: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(7) var mip_11: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(8) var mip_12: texture_storage_2d_array<rgba16float, write>;
#endif

// A 16 x 16 level of the block in work, one array per channel, indexed [x][y].
var<workgroup> intermediate_r: array<array<f32, 16>, 16>;
var<workgroup> intermediate_g: array<array<f32, 16>, 16>;
var<workgroup> intermediate_b: array<array<f32, 16>, 16>;
var<workgroup> intermediate_a: array<array<f32, 16>, 16>;

fn load_intermediate(p: vec2<u32>) -> vec4<f32> {
    return vec4<f32>(intermediate_r[p.x][p.y], intermediate_g[p.x][p.y], intermediate_b[p.x][p.y],
                     intermediate_a[p.x][p.y]);
}

fn store_intermediate(p: vec2<u32>, value: vec4<f32>) {
    intermediate_r[p.x][p.y] = value.r;
    intermediate_g[p.x][p.y] = value.g;
    intermediate_b[p.x][p.y] = value.b;
    intermediate_a[p.x][p.y] = value.a;
}

fn mean_of_four(a: vec4<f32>, b: vec4<f32>, c: vec4<f32>, d: vec4<f32>) -> vec4<f32> {
    return (a + b + c + d) * 0.25;
}

// The mean of 2 x 2 texels of workgroup memory from `corner`.
fn mean_of_block(corner: vec2<u32>) -> vec4<f32> {
    return mean_of_four(load_intermediate(corner), load_intermediate(corner + vec2<u32>(1u, 0u)),
                        load_intermediate(corner + vec2<u32>(0u, 1u)), load_intermediate(corner + vec2<u32>(1u, 1u)));
}

#ifdef SUBGROUP_SUPPORT
// The mean of `value` over the invocation's quad, which covers a 2 x 2 square.
fn quad_mean(value: vec4<f32>) -> vec4<f32> {
    return mean_of_four(value, quadSwapX(value), quadSwapY(value), quadSwapDiagonal(value));
}
#endif

// The invocation's cell of the workgroup's 16 x 16 square: every 4 consecutive invocations cover a
// 2 x 2 square, every 64 an 8 x 8 square, so each smaller level runs on the lowest invocations.
fn invocation_position(index: u32) -> vec2<u32> {
    let a = index % 64u;
    let x = (a & 1u) + 2u * ((a >> 3u) & 1u) + 4u * ((a >> 4u) & 1u) + 8u * ((index >> 6u) % 2u);
    let y = ((a >> 1u) & 1u) + 2u * ((a >> 2u) & 1u) + 4u * ((a >> 5u) & 1u) + 8u * (index >> 7u);
    return vec2<u32>(x, y);
}

// Stores `value` at `p`, layer `face`, of intermediate level `level`: nothing when the chain stops
// above that level or `p` lies past its extent.
fn store_level(level: u32, p: vec2<u32>, face: u32, value: vec4<f32>) {
    if (level > constants.mips) {
        return;
    }
    switch level {
#ifndef SECOND_PASS
        case 1u: { if (all(p < textureDimensions(mip_1))) { textureStore(mip_1, p, face, value); } }
        case 2u: { if (all(p < textureDimensions(mip_2))) { textureStore(mip_2, p, face, value); } }
        case 3u: { if (all(p < textureDimensions(mip_3))) { textureStore(mip_3, p, face, value); } }
        case 4u: { if (all(p < textureDimensions(mip_4))) { textureStore(mip_4, p, face, value); } }
        case 5u: { if (all(p < textureDimensions(mip_5))) { textureStore(mip_5, p, face, value); } }
        case 6u: { if (all(p < textureDimensions(mip_6))) { textureStore(mip_6, p, face, value); } }
#endif
#ifndef FIRST_PASS
        case 7u: { if (all(p < textureDimensions(mip_7))) { textureStore(mip_7, p, face, value); } }
        case 8u: { if (all(p < textureDimensions(mip_8))) { textureStore(mip_8, p, face, value); } }
        case 9u: { if (all(p < textureDimensions(mip_9))) { textureStore(mip_9, p, face, value); } }
        case 10u: { if (all(p < textureDimensions(mip_10))) { textureStore(mip_10, p, face, value); } }
        case 11u: { if (all(p < textureDimensions(mip_11))) { textureStore(mip_11, p, face, value); } }
        case 12u: { if (all(p < textureDimensions(mip_12))) { textureStore(mip_12, p, face, value); } }
#endif
        default: {}
    }
}

// Levels `base` + 1 to `base` + 4 of the block from level `base`, whose 16 x 16 texels workgroup
// memory holds at their own positions. Level `base` + s + 1 of block `block` starts at
// (8 >> s) * `block`. Each step reads its inputs where the one before wrote them; the addresses
// spread a level's texels so that each step's reads and writes stay apart.
fn downsample_four_levels(p: vec2<u32>, block: vec2<u32>, face: u32, index: u32, base: u32) {
    let x = p.x;
    let y = p.y;
    if (constants.mips <= base) {
        return;
    }
    workgroupBarrier();
#ifdef SUBGROUP_SUPPORT
    let v1 = quad_mean(load_intermediate(p));
    if (index % 4u == 0u) {
        store_level(base + 1u, 8u * block + p / 2u, face, v1);
        store_intermediate(vec2<u32>(x + (y / 2u) % 2u, y), v1);
    }
#else
    if (index < 64u) {
        let v1 = mean_of_block(2u * p);
        store_level(base + 1u, 8u * block + p, face, v1);
        store_intermediate(vec2<u32>(2u * x + y % 2u, 2u * y), v1);
    }
#endif

    if (constants.mips <= base + 1u) {
        return;
    }
    workgroupBarrier();
#ifdef SUBGROUP_SUPPORT
    if (index < 64u) {
        let v2 = quad_mean(load_intermediate(vec2<u32>(2u * x + y % 2u, 2u * y)));
        if (index % 4u == 0u) {
            store_level(base + 2u, 4u * block + p / 2u, face, v2);
            store_intermediate(vec2<u32>(2u * x + y / 2u, 2u * y), v2);
        }
    }
#else
    if (index < 16u) {
        let v2 = mean_of_four(load_intermediate(vec2<u32>(4u * x, 4u * y)),
                              load_intermediate(vec2<u32>(4u * x + 2u, 4u * y)),
                              load_intermediate(vec2<u32>(4u * x + 1u, 4u * y + 2u)),
                              load_intermediate(vec2<u32>(4u * x + 3u, 4u * y + 2u)));
        store_level(base + 2u, 4u * block + p, face, v2);
        store_intermediate(vec2<u32>(4u * x + y, 4u * y), v2);
    }
#endif

    if (constants.mips <= base + 2u) {
        return;
    }
    workgroupBarrier();
#ifdef SUBGROUP_SUPPORT
    if (index < 16u) {
        let v3 = quad_mean(load_intermediate(vec2<u32>(4u * x + y, 4u * y)));
        if (index % 4u == 0u) {
            store_level(base + 3u, 2u * block + p / 2u, face, v3);
            store_intermediate(vec2<u32>(x / 2u + y, 0u), v3);
        }
    }
#else
    if (index < 4u) {
        let v3 = mean_of_four(load_intermediate(vec2<u32>(8u * x + 2u * y, 8u * y)),
                              load_intermediate(vec2<u32>(8u * x + 4u + 2u * y, 8u * y)),
                              load_intermediate(vec2<u32>(8u * x + 1u + 2u * y, 8u * y + 4u)),
                              load_intermediate(vec2<u32>(8u * x + 5u + 2u * y, 8u * y + 4u)));
        store_level(base + 3u, 2u * block + p, face, v3);
        store_intermediate(vec2<u32>(x + 2u * y, 0u), v3);
    }
#endif

    if (constants.mips <= base + 3u) {
        return;
    }
    workgroupBarrier();
#ifdef SUBGROUP_SUPPORT
    if (index < 4u) {
        let v4 = quad_mean(load_intermediate(vec2<u32>(index, 0u)));
        if (index == 0u) {
            store_level(base + 4u, block, face, v4);
        }
    }
#else
    if (index == 0u) {
        let v4 = mean_of_four(load_intermediate(vec2<u32>(0u, 0u)), load_intermediate(vec2<u32>(1u, 0u)),
                              load_intermediate(vec2<u32>(2u, 0u)), load_intermediate(vec2<u32>(3u, 0u)));
        store_level(base + 4u, block, face, v4);
    }
#endif
}

#ifndef SECOND_PASS
@compute
@workgroup_size(256, 1, 1)
fn downsample_first(
    @builtin(workgroup_id) workgroup_id: vec3<u32>,
    @builtin(local_invocation_index) index: u32,
) {
    let p = invocation_position(index);
    let block = workgroup_id.xy;
    let face = workgroup_id.z;

    // Level 1: the invocation's source texel in each 32 x 32 quarter of the block, sampled at its
    // centre so the linear filter returns the texel itself.
    var v: array<vec4<f32>, 4>;
    for (var k = 0u; k < 4u; k += 1u) {
        let quarter = 32u * vec2<u32>(k % 2u, k / 2u);
        let texel = 64u * block + 2u * p + quarter;
        let uv = (vec2<f32>(texel) + 0.5) * constants.inverse_input_size;
        v[k] = textureSampleLevel(mip_0, sampler_linear_clamp, uv, face, 0.0);
        store_level(1u, 32u * block + p + quarter / 2u, face, v[k]);
    }

    if (constants.mips <= 1u) {
        return;
    }

    // Level 2, left in workgroup memory as one 16 x 16 square for the steps below.
#ifdef SUBGROUP_SUPPORT
    for (var k = 0u; k < 4u; k += 1u) {
        v[k] = quad_mean(v[k]);
        if (index % 4u == 0u) {
            let at = p / 2u + 8u * vec2<u32>(k % 2u, k / 2u);
            store_level(2u, 16u * block + at, face, v[k]);
            store_intermediate(at, v[k]);
        }
    }
#else
    for (var k = 0u; k < 4u; k += 1u) {
        store_intermediate(p, v[k]);
        workgroupBarrier();
        if (index < 64u) {
            v[k] = mean_of_block(2u * p);
            store_level(2u, 16u * block + p + 8u * vec2<u32>(k % 2u, k / 2u), face, v[k]);
        }
        workgroupBarrier();
    }
    if (index < 64u) {
        store_intermediate(p, v[0]);
        store_intermediate(p + vec2<u32>(8u, 0u), v[1]);
        store_intermediate(p + vec2<u32>(0u, 8u), v[2]);
        store_intermediate(p + vec2<u32>(8u, 8u), v[3]);
    }
#endif

    downsample_four_levels(p, block, face, index, 2u);
}
#endif

#ifndef FIRST_PASS
// A texel of level 6, clamped to its extent (reads past it feed only dropped stores).
fn load_level_6(p: vec2<u32>, face: u32) -> vec4<f32> {
    let last = textureDimensions(mip_6) - vec2<u32>(1u);
#ifdef COMBINE_BIND_GROUP
    return textureLoad(mip_6, min(p, last), face);
#else
    return textureLoad(mip_6, min(p, last), face, 0);
#endif
}

@compute
@workgroup_size(256, 1, 1)
fn downsample_second(
    @builtin(workgroup_id) workgroup_id: vec3<u32>,
    @builtin(local_invocation_index) index: u32,
) {
    let p = invocation_position(index);
    let block = workgroup_id.xy;
    let face = workgroup_id.z;

    // Levels 7 and 8: the invocation's 4 x 4 texels of level 6 as four 2 x 2 means, then their mean.
    var means: array<vec4<f32>, 4>;
    for (var k = 0u; k < 4u; k += 1u) {
        let offset = vec2<u32>(k % 2u, k / 2u);
        let corner = 64u * block + 4u * p + 2u * offset;
        means[k] = mean_of_four(load_level_6(corner, face), load_level_6(corner + vec2<u32>(1u, 0u), face),
                                load_level_6(corner + vec2<u32>(0u, 1u), face),
                                load_level_6(corner + vec2<u32>(1u, 1u), face));
        store_level(7u, 32u * block + 2u * p + offset, face, means[k]);
    }

    if (constants.mips <= 7u) {
        return;
    }
    let v = mean_of_four(means[0], means[1], means[2], means[3]);
    store_level(8u, 16u * block + p, face, v);
    store_intermediate(p, v);

    downsample_four_levels(p, block, face, index, 8u);
}
#endif
