// Sprites and UI quads: instance data from a storage buffer, packed colours, an atlas of layers and
// clamped sampling for text, and a rounded-rectangle coverage with anti-aliased edges.

struct Sprite {
    rect: vec4<f32>,
    uv_rect: vec4<f32>,
    color: u32,
    layer: u32,
    corner_radius: f32,
    flags: u32,
}

struct View {
    clip_from_screen: mat4x4<f32>,
}

@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<storage, read> sprites: array<Sprite>;
@group(1) @binding(0) var atlas: texture_2d_array<f32>;
@group(1) @binding(1) var glyphs: texture_2d<f32>;
@group(1) @binding(2) var atlas_sampler: sampler;

struct SpriteOut {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) color: vec4<f32>,
    @location(2) @interpolate(flat) layer: u32,
    @location(3) @interpolate(flat) flags: u32,
    @location(4) local: vec2<f32>,
    @location(5) @interpolate(flat) half_size_radius: vec3<f32>,
}

@vertex
fn vs_sprite(@builtin(vertex_index) vertex_index: u32, @builtin(instance_index) instance_index: u32) -> SpriteOut {
    let sprite = sprites[instance_index];
    let corner = vec2<f32>(f32(vertex_index & 1u), f32((vertex_index >> 1u) & 1u));
    let screen = sprite.rect.xy + corner * sprite.rect.zw;
    var out: SpriteOut;
    out.position = view.clip_from_screen * vec4<f32>(screen, 0.0, 1.0);
    out.uv = mix(sprite.uv_rect.xy, sprite.uv_rect.zw, corner);
    out.color = unpack4x8unorm(sprite.color);
    out.layer = sprite.layer;
    out.flags = sprite.flags;
    let half_size = sprite.rect.zw * 0.5;
    out.local = (corner - 0.5) * sprite.rect.zw;
    out.half_size_radius = vec3<f32>(half_size, sprite.corner_radius);
    return out;
}

fn rounded_box_distance(p: vec2<f32>, half_size: vec2<f32>, radius: f32) -> f32 {
    let q = abs(p) - half_size + radius;
    return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - radius;
}

// Coverage of the edge from the screen-space rate of change of the distance.
@diagnostic(off, derivative_uniformity)
fn edge_coverage(dist: f32) -> f32 {
    let width = fwidth(dist);
    return 1.0 - smoothstep(-width, width, dist);
}

@fragment
fn fs_sprite(in: SpriteOut) -> @location(0) vec4<f32> {
    let image = textureSample(atlas, atlas_sampler, in.uv, in.layer);
    let glyph = textureSampleBaseClampToEdge(glyphs, atlas_sampler, in.uv).r;
    var color = in.color;
    if (in.flags & 2u) != 0u {
        color.a *= glyph;
    } else {
        color *= image;
    }
    if (in.flags & 4u) != 0u {
        let d = rounded_box_distance(in.local, in.half_size_radius.xy, in.half_size_radius.z);
        color.a *= edge_coverage(d);
    }
    if color.a <= 0.0 {
        discard;
    }
    return color;
}
