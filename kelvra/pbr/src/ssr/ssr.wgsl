#define_import_path kelvra_pbr::ssr

// The reflection pass: for every pixel at or below the roughness threshold, the colour on screen
// where its reflection ray meets the depth prepass, and, with environment maps, the
// environment-map light the deferred lighting left to this pass.

#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_pbr::clustered_forward
#import kelvra_pbr::lighting
#import kelvra_pbr::lighting::{LAYER_BASE, LAYER_CLEARCOAT}
#import kelvra_pbr::mesh_view_bindings::{view, depth_prepass_texture, deferred_prepass_texture, ssr_settings}
#import kelvra_pbr::pbr_deferred_functions::pbr_input_from_deferred_gbuffer
#import kelvra_pbr::pbr_deferred_types
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::prepass_utils
#import kelvra_pbr::raymarch::{
    depth_ray_march_from_cs,
    depth_ray_march_march,
    depth_ray_march_new_from_depth,
    depth_ray_march_to_ws_dir,
}
#import kelvra_pbr::utils
#import kelvra_pbr::view_transformations::{
    depth_ndc_to_view_z,
    frag_coord_to_ndc,
    ndc_to_frag_coord,
    ndc_to_uv,
    position_view_to_ndc,
    position_world_to_ndc,
    position_world_to_view,
}
#import kelvra_render::view::View

#ifdef ENVIRONMENT_MAP
#import kelvra_pbr::environment_map
#endif

// The view's main texture as the deferred lighting left it.
@group(2) @binding(0) var color_texture: texture_2d<f32>;
@group(2) @binding(1) var color_sampler: sampler;

// The reflected colour in rgb; in a the factor for the specular occlusion: 0 on a hit, whose colour
// replaces the environment's specular reflection, 1 on a miss, which keeps it.
fn evaluate_ssr(R_world: vec3<f32>, P_world: vec3<f32>) -> vec4<f32> {
    let depth_size = vec2<f32>(textureDimensions(depth_prepass_texture));

    var raymarch = depth_ray_march_new_from_depth(depth_size);
    depth_ray_march_from_cs(&raymarch, position_world_to_ndc(P_world));
    depth_ray_march_to_ws_dir(&raymarch, normalize(R_world));
    raymarch.linear_steps = ssr_settings.linear_steps;
    raymarch.bisection_steps = ssr_settings.bisection_steps;
    raymarch.use_secant = ssr_settings.use_secant != 0u;
    raymarch.depth_thickness_linear_z = ssr_settings.thickness;
    raymarch.jitter = 1.0;
    raymarch.linear_march_exponent = ssr_settings.linear_march_exponent;
    raymarch.march_behind_surfaces = false;

    let raymarch_result = depth_ray_march_march(&raymarch);
    if raymarch_result.hit {
        return vec4<f32>(textureSampleLevel(color_texture, color_sampler, raymarch_result.hit_uv, 0.0).rgb, 0.0);
    }
    return vec4<f32>(0.0, 0.0, 0.0, 1.0);
}

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    var frag_coord = in.position;
    frag_coord.z = prepass_utils::prepass_depth(in.position, 0u);

    let color = textureLoad(color_texture, vec2<i32>(frag_coord.xy), 0);
    let gbuffer = textureLoad(deferred_prepass_texture, vec2<i32>(frag_coord.xy), 0);
    let pbr_input = pbr_input_from_deferred_gbuffer(frag_coord, gbuffer);

    let perceptual_roughness = pbr_input.material.perceptual_roughness;
    if perceptual_roughness > ssr_settings.perceptual_roughness_threshold {
        return color;
    }

    var specular_occlusion = pbr_input.specular_occlusion;
    let P = pbr_input.world_position.xyz;
    let N = pbr_input.N;
    let V = pbr_input.V;
    let R = reflect(-V, N);

    let ssr_specular = evaluate_ssr(R, P);
    var indirect_light = ssr_specular.rgb;
    specular_occlusion *= ssr_specular.a;

#ifdef ENVIRONMENT_MAP
    let base_color = pbr_input.material.base_color.rgb;
    let metallic = pbr_input.material.metallic;
    let reflectance = pbr_input.material.reflectance;
    let specular_transmission = pbr_input.material.specular_transmission;
    let diffuse_transmission = pbr_input.material.diffuse_transmission;
    let diffuse_occlusion = pbr_input.diffuse_occlusion;

#ifdef STANDARD_MATERIAL_CLEARCOAT
    let clearcoat = pbr_input.material.clearcoat;
    let clearcoat_perceptual_roughness = pbr_input.material.clearcoat_perceptual_roughness;
    let clearcoat_roughness = lighting::perceptualRoughnessToRoughness(clearcoat_perceptual_roughness);
    let clearcoat_N = pbr_input.clearcoat_N;
    let clearcoat_NdotV = max(dot(clearcoat_N, pbr_input.V), 0.0001);
    let clearcoat_R = reflect(-pbr_input.V, clearcoat_N);
#endif

    let diffuse_color = pbr_functions::calculate_diffuse_color(
        base_color, metallic, specular_transmission, diffuse_transmission);
    let NdotV = max(dot(N, V), 0.0001);
    let F_ab = lighting::F_AB(perceptual_roughness, NdotV);
    let F0 = pbr_functions::calculate_F0(base_color, metallic, reflectance);

    var lighting_input: lighting::LightingInput;
    lighting_input.layers[LAYER_BASE].NdotV = NdotV;
    lighting_input.layers[LAYER_BASE].N = N;
    lighting_input.layers[LAYER_BASE].R = R;
    lighting_input.layers[LAYER_BASE].perceptual_roughness = perceptual_roughness;
    lighting_input.layers[LAYER_BASE].roughness = lighting::perceptualRoughnessToRoughness(perceptual_roughness);
    lighting_input.P = P;
    lighting_input.V = V;
    lighting_input.diffuse_color = diffuse_color;
    lighting_input.F0_ = F0;
    lighting_input.F_ab = F_ab;
#ifdef STANDARD_MATERIAL_CLEARCOAT
    lighting_input.layers[LAYER_CLEARCOAT].NdotV = clearcoat_NdotV;
    lighting_input.layers[LAYER_CLEARCOAT].N = clearcoat_N;
    lighting_input.layers[LAYER_CLEARCOAT].R = clearcoat_R;
    lighting_input.layers[LAYER_CLEARCOAT].perceptual_roughness = clearcoat_perceptual_roughness;
    lighting_input.layers[LAYER_CLEARCOAT].roughness = clearcoat_roughness;
    lighting_input.clearcoat_strength = clearcoat;
#endif

    let cluster_index = clustered_forward::fragment_cluster_index(frag_coord.xy, depth_ndc_to_view_z(frag_coord.z), false);
    let clusterable_object_index_ranges = clustered_forward::unpack_clusterable_object_index_ranges(cluster_index);

    let environment_light = environment_map::environment_map_light(
        &lighting_input, clusterable_object_index_ranges, false);

    indirect_light += view.exposure *
        (environment_light.diffuse * diffuse_occlusion + environment_light.specular * specular_occlusion);
#endif

    return vec4<f32>(color.rgb + indirect_light, 1.0);
}
