// Mesh vertex stage: per-instance transforms from a storage buffer, a camera uniform block and every
// interpolation mode on the outputs.

struct Camera {
    view_proj: mat4x4<f32>,
    inverse_view: mat4x4<f32>,
    world_position: vec3<f32>,
    exposure: f32,
    viewport: vec4<f32>,
}

struct MeshInstance {
    world_from_local: mat4x4<f32>,
    normal_from_local: mat3x3<f32>,
    flags: u32,
    lightmap_index: u32,
}

struct VertexIn {
    @builtin(vertex_index) vertex_index: u32,
    @builtin(instance_index) instance_index: u32,
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) tangent: vec4<f32>,
}

struct VertexOut {
    @builtin(position) @invariant clip_position: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) @interpolate(perspective, centroid) world_normal: vec3<f32>,
    @location(2) @interpolate(linear) uv: vec2<f32>,
    @location(3) @interpolate(perspective, sample) world_tangent: vec4<f32>,
    @location(4) @interpolate(flat) instance: u32,
    @location(5) @interpolate(linear, center) depth: f32,
}

@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(0) var<storage, read> instances: array<MeshInstance>;

fn transform_normal(m: mat3x3<f32>, n: vec3<f32>) -> vec3<f32> {
    return normalize(m * n);
}

@vertex
fn vs_main(in: VertexIn) -> VertexOut {
    let instance = instances[in.instance_index];
    let world = instance.world_from_local * vec4<f32>(in.position, 1.0);
    var out: VertexOut;
    out.clip_position = camera.view_proj * world;
    out.world_position = world.xyz / world.w;
    out.world_normal = transform_normal(instance.normal_from_local, in.normal);
    let t = (instance.world_from_local * vec4(in.tangent.xyz, 0.0)).xyz;
    out.world_tangent = vec4<f32>(normalize(t), in.tangent.w);
    // Odd vertices of a flagged instance get their texture coordinates mirrored.
    if (instance.flags & 1u) != 0u && (in.vertex_index % 2u) == 1u {
        out.uv = vec2<f32>(1.0 - in.uv.x, in.uv.y);
    } else {
        out.uv = in.uv;
    }
    out.instance = in.instance_index;
    out.depth = out.clip_position.z / out.clip_position.w;
    return out;
}
