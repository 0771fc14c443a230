// A bindless material's fragment stage: arrays of textures and samplers bound once each, sized and
// runtime-sized, indexed by values from a uniform buffer and by a constant.

struct Material {
    texture_index: u32,
    sampler_index: u32,
}

@group(0) @binding(0) var<uniform> material: Material;
@group(0) @binding(1) var samplers: binding_array<sampler>;
@group(0) @binding(2) var textures: binding_array<texture_2d<f32>>;
@group(0) @binding(3) var cube_maps: binding_array<texture_cube<f32>, 4>;

@fragment
fn fs(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let colour = textureSample(textures[material.texture_index], samplers[material.sampler_index], uv);
    let sky = textureSampleLevel(cube_maps[2], samplers[0], vec3<f32>(uv, 1.0), 0.0);
    return colour + sky;
}
