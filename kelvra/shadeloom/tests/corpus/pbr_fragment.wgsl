// variants: TONEMAP_METHOD=0 ; FOG_EXPONENTIAL=true FOG_DENSITY_PERCENT=5 TONEMAP_METHOD=1 ; TONEMAP_METHOD=2
#import kelvra_pbr::mesh::VertexOutput
#import kelvra_pbr::pbr_types::{pbr_input_new, MATERIAL_FLAGS_UNLIT}
#import kelvra_pbr::pbr_bindings as bindings
#import kelvra_pbr::lighting::apply_lighting
#import kelvra_pbr::fog::apply_fog
#import kelvra_core_pipeline::tonemapping::tonemap
#import kelvra_render::view::view

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    var input = pbr_input_new();
    input.material = bindings::material;
    input.material.base_color = input.material.base_color
        * textureSample(bindings::base_color_texture, bindings::base_color_sampler, in.world_position.xy);
    input.world_normal = in.world_normal;
    input.world_position = in.world_position;
    input.V = normalize(view.world_position - in.world_position.xyz);
    var color = input.material.base_color;
    if (input.material.flags & MATERIAL_FLAGS_UNLIT) == 0u {
        color = apply_lighting(input, normalize(vec3<f32>(1.0, 1.0, 1.0)));
    }
    color = apply_fog(color, in.world_position.xyz);
    return vec4<f32>(tonemap(color.rgb), color.a);
}
