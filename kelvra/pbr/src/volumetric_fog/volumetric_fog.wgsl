#define_import_path kelvra_pbr::volumetric_fog

// The volumetric fog pass: draws the hull of one fog volume (the box itself for a camera outside
// it, a plane over the whole screen at the near plane for a camera inside) and, per pixel,
// marches the view ray through the box from the hull to the box's far side or the scene's depth,
// whichever is nearer. Along the ray the fog absorbs and scatters out the light behind it (Beer's
// law) and scatters in light from the volumetric directional lights (through their shadow
// cascades, with a Henyey-Greenstein phase function) and from the volumetric point and spot lights
// of the pixel's cluster, plus an ambient term. The output is the in-scattered light in rgb and
// the fog's opacity in a; the pipeline blends it as colour = src + dst × (1 - src.a) and keeps the
// destination's alpha.
//
// MULTISAMPLED: the view's depth texture is multisampled (sample 0 is read).
// DENSITY_TEXTURE: the volume's density is scaled by a 3D texture over the box.

#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_pbr::mesh_functions::{get_world_from_local, mesh_position_local_to_clip}
#import kelvra_pbr::mesh_view_bindings::{globals, lights, view, clusterable_objects}
#import kelvra_pbr::mesh_view_types::{
    DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT,
    POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT,
    POINT_LIGHT_FLAGS_VOLUMETRIC_BIT,
    POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE,
    ClusterableObject,
}
#import kelvra_pbr::shadow_sampling::{
    sample_shadow_map_hardware,
    sample_shadow_cubemap,
    sample_shadow_map,
    SPOT_SHADOW_TEXEL_SIZE,
}
#import kelvra_pbr::shadows::{get_cascade_index, world_to_directional_light_local}
#import kelvra_pbr::utils::interleaved_gradient_noise
#import kelvra_pbr::view_transformations::{
    depth_ndc_to_view_z,
    frag_coord_to_ndc,
    position_ndc_to_view,
    position_ndc_to_world,
    position_view_to_world,
}
#import kelvra_pbr::clustered_forward as clustering
#import kelvra_pbr::lighting::getDistanceAttenuation
#import kelvra_render::maths::orthonormalize

// One (view, fog volume) pair: 288 bytes, the layout of the CPU side's `VolumetricFogUniform`.
struct VolumetricFog {
    // The volume's local space to the view's clip space (the near-plane matrix for a camera inside).
    clip_from_local: mat4x4<f32>,
    // World space to texture coordinates over the box: 0 to 1 across it.
    uvw_from_world: mat4x4<f32>,
    // Up to three view-space planes of the box's back faces, pointing into the box; unused ones
    // are all zero.
    far_planes: array<vec4<f32>, 3>,
    fog_color: vec3<f32>,
    light_tint: vec3<f32>,
    ambient_color: vec3<f32>,
    ambient_intensity: f32,
    step_count: u32,
    // The length of the box's half diagonal in view units.
    bounding_radius: f32,
    absorption: f32,
    scattering: f32,
    density_factor: f32,
    density_texture_offset: vec3<f32>,
    scattering_asymmetry: f32,
    light_intensity: f32,
    jitter_strength: f32,
}

@group(1) @binding(0) var<uniform> volumetric_fog: VolumetricFog;

#ifdef MULTISAMPLED
@group(1) @binding(1) var depth_texture: texture_depth_multisampled_2d;
#else
@group(1) @binding(1) var depth_texture: texture_depth_2d;
#endif

#ifdef DENSITY_TEXTURE
@group(1) @binding(2) var density_texture: texture_3d<f32>;
@group(1) @binding(3) var density_sampler: sampler;
#endif

// 1 / (4π): the normalisation of the phase function over the sphere.
const FRAC_4_PI: f32 = 0.07957747154594767;

// Marches stop once the light behind has fallen below this fraction.
const MIN_TRANSMITTANCE: f32 = 0.001;

// Point light cube maps are addressed in a left-handed space.
const FLIP_Z: vec3<f32> = vec3<f32>(1.0, 1.0, -1.0);

// The near plane of a spot light's shadow projection.
const SPOT_SHADOW_NEAR_Z: f32 = 0.1;

struct Vertex {
    @builtin(instance_index) instance_index: u32,
    @location(0) position: vec3<f32>,
}

@vertex
fn vertex(vertex: Vertex) -> @builtin(position) vec4<f32> {
    return volumetric_fog.clip_from_local * vec4<f32>(vertex.position, 1.0);
}

