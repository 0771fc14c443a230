#define_import_path kelvra_pbr::fog

#import kelvra_render::view::view

fn apply_fog(color: vec4<f32>, world_position: vec3<f32>) -> vec4<f32> {
#ifdef FOG_EXPONENTIAL
    let distance = length(world_position - view.world_position);
    let factor = exp(-distance * #{FOG_DENSITY_PERCENT}.0 / 100.0);
    return vec4<f32>(mix(vec3<f32>(0.5, 0.6, 0.7), color.rgb, factor), color.a);
#else
    return color;
#endif
}
