#define_import_path kelvra_pbr::transmission

// Screen-space specular transmission: the light seen through a refracting volume, read from the
// view's transmission texture (the opaque scene, already exposed and possibly tonemapped) where the
// refracted view ray leaves the volume, blurred with the material's roughness.

#import kelvra_pbr::lighting
#import kelvra_pbr::prepass_utils
#import kelvra_pbr::utils
#import kelvra_pbr::utils::interleaved_gradient_noise
#import kelvra_pbr::mesh_view_bindings as view_bindings
#import kelvra_render::maths::PI

#ifdef TONEMAP_IN_SHADER
#import kelvra_core_pipeline::tonemapping::approximate_inverse_tone_mapping
#endif

// The light passing through the surface toward the viewer: the background where the refracted ray
// leaves the volume (the environment where the background is not known), tinted by the transmissive
// colour and dimmed by what the surface reflects on the way out.
fn specular_transmissive_light(
    world_position: vec4<f32>,
    frag_coord: vec3<f32>,
    view_z: f32,
    N: vec3<f32>,
    V: vec3<f32>,
    F0: vec3<f32>,
    ior: f32,
    thickness: f32,
    perceptual_roughness: f32,
    specular_transmissive_color: vec3<f32>,
    transmitted_environment_light_specular: vec3<f32>,
) -> vec3<f32> {
    // Refraction from air into the volume. Past the critical angle (an index of refraction below 1)
    // the ray would be reflected; it is taken along the grazing direction instead of becoming NaN.
    let eta = 1.0 / ior;
    let I = -V;
    let NdotI = dot(N, I);
    let k = max(1.0 - eta * eta * (1.0 - NdotI * NdotI), 0.0);
    let T = eta * I - (eta * NdotI + sqrt(k)) * N;

    // Where the ray leaves the volume, in the view's UV.
    let exit_position = world_position.xyz + T * thickness;
    let clip_exit_position = view_bindings::view.clip_from_world * vec4<f32>(exit_position, 1.0);
    let offset_position = (clip_exit_position.xy / clip_exit_position.w) * vec2<f32>(0.5, -0.5) + 0.5;

    var background_color: vec4<f32>;
    if perceptual_roughness == 0.0 {
        background_color = fetch_transmissive_background_non_rough(offset_position, frag_coord);
    } else {
        background_color = fetch_transmissive_background(offset_position, frag_coord, view_z, perceptual_roughness);
    }

    // The transmission texture holds exposed colour; the caller exposes the sum again.
    background_color = vec4<f32>(background_color.rgb / view_bindings::view.exposure, background_color.a);

    // The exit interface faces away from the viewer.
    let F = vec3<f32>(1.0) - lighting::fresnel(F0, dot(-N, T));

    return F * specular_transmissive_color
        * mix(transmitted_environment_light_specular, background_color.rgb, background_color.a);
}

// The background at `offset_position` (UV) in one sample. With a depth prepass, a background pixel
// nearer than this fragment (reversed depth: a greater value) is in front of the volume, not behind
// it: its alpha becomes 0, so the environment is seen there instead.
fn fetch_transmissive_background_non_rough(offset_position: vec2<f32>, frag_coord: vec3<f32>) -> vec4<f32> {
    var background_color = textureSampleLevel(
        view_bindings::view_transmission_texture,
        view_bindings::view_transmission_sampler,
        offset_position,
        0.0,
    );

#ifdef DEPTH_PREPASS
    let pixel = vec4<f32>(offset_position * view_bindings::view.viewport.zw, 0.0, 0.0);
    let background_depth = prepass_utils::prepass_depth(pixel, 0u);
    if background_depth > frag_coord.z {
        background_color.a = 0.0;
    }
#endif

#ifdef TONEMAP_IN_SHADER
    background_color = approximate_inverse_tone_mapping(background_color, view_bindings::view.color_grading);
#endif

    return background_color;
}

