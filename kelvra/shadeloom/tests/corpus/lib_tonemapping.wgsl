#define_import_path kelvra_core_pipeline::tonemapping

#import kelvra_render::maths::luminance
#import kelvra_render::view::view

fn tonemap(color: vec3<f32>) -> vec3<f32> {
    let exposed = color * exp2(view.exposure);
#if TONEMAP_METHOD == 1
    return exposed / (vec3<f32>(1.0) + exposed);
#endif
    let l = luminance(exposed);
    return exposed / (1.0 + l);
}