// The Henyey-Greenstein phase function of the volume's asymmetry g for the cosine between the
// direction to the light and the view ray: forward scattering for g > 0, backward for g < 0.
fn henyey_greenstein(neg_LdotV: f32) -> f32 {
    let g = volumetric_fog.scattering_asymmetry;
    let denom = 1.0 + g * g - 2.0 * g * neg_LdotV;
    return FRAC_4_PI * (1.0 - g * g) / (denom * sqrt(denom));
}

// The direction a spot light shines in: stored as its x and z, y following from unit length
// and its sign from the flags.
fn spot_light_direction(light_custom_data: vec4<f32>, flags: u32) -> vec3<f32> {
    let x = light_custom_data.x;
    let z = light_custom_data.y;
    var y = sqrt(max(0.0, 1.0 - x * x - z * z));
    if (flags & POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE) != 0u {
        y = -y;
    }
    return vec3<f32>(x, y, z);
}

// The visibility of point light `light_id` at `frag_position` (w = 1), without a surface normal to
// offset along: only the depth bias towards the light applies.
fn fetch_point_shadow_without_normal(light_id: u32, frag_position: vec4<f32>) -> f32 {
    let light = &clusterable_objects.data[light_id];

    // The depth along the axis of the cube face the position is seen on.
    let surface_to_light = (*light).position_radius.xyz - frag_position.xyz;
    let surface_to_light_abs = abs(surface_to_light);
    let distance_to_light = max(surface_to_light_abs.x, max(surface_to_light_abs.y, surface_to_light_abs.z));

    let depth_offset = (*light).shadow_depth_bias * normalize(surface_to_light);
    let offset_position = frag_position.xyz + depth_offset;

    // The depth the cube face's projection gives the offset position.
    let frag_ls = offset_position - (*light).position_radius.xyz;
    let abs_position_ls = abs(frag_ls);
    let major_axis_magnitude = max(abs_position_ls.x, max(abs_position_ls.y, abs_position_ls.z));
    let zw = -major_axis_magnitude * (*light).light_custom_data.xy + (*light).light_custom_data.zw;
    let depth = zw.x / zw.y;

    return sample_shadow_cubemap(frag_ls * FLIP_Z, distance_to_light, depth, light_id);
}

