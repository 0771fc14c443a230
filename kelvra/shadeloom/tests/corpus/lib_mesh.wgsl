#define_import_path kelvra_pbr::mesh

#import kelvra_render::view::position_world_to_clip

struct Mesh {
    world_from_local: mat4x4<f32>,
}

@group(1) @binding(0) var<uniform> mesh: Mesh;

struct Vertex {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
}

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_position: vec4<f32>,
    @location(1) world_normal: vec3<f32>,
}

fn mesh_position_local_to_world(local: vec3<f32>) -> vec4<f32> {
    return mesh.world_from_local * vec4<f32>(local, 1.0);
}

fn vertex_output(vertex: Vertex) -> VertexOutput {
    var out: VertexOutput;
    out.world_position = mesh_position_local_to_world(vertex.position);
    out.world_normal = normalize((mesh.world_from_local * vec4<f32>(vertex.normal, 0.0)).xyz);
    out.clip_position = position_world_to_clip(out.world_position.xyz);
    return out;
}
