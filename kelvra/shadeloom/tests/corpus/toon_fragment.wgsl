// additional: game::toon
#import kelvra_pbr::mesh::VertexOutput
#import kelvra_pbr::pbr_types::pbr_input_new
#import kelvra_pbr::lighting

// Rim light on top of the banded term.
override fn kelvra_pbr::lighting::diffuse(roughness: f32, NdotL: f32) -> f32 {
    return kelvra_pbr::lighting::diffuse(roughness, NdotL) + 0.1 * (1.0 - NdotL);
}

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    var input = pbr_input_new();
    input.world_normal = in.world_normal;
    input.world_position = in.world_position;
    return kelvra_pbr::lighting::apply_lighting(input, vec3<f32>(0.0, 0.0, 1.0));
}
