#define_import_path kelvra_pbr::lighting

#import kelvra_render::maths::{PI, saturate, sqr}
#import kelvra_pbr::pbr_types::PbrInput

virtual fn diffuse(roughness: f32, NdotL: f32) -> f32 {
    // The diffuse term; materials may override it.
    return NdotL / PI;
}

fn specular(roughness: f32, NdotH: f32) -> f32 {
    let a = sqr(roughness);
    let d = sqr(NdotH) * (sqr(a) - 1.0) + 1.0;
    return sqr(a) / (PI * d * d);
}

fn apply_lighting(input: PbrInput, L: vec3<f32>) -> vec4<f32> {
    let N = normalize(input.world_normal);
    let H = normalize(L + input.V);
    let NdotL = saturate(dot(N, L));
    let NdotH = saturate(dot(N, H));
    let light = diffuse(input.material.roughness, NdotL) + specular(input.material.roughness, NdotH);
    return vec4<f32>(input.material.base_color.rgb * light, input.material.base_color.a);
}