// The background at `offset_position` (UV) blurred over a disc that grows with the squared
// perceptual roughness and shrinks with the fragment's distance in front of the camera. The taps
// lie on spirals (SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS of them, 8 without the definition)
// turned by a per-pixel noise angle, with every other pixel's disc a little smaller, so that few
// taps still cover the disc evenly across neighbouring pixels.
fn fetch_transmissive_background(
    offset_position: vec2<f32>,
    frag_coord: vec3<f32>,
    view_z: f32,
    perceptual_roughness: f32,
) -> vec4<f32> {
    let aspect = view_bindings::view.viewport.z / view_bindings::view.viewport.w;

    // `view_z` is negative in front of the camera; the blur shrinks with the positive distance. A
    // fragment on the camera plane (orthographic views) blurs as if a hair's breadth in front of it
    // instead of dividing by zero.
    let distance = max(-view_z, 1e-6);
    let blur_intensity = (perceptual_roughness * perceptual_roughness) / distance;
    // The brightness limit of a tap, at most the blur's: kept above 0 so that the limit stays a
    // number for the faintest blur.
    let brightness_limit = max(saturate(blur_intensity / 2.0), 1e-6);

#ifdef SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS
    let num_taps = i32(#{SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS});
#else
    let num_taps = 8;
#endif
    let num_spirals = i32(ceil(f32(num_taps) / 8.0));

#ifdef TEMPORAL_JITTER
    let frame = view_bindings::globals.frame_count;
#else
    let frame = 0u;
#endif
    let random_angle = interleaved_gradient_noise(frag_coord.xy, frame);
    // Unsigned, so that a frame count past 2^31 still alternates 0 and 1.
    let pixel_checkboard = (u32(frag_coord.x) + u32(frag_coord.y) + frame) % 2u;

    var result = vec4<f32>(0.0);
    for (var i: i32 = 0; i < num_taps; i = i + 1) {
        let current_spiral = i >> 3u;
        let angle = (random_angle + f32(current_spiral) / f32(num_spirals)) * 2.0 * PI;
        let m = vec2<f32>(sin(angle), cos(angle));
        let rotation_matrix = mat2x2<f32>(m.y, -m.x, m.x, m.y);

        // Even offsets first, so that four taps still go once round a spiral.
        var spiral_offset: vec2<f32>;
        switch i & 7 {
            case 0: { spiral_offset = utils::SPIRAL_OFFSET_0_; }
            case 1: { spiral_offset = utils::SPIRAL_OFFSET_2_; }
            case 2: { spiral_offset = utils::SPIRAL_OFFSET_4_; }
            case 3: { spiral_offset = utils::SPIRAL_OFFSET_6_; }
            case 4: { spiral_offset = utils::SPIRAL_OFFSET_1_; }
            case 5: { spiral_offset = utils::SPIRAL_OFFSET_3_; }
            case 6: { spiral_offset = utils::SPIRAL_OFFSET_5_; }
            default: { spiral_offset = utils::SPIRAL_OFFSET_7_; }
        }
        // Later spirals are tighter.
        spiral_offset = spiral_offset * (1.0 - (0.5 * f32(current_spiral + 1) / f32(num_spirals)));

        let modified_offset_position = offset_position
            + (rotation_matrix * spiral_offset) * vec2<f32>(1.0, aspect) * blur_intensity
                * (1.0 - f32(pixel_checkboard) * 0.1);

        var tap = textureSampleLevel(
            view_bindings::view_transmission_texture,
            view_bindings::view_transmission_sampler,
            modified_offset_position,
            0.0,
        );

#ifdef DEPTH_PREPASS
        // A tap landing on something in front of the volume does not count as background.
        let pixel = vec4<f32>(modified_offset_position * view_bindings::view.viewport.zw, 0.0, 0.0);
        let background_depth = prepass_utils::prepass_depth(pixel, 0u);
        if background_depth > frag_coord.z {
            tap = vec4<f32>(0.0);
        }
#endif

        // Very bright taps are limited to a length that grows with the blur, so that a highlight
        // does not turn into a disc. A black tap adds nothing (its direction is undefined).
        var limited = vec3<f32>(0.0);
        let length_squared = dot(tap.rgb, tap.rgb);
        if length_squared > 0.0 {
            limited = min(tap.rgb, tap.rgb * inverseSqrt(length_squared) / brightness_limit);
        }
        result += vec4<f32>(limited, tap.a);
    }

    result = result / f32(num_taps);

#ifdef TONEMAP_IN_SHADER
    result = approximate_inverse_tone_mapping(result, view_bindings::view.color_grading);
#endif

    return result;
}