// The visibility of spot light `light_id` at `frag_position` (w = 1), without a surface normal to
// offset along: only the depth bias towards the light applies.
fn fetch_spot_shadow_without_normal(light_id: u32, frag_position: vec4<f32>) -> f32 {
    let light = &clusterable_objects.data[light_id];
    let surface_to_light = (*light).position_radius.xyz - frag_position.xyz;
    let fwd = -spot_light_direction((*light).light_custom_data, (*light).flags);

    // The position relative to the light, pushed towards it by the depth bias.
    let offset_position = -surface_to_light + (*light).shadow_depth_bias * normalize(surface_to_light);

    // Multiplying from the left applies the transpose of the light's shadow view basis around its
    // back direction `fwd` (the basis the CPU side builds that view with): the inverse rotation,
    // into the light's view.
    let light_inv_rot = orthonormalize(fwd);
    let projected_position = offset_position * light_inv_rot;

    let f_div_minus_z = 1.0 / ((*light).spot_light_tan_angle * -projected_position.z);
    let shadow_xy_ndc = projected_position.xy * f_div_minus_z;
    let shadow_uv = shadow_xy_ndc * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5, 0.5);
    let depth = SPOT_SHADOW_NEAR_Z / -projected_position.z;

    let array_index = i32(light_id) + lights.spot_light_shadowmap_offset;
    return sample_shadow_map(shadow_uv, depth, array_index, SPOT_SHADOW_TEXEL_SIZE);
}

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let far_planes = volumetric_fog.far_planes;
    let fog_color = volumetric_fog.fog_color;
    let light_tint = volumetric_fog.light_tint;
    let ambient_color = volumetric_fog.ambient_color;
    let ambient_intensity = volumetric_fog.ambient_intensity;
    let step_count = volumetric_fog.step_count;
    let bounding_radius = volumetric_fog.bounding_radius;
    let absorption = volumetric_fog.absorption;
    let scattering = volumetric_fog.scattering;
    let density_factor = volumetric_fog.density_factor;
    let light_intensity = volumetric_fog.light_intensity;
    let jitter_strength = volumetric_fog.jitter_strength;
    let extinction = absorption + scattering;
    let exposure = view.exposure;

    // The scene's depth behind this pixel, in view space (positive in front of the camera). A
    // cleared depth of 0 lies at infinity.
    let frag_xy = vec2<i32>(position.xy);
    let depth = textureLoad(depth_texture, frag_xy, 0);
    let end_depth_from_buffer_ndc = frag_coord_to_ndc(vec4<f32>(position.xy, depth, 1.0));
    let view_end_depth_from_buffer = -position_ndc_to_view(end_depth_from_buffer_ndc).z;

    // The ray starts on the hull: the box's front face, or the near plane for a camera inside.
    let view_start_pos = position_ndc_to_view(frag_coord_to_ndc(position));

    // The ray leaves the box through the first back face whose hit lies inside the other two; an
    // all-zero plane never gives a hit, and an all-zero neighbour never rejects one.
    var end_depth_view = 0.0;
    for (var plane_index = 0; plane_index < 3; plane_index += 1) {
        let plane = far_planes[plane_index];
        let other_plane_a = far_planes[(plane_index + 1) % 3];
        let other_plane_b = far_planes[(plane_index + 2) % 3];

        // The camera is the origin of view space: the ray is view_start_pos × t.
        let t = -plane.w / dot(plane.xyz, view_start_pos);
        if t < 0.0 {
            continue;
        }
        let hit = view_start_pos * t;
        if dot(vec4<f32>(hit, 1.0), other_plane_a) >= 0.0 && dot(vec4<f32>(hit, 1.0), other_plane_b) >= 0.0 {
            end_depth_view = -hit.z;
            break;
        }
    }

    // Opaque geometry in the box ends the ray early.
    end_depth_view = min(end_depth_view, view_end_depth_from_buffer);

    let start_depth_view = -depth_ndc_to_view_z(position.z);
    // Opaque geometry before the hull hides the box here, and a ray that leaves through no back
    // face has no length in it: no fog, and what is behind stays as it is.
    if end_depth_view <= start_depth_view {
        return vec4<f32>(0.0);
    }
    let ray_length_view = end_depth_view - start_depth_view;
    // View and world units are the same scale.
    let step_size_world = ray_length_view * (1.0 / f32(step_count));

    // The ray through this pixel: its direction from the camera (through the near plane, NDC depth
    // 1) in view and world space, and its start in world space.
    let Rd_ndc = vec3<f32>(frag_coord_to_ndc(position).xy, 1.0);
    let Rd_view = normalize(position_ndc_to_view(Rd_ndc));
    var Ro_world = position_view_to_world(view_start_pos);
    let Rd_world = normalize(position_ndc_to_world(Rd_ndc) - view.world_position);

    // Jitter the start along the ray, differently per pixel and frame, to trade banding for noise.
    Ro_world += Rd_world * interleaved_gradient_noise(position.xy, globals.frame_count) * jitter_strength;

    // The ambient light reaching the camera through the whole ray.
    var accumulated_color = exp(-ray_length_view * extinction) * ambient_color * ambient_intensity;
    var background_alpha = 1.0;

#ifdef DENSITY_TEXTURE
    let Ro_uvw = (volumetric_fog.uvw_from_world * vec4<f32>(Ro_world, 1.0)).xyz;
    let uvw_from_world_3x3 = mat3x3<f32>(
        volumetric_fog.uvw_from_world[0].xyz,
        volumetric_fog.uvw_from_world[1].xyz,
        volumetric_fog.uvw_from_world[2].xyz,
    );
    let Rd_step_uvw = uvw_from_world_3x3 * (Rd_world * step_size_world);
