enable dual_source_blending;

// Draws the sky and the aerial perspective over the opaque scene in one full-screen triangle. Per
// pixel it produces the light scattered in between the camera and the scene (or the atmosphere's
// edge) to add, and the transmittance by which to multiply what is already drawn; the target's
// alpha is never changed. Pixels where nothing was drawn (depth 0) take the sky and the sun disks,
// the others the aerial perspective up to their surface.
//
// MULTISAMPLED: the view's depth texture is multisampled (sample 0 is read).
// DUAL_SOURCE_BLENDING: the transmittance goes out per channel as the second blend source;
// without it, its mean goes out in alpha.

#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_pbr::atmosphere::bindings::{settings, view}
#import kelvra_pbr::atmosphere::functions::{
    sample_transmittance_lut,
    sample_transmittance_lut_segment,
    sample_sky_view_lut,
    sample_aerial_view_lut,
    sample_sun_radiance,
    direction_world_to_atmosphere,
    uv_to_ray_direction,
    uv_to_ndc,
    ndc_to_camera_dist,
    get_view_position,
    max_atmosphere_distance,
    raymarch_atmosphere,
}

#ifdef MULTISAMPLED
@group(0) @binding(13) var depth_texture: texture_depth_multisampled_2d;
#else
@group(0) @binding(13) var depth_texture: texture_depth_2d;
#endif

struct RenderSkyOutput {
#ifdef DUAL_SOURCE_BLENDING
    @location(0) @blend_src(0) inscattering: vec4<f32>,
    @location(0) @blend_src(1) transmittance: vec4<f32>,
#else
    @location(0) inscattering: vec4<f32>,
#endif
}

@fragment
fn main(in: FullscreenVertexOutput) -> RenderSkyOutput {
    let depth = textureLoad(depth_texture, vec2<i32>(in.position.xy), 0);

    let ray_dir_ws = uv_to_ray_direction(in.uv);
    let world_pos = get_view_position();
    let r = length(world_pos);
    let up = world_pos / r;
    let mu = dot(ray_dir_ws, up);
    let raymarched = settings.rendering_method == 1u;

    // Before any branch: it takes derivatives.
    let sun_radiance = sample_sun_radiance(ray_dir_ws);

    var transmittance: vec3<f32>;
    var inscattering: vec3<f32>;
    if depth == 0.0 {
        // Nothing drawn: the far plane of the reversed depth buffer.
        transmittance = sample_transmittance_lut(r, mu);
        inscattering = sample_sky_view_lut(r, direction_world_to_atmosphere(ray_dir_ws, up));
        if raymarched {
            let result = raymarch_atmosphere(world_pos, ray_dir_ws, max_atmosphere_distance(r, mu), settings.sky_max_samples, true);
            transmittance = result.transmittance;
            inscattering = result.inscattering;
        }
        inscattering += sun_radiance * transmittance;
    } else {
        let t = ndc_to_camera_dist(vec3<f32>(uv_to_ndc(in.uv), depth));
        inscattering = sample_aerial_view_lut(in.uv, t);
        transmittance = sample_transmittance_lut_segment(r, mu, t);
        if raymarched {
            let result = raymarch_atmosphere(world_pos, ray_dir_ws, t, settings.sky_max_samples, false);
            transmittance = result.transmittance;
            inscattering = result.inscattering;
        }
    }
    inscattering *= view.exposure;

#ifdef DUAL_SOURCE_BLENDING
    return RenderSkyOutput(vec4<f32>(inscattering, 0.0), vec4<f32>(transmittance, 1.0));
#else
    let mean_transmittance = (transmittance.r + transmittance.g + transmittance.b) / 3.0;
    return RenderSkyOutput(vec4<f32>(inscattering, mean_transmittance));
#endif
}
