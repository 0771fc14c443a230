#define_import_path kelvra_pbr::pbr_types

struct StandardMaterial {
    base_color: vec4<f32>,
    emissive: vec4<f32>,
    roughness: f32,
    metallic: f32,
    flags: u32,
    alpha_cutoff: f32,
}

const MATERIAL_FLAGS_UNLIT: u32 = 1u;

struct PbrInput {
    material: StandardMaterial,
    world_normal: vec3<f32>,
    world_position: vec4<f32>,
    V: vec3<f32>,
}

fn standard_material_new() -> StandardMaterial {
    var material: StandardMaterial;
    material.base_color = vec4<f32>(1.0, 1.0, 1.0, 1.0);
    material.emissive = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    material.roughness = 0.5;
    material.metallic = 0.0;
    material.flags = 0u;
    material.alpha_cutoff = 0.5;
    return material;
}

fn pbr_input_new() -> PbrInput {
    var input: PbrInput;
    input.material = standard_material_new();
    input.world_normal = vec3<f32>(0.0, 0.0, 1.0);
    input.world_position = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    input.V = vec3<f32>(0.0, 0.0, 1.0);
    return input;
}