#endif

    // Directional lights: the volumetric ones come first, so the loop ends at the first other one.
    for (var light_index = 0u; light_index < lights.n_directional_lights; light_index += 1u) {
        let light = &lights.directional_lights[light_index];
        if ((*light).flags & DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT) == 0u {
            break;
        }

        let depth_offset = (*light).shadow_depth_bias * (*light).direction_to_light.xyz;
        let phase = henyey_greenstein(dot(normalize((*light).direction_to_light.xyz), Rd_world));

        background_alpha = 1.0;
        for (var step_index = 0u; step_index < step_count; step_index += 1u) {
            if background_alpha < MIN_TRANSMITTANCE {
                break;
            }

            let P_world = Ro_world + Rd_world * f32(step_index) * step_size_world;
            // Measured from the camera: the cascade is chosen by distance along the ray.
            let P_view = Rd_view * f32(step_index) * step_size_world;

            var density = density_factor;
#ifdef DENSITY_TEXTURE
            let P_uvw = Ro_uvw + Rd_step_uvw * f32(step_index);
            if all(P_uvw >= vec3<f32>(0.0)) && all(P_uvw <= vec3<f32>(1.0)) {
                let sampled = textureSampleLevel(density_texture, density_sampler,
                    P_uvw + volumetric_fog.density_texture_offset, 0.0);
                density *= sampled.r;
            } else {
                density = 0.0;
            }
#endif

            background_alpha *= exp(-step_size_world * density * extinction);

            // Lit where the cascade's shadow map sees the step; outside every cascade, unlit. Beyond
            // the last cascade's far bound the index is the cascade count, which names no cascade
            // and, for a light using all its cascades, lies past the array.
            let cascade_index = get_cascade_index(light_index, P_view.z);
            var light_attenuation = 0.0;
            if cascade_index < (*light).num_cascades {
                let light_local = world_to_directional_light_local(light_index, cascade_index,
                    vec4<f32>(P_world + depth_offset, 1.0));
                if light_local.w != 0.0 {
                    light_attenuation = sample_shadow_map_hardware(light_local.xy, light_local.z,
                        i32((*light).depth_texture_base_index + cascade_index));
                }
            }

            if light_attenuation != 0.0 {
                let fog_attenuation = exp(-density * bounding_radius * extinction);
                let light_factors_per_step = fog_color * light_tint * fog_attenuation * scattering * density
                    * step_size_world * light_intensity * exposure;
                accumulated_color += (*light).color.rgb * phase * light_factors_per_step * light_attenuation
                    * background_alpha;
            }
        }
    }

    // Point and spot lights of the cluster the ray starts in, for every step of the ray.
    let is_orthographic = view.clip_from_view[3].w == 1.0;
    let cluster_index = clustering::fragment_cluster_index(position.xy, view_start_pos.z, is_orthographic);
    let ranges = clustering::unpack_clusterable_object_index_ranges(cluster_index);
    for (var i = ranges.first_point_light_index_offset; i < ranges.first_reflection_probe_index_offset; i += 1u) {
        let light_id = clustering::get_clusterable_object_id(i);
        let light = &clusterable_objects.data[light_id];
        if ((*light).flags & POINT_LIGHT_FLAGS_VOLUMETRIC_BIT) == 0u {
            continue;
        }
        let casts_shadows = ((*light).flags & POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0u;
        let is_spot_light = i >= ranges.first_spot_light_index_offset;

        background_alpha = 1.0;
        for (var step_index = 0u; step_index < step_count; step_index += 1u) {
            if background_alpha < MIN_TRANSMITTANCE {
                break;
            }

            let P_world = Ro_world + Rd_world * f32(step_index) * step_size_world;
            // The density texture shapes the directional lights' fog only.
            let density = density_factor;

            let light_to_frag = (*light).position_radius.xyz - P_world;
            let distance_square = dot(light_to_frag, light_to_frag);
            var local_light_attenuation = getDistanceAttenuation(distance_square,
                (*light).color_inverse_square_range.w);

            if !is_spot_light {
                if casts_shadows {
                    local_light_attenuation *= fetch_point_shadow_without_normal(light_id, vec4<f32>(P_world, 1.0));
                }
            } else {
                let spot_dir = spot_light_direction((*light).light_custom_data, (*light).flags);
                let cd = dot(-spot_dir, normalize(light_to_frag));
                let cone = saturate(cd * (*light).light_custom_data.z + (*light).light_custom_data.w);
                local_light_attenuation *= cone * cone;
                if casts_shadows {
                    local_light_attenuation *= fetch_spot_shadow_without_normal(light_id, vec4<f32>(P_world, 1.0));
                }
            }

            background_alpha *= exp(-step_size_world * density * extinction);

            let fog_attenuation = exp(-density * bounding_radius * extinction);
            let light_factors_per_step = fog_color * light_tint * fog_attenuation * scattering * density
                * step_size_world * light_intensity * exposure;
            accumulated_color += (*light).color_inverse_square_range.rgb * light_factors_per_step
                * local_light_attenuation * background_alpha;
        }
    }

    // The transmittance of the last march that ran: what the blend keeps of the colour behind.
    return vec4<f32>(accumulated_color, 1.0 - background_alpha);
}
