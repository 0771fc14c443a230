#define_import_path kelvra_pbr::shadows

// Shadow lookups of point, spot and directional lights: each turns a world position into a
// shadow-map lookup and answers the visibility in [0, 1] (1 = lit). Directional lights choose a
// cascade by view depth and blend into the next cascade over the overlap band before a cascade's
// far bound. Depth is reversed: a larger depth is nearer to the light.

#import kelvra_pbr::mesh_view_types::POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE
#import kelvra_pbr::mesh_view_bindings as view_bindings
#import kelvra_pbr::shadow_sampling::{SPOT_SHADOW_TEXEL_SIZE, sample_shadow_cubemap, sample_shadow_cubemap_pcss, sample_shadow_map, sample_shadow_map_pcss}
#import kelvra_render::color_operations::hsv_to_rgb
#import kelvra_render::maths::{orthonormalize, PI_2}

// Cube maps are addressed in a left-handed space.
const flip_z: vec3<f32> = vec3<f32>(1.0, 1.0, -1.0);

// The visibility of point light `light_id` at `frag_position`.
fn fetch_point_shadow(light_id: u32, frag_position: vec4<f32>, surface_normal: vec3<f32>) -> f32 {
    let light = &view_bindings::clusterable_objects.data[light_id];

    // The depth along the axis of the cube face the fragment is seen on.
    let surface_to_light = (*light).position_radius.xyz - frag_position.xyz;
    let surface_to_light_abs = abs(surface_to_light);
    let distance_to_light = max(surface_to_light_abs.x, max(surface_to_light_abs.y, surface_to_light_abs.z));

    // The normal bias is stored for a unit distance from the light and grows with the distance,
    // as the texel size does.
    let normal_offset = (*light).shadow_normal_bias * distance_to_light * surface_normal.xyz;
    let depth_offset = (*light).shadow_depth_bias * normalize(surface_to_light);
    let offset_position = frag_position.xyz + normal_offset + depth_offset;

    // The depth the cube face's projection gives the offset position.
    let frag_ls = offset_position - (*light).position_radius.xyz;
    let abs_position_ls = abs(frag_ls);
    let major_axis_magnitude = max(abs_position_ls.x, max(abs_position_ls.y, abs_position_ls.z));
    let zw = -major_axis_magnitude * (*light).light_custom_data.xy + (*light).light_custom_data.zw;
    let depth = zw.x / zw.y;

    if (*light).soft_shadow_size > 0.0 {
        return sample_shadow_cubemap_pcss(frag_ls * flip_z, distance_to_light, depth, light_id,
            (*light).soft_shadow_size);
    }
    return sample_shadow_cubemap(frag_ls * flip_z, distance_to_light, depth, light_id);
}

// The visibility of spot light `light_id` at `frag_position`; `near_z` is the near plane of the
// spot light's shadow projection.
fn fetch_spot_shadow(light_id: u32, frag_position: vec4<f32>, surface_normal: vec3<f32>, near_z: f32) -> f32 {
    let light = &view_bindings::clusterable_objects.data[light_id];
    let surface_to_light = (*light).position_radius.xyz - frag_position.xyz;

    // The direction is stored as its x and z; y follows from unit length, its sign from the flags.
    let x = (*light).light_custom_data.x;
    let z = (*light).light_custom_data.y;
    var y = sqrt(max(0.0, 1.0 - x * x - z * z));
    if ((*light).flags & POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE) != 0u {
        y = -y;
    }
    let fwd = -vec3<f32>(x, y, z);
    let distance_to_light = dot(fwd, surface_to_light);
    let offset_position = -surface_to_light + (*light).shadow_depth_bias * normalize(surface_to_light)
        + surface_normal.xyz * (*light).shadow_normal_bias * distance_to_light;

    // Multiplying from the left applies the transpose of the light's basis: the inverse rotation,
    // into the light's view, built as the CPU side builds the spot light's view.
    let light_inv_rot = orthonormalize(fwd);
    let projected_position = offset_position * light_inv_rot;

    let f_div_minus_z = 1.0 / ((*light).spot_light_tan_angle * -projected_position.z);
    let shadow_xy_ndc = projected_position.xy * f_div_minus_z;
    let shadow_uv = shadow_xy_ndc * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5, 0.5);
    let depth = near_z / -projected_position.z;

    let array_index = i32(light_id) + view_bindings::lights.spot_light_shadowmap_offset;
    if (*light).soft_shadow_size > 0.0 {
        return sample_shadow_map_pcss(shadow_uv, depth, array_index, SPOT_SHADOW_TEXEL_SIZE,
            (*light).soft_shadow_size);
    }
    return sample_shadow_map(shadow_uv, depth, array_index, SPOT_SHADOW_TEXEL_SIZE);
}

// The first cascade of directional light `light_id` whose far bound lies beyond the view depth
// `view_z` (negative in front of the camera); the light's cascade count when there is none.
fn get_cascade_index(light_id: u32, view_z: f32) -> u32 {
    let light = &view_bindings::lights.directional_lights[light_id];
    for (var i: u32 = 0u; i < (*light).num_cascades; i = i + 1u) {
        if -view_z < (*light).cascades[i].far_bound {
            return i;
        }
    }
    return (*light).num_cascades;
}

