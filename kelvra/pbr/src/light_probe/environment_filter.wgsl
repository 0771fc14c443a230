// Stand-in until the filter shader lands: the bindings and entry points of the radiance and
// irradiance passes. Both store black.

struct FilteringConstants {
    mip_level: f32,
    sample_count: u32,
    roughness: f32,
    noise_size_bits: vec2<u32>,
}

@group(0) @binding(0) var input_texture: texture_2d_array<f32>;
@group(0) @binding(1) var input_sampler: sampler;
@group(0) @binding(2) var output_texture: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(3) var<uniform> constants: FilteringConstants;
@group(0) @binding(4) var blue_noise_texture: texture_2d_array<f32>;

fn store_black(id: vec3<u32>) {
    let size = textureDimensions(output_texture).xy;
    if id.x >= size.x || id.y >= size.y {
        return;
    }
    textureStore(output_texture, vec2<u32>(id.xy), i32(id.z), vec4<f32>(0.0, 0.0, 0.0, 1.0));
}

@compute @workgroup_size(8, 8, 1)
fn generate_radiance_map(@builtin(global_invocation_id) global_id: vec3<u32>) {
    store_black(global_id);
}

@compute @workgroup_size(8, 8, 1)
fn generate_irradiance_map(@builtin(global_invocation_id) global_id: vec3<u32>) {
    store_black(global_id);
}
