#define_import_path kelvra_pbr::ambient

#import kelvra_pbr::lighting::{EnvBRDFApprox, F_AB}
#import kelvra_pbr::mesh_view_bindings::lights

// The ambient light of the view reaching a fragment: its diffuse response as if fully rough, its
// specular response at the surface's roughness, dimmed by the reflectance below 2% the way
// `fresnel` dims grazing light, all times `occlusion`. The position, normal and view vector are
// accepted for the callers' sake and not read.
fn ambient_light(
    world_position: vec4<f32>,
    world_normal: vec3<f32>,
    V: vec3<f32>,
    NdotV: f32,
    diffuse_color: vec3<f32>,
    specular_color: vec3<f32>,
    perceptual_roughness: f32,
    occlusion: vec3<f32>,
) -> vec3<f32> {
    let diffuse_ambient = EnvBRDFApprox(diffuse_color, F_AB(1.0, NdotV));
    let specular_ambient = EnvBRDFApprox(specular_color, F_AB(perceptual_roughness, NdotV));
    let specular_occlusion = saturate(dot(specular_color, vec3<f32>(50.0 * 0.33)));
    return (diffuse_ambient + specular_ambient * specular_occlusion) * lights.ambient_color.rgb * occlusion;
}