// `offset_position` in the shadow map of cascade `cascade_index`: (uv, depth, 1), or w = 0 when
// the position lies outside the cascade's volume or behind its projection.
fn world_to_directional_light_local(light_id: u32, cascade_index: u32, offset_position: vec4<f32>) -> vec4<f32> {
    let light = &view_bindings::lights.directional_lights[light_id];
    let cascade = &(*light).cascades[cascade_index];

    let offset_position_clip = (*cascade).clip_from_world * offset_position;
    if offset_position_clip.w <= 0.0 {
        return vec4<f32>(0.0);
    }
    let offset_position_ndc = offset_position_clip.xyz / offset_position_clip.w;
    if any(offset_position_ndc.xy < vec2<f32>(-1.0)) || offset_position_ndc.z < 0.0
        || any(offset_position_ndc > vec3<f32>(1.0)) {
        return vec4<f32>(0.0);
    }

    let flip_correction = vec2<f32>(0.5, -0.5);
    let light_local = offset_position_ndc.xy * flip_correction + vec2<f32>(0.5, 0.5);
    return vec4<f32>(light_local, offset_position_ndc.z, 1.0);
}

// The visibility of directional light `light_id` in cascade `cascade_index`; lit outside it.
fn sample_directional_cascade(
    light_id: u32,
    cascade_index: u32,
    frag_position: vec4<f32>,
    surface_normal: vec3<f32>,
) -> f32 {
    let light = &view_bindings::lights.directional_lights[light_id];
    let cascade = &(*light).cascades[cascade_index];

    // The normal bias is scaled with the cascade's texel size.
    let normal_offset = (*light).shadow_normal_bias * (*cascade).texel_size * surface_normal.xyz;
    let depth_offset = (*light).shadow_depth_bias * (*light).direction_to_light.xyz;
    let offset_position = vec4<f32>(frag_position.xyz + normal_offset + depth_offset, frag_position.w);

    let light_local = world_to_directional_light_local(light_id, cascade_index, offset_position);
    if light_local.w == 0.0 {
        return 1.0;
    }

    let array_index = i32((*light).depth_texture_base_index + cascade_index);
    let texel_size = (*cascade).texel_size;
    if (*light).soft_shadow_size > 0.0 {
        return sample_shadow_map_pcss(light_local.xy, light_local.z, array_index, texel_size,
            (*light).soft_shadow_size);
    }
    return sample_shadow_map(light_local.xy, light_local.z, array_index, texel_size);
}

// The visibility of directional light `light_id` at `frag_position`, `view_z` deep in the view:
// lit beyond the last cascade, and blended linearly into the next cascade over the overlap band
// before a cascade's far bound, reaching the next cascade's value at the bound.
fn fetch_directional_shadow(light_id: u32, frag_position: vec4<f32>, surface_normal: vec3<f32>, view_z: f32) -> f32 {
    let light = &view_bindings::lights.directional_lights[light_id];
    let cascade_index = get_cascade_index(light_id, view_z);
    if cascade_index >= (*light).num_cascades {
        return 1.0;
    }

    var shadow = sample_directional_cascade(light_id, cascade_index, frag_position, surface_normal);

    // The chosen cascade's far bound lies beyond -view_z, so the band below is only entered when
    // it has a width: the division never meets a zero.
    let next_cascade_index = cascade_index + 1u;
    if next_cascade_index < (*light).num_cascades {
        let this_far_bound = (*light).cascades[cascade_index].far_bound;
        let next_near_bound = (1.0 - (*light).cascades_overlap_proportion) * this_far_bound;
        if -view_z >= next_near_bound {
            let next_shadow = sample_directional_cascade(light_id, next_cascade_index, frag_position, surface_normal);
            shadow = mix(shadow, next_shadow, (-view_z - next_near_bound) / (this_far_bound - next_near_bound));
        }
    }
    return shadow;
}

// The steps of the cascade debug hues: one per cascade and one more, so that the last cascade's
// hue differs from the first's. The per-light cascade count is a load setting of the view types
// and reaches this module only when its pipeline defines it too.
#ifdef MAX_CASCADES_PER_LIGHT
const CASCADE_DEBUG_HUE_STEPS: f32 = f32(#{MAX_CASCADES_PER_LIGHT}u + 1u);
#else
const CASCADE_DEBUG_HUE_STEPS: f32 = 5.0;
#endif

// `output_color` mostly replaced by the hue of the cascade directional light `light_id` uses at
// `view_z`.
fn cascade_debug_visualization(output_color: vec3<f32>, light_id: u32, view_z: f32) -> vec3<f32> {
    let overlay_alpha = 0.95;
    let cascade_index = get_cascade_index(light_id, view_z);
    let cascade_color = hsv_to_rgb(vec3<f32>(f32(cascade_index) / CASCADE_DEBUG_HUE_STEPS * PI_2, 1.0, 0.5));
    return (1.0 - overlay_alpha) * output_color + overlay_alpha * cascade_color;
}
