#define_import_path kelvra_pbr::lightmap

#import kelvra_pbr::mesh_bindings::mesh

// The lightmaps of the bound slab: with binding arrays every slot of the slab, else its one slot.
#ifdef MULTIPLE_LIGHTMAPS_IN_ARRAY
@group(2) @binding(4) var lightmaps_textures: binding_array<texture_2d<f32>, 4u>;
@group(2) @binding(5) var lightmaps_samplers: binding_array<sampler, 4u>;
#else
@group(2) @binding(4) var lightmaps_texture: texture_2d<f32>;
@group(2) @binding(5) var lightmaps_sampler: sampler;
#endif

// The indirect light of instance `instance_index`'s lightmap at `uv`, the mesh's second UV set,
// scaled by `exposure`.
fn lightmap(uv: vec2<f32>, exposure: f32, instance_index: u32) -> vec3<f32> {
    // The rectangle's corners are 16-bit unorm pairs: min in `.x`, max in `.y`, x in the low half.
    let packed_uv_rect = mesh[instance_index].lightmap_uv_rect;
    let uv_rect_min = unpack2x16unorm(packed_uv_rect.x);
    let uv_rect_max = unpack2x16unorm(packed_uv_rect.y);
    let lightmap_uv = uv_rect_min + (uv_rect_max - uv_rect_min) * uv;

    // The slot within the slab is the high half of the word; the low half is the material's.
    let lightmap_slot = mesh[instance_index].material_and_lightmap_bind_group_slot >> 16u;

#ifdef LIGHTMAP_BICUBIC_SAMPLING
    let color = sample_bicubic_b_spline(lightmap_uv, lightmap_slot);
#else
    let color = sample(lightmap_uv, lightmap_slot);
#endif
    return color * exposure;
}

// The level-0 size of the slot's lightmap.
fn lightmap_size(lightmap_slot: u32) -> vec2<u32> {
#ifdef MULTIPLE_LIGHTMAPS_IN_ARRAY
    return textureDimensions(lightmaps_textures[lightmap_slot]);
#else
    return textureDimensions(lightmaps_texture);
#endif
}

// One filtered tap of the slot's lightmap at level 0. An explicit level keeps lightmaps from
// leaking light across UV islands through their mips, and lets the call sit in non-uniform
// control flow.
fn sample(uv: vec2<f32>, lightmap_slot: u32) -> vec3<f32> {
#ifdef MULTIPLE_LIGHTMAPS_IN_ARRAY
    return textureSampleLevel(lightmaps_textures[lightmap_slot], lightmaps_samplers[lightmap_slot], uv, 0.0).rgb;
#else
    return textureSampleLevel(lightmaps_texture, lightmaps_sampler, uv, 0.0).rgb;
#endif
}

// A cubic B-spline filter from four bilinear taps: along each axis two taps, each placed between
// two texels so that the hardware's linear filter gives them their share of the spline's weights.
fn sample_bicubic_b_spline(uv: vec2<f32>, lightmap_slot: u32) -> vec3<f32> {
    let texture_size = vec2<f32>(lightmap_size(lightmap_slot));
    let texel_size = 1.0 / texture_size;
    let p = uv * texture_size + 0.5;
    let i = floor(p);
    let f = fract(p);

    let g0x = g0(f.x);
    let g1x = g1(f.x);
    let h0x = h0_approx(f.x);
    let h1x = h1_approx(f.x);
    let h0y = h0_approx(f.y);
    let h1y = h1_approx(f.y);

    let p0 = (vec2<f32>(i.x + h0x, i.y + h0y) - 0.5) * texel_size;
    let p1 = (vec2<f32>(i.x + h1x, i.y + h0y) - 0.5) * texel_size;
    let p2 = (vec2<f32>(i.x + h0x, i.y + h1y) - 0.5) * texel_size;
    let p3 = (vec2<f32>(i.x + h1x, i.y + h1y) - 0.5) * texel_size;

    return g0(f.y) * (g0x * sample(p0, lightmap_slot) + g1x * sample(p1, lightmap_slot)) +
           g1(f.y) * (g0x * sample(p2, lightmap_slot) + g1x * sample(p3, lightmap_slot));
}

// The cubic B-spline's weights of the four texels around a sample `a` texels past the second one.
fn w0(a: f32) -> f32 {
    return (1.0 / 6.0) * (a * (a * (-a + 3.0) - 3.0) + 1.0);
}

fn w1(a: f32) -> f32 {
    return (1.0 / 6.0) * (a * a * (3.0 * a - 6.0) + 4.0);
}

fn w2(a: f32) -> f32 {
    return (1.0 / 6.0) * (a * (a * (-3.0 * a + 3.0) + 3.0) + 1.0);
}

fn w3(a: f32) -> f32 {
    return (1.0 / 6.0) * (a * a * a);
}

// The weights of the two bilinear taps along one axis; they add up to 1.
fn g0(a: f32) -> f32 {
    return w0(a) + w1(a);
}

fn g1(a: f32) -> f32 {
    return w2(a) + w3(a);
}

// The two taps' offsets in texels, quadratic fits of -1 + w1 / (w0 + w1) and 1 + w3 / (w2 + w3)
// that are exact at both ends.
fn h0_approx(a: f32) -> f32 {
    return -0.2 - a * (0.24 * a - 0.44);
}

fn h1_approx(a: f32) -> f32 {
    return 1.0 + a * (0.24 * a - 0.04);
}
