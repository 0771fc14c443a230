#define_import_path kelvra_pbr::pbr_functions

// What every standard-material fragment is built from: the mip bias of its samples, the
// level-of-detail dither, the alpha handling, the world normal and its normal mapping, and the view
// direction. The lighting, fog and blending of a lit fragment follow below them.

#import kelvra_pbr::pbr_types
#import kelvra_pbr::mesh_view_bindings as view_bindings
#import kelvra_pbr::mesh_view_types
#import kelvra_pbr::lighting
#import kelvra_pbr::lighting::{LAYER_BASE, LAYER_CLEARCOAT}
#import kelvra_pbr::transmission
#import kelvra_pbr::clustered_forward as clustering
#import kelvra_pbr::shadows
#import kelvra_pbr::ambient
#import kelvra_pbr::irradiance_volume
#import kelvra_pbr::mesh_types::{MESH_FLAGS_SHADOW_RECEIVER_BIT, MESH_FLAGS_TRANSMITTED_SHADOW_RECEIVER_BIT}
#import kelvra_render::maths::{E, powsafe}

#ifdef PREPASS_PIPELINE
#import kelvra_pbr::prepass_io::VertexOutput
#else
#import kelvra_pbr::forward_io::VertexOutput
#endif

#ifdef ENVIRONMENT_MAP
#import kelvra_pbr::environment_map
#endif

#ifdef TONEMAP_IN_SHADER
#import kelvra_core_pipeline::tonemapping::{tone_mapping, screen_space_dither}
#endif

// The bias of every filtered material sample: the view's mip bias.
struct SampleBias {
    mip_bias: f32,
}

// A 4x4 ordered-dither matrix: component y is row y, byte x of it (bits 8x to 8x + 7) the
// threshold of column x. Rows: (0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5).
const DITHER_THRESHOLD_MAP: vec4<u32> = vec4<u32>(0x0a020800u, 0x060e040cu, 0x09010b03u, 0x050d070fu);

// Fades a level of detail in or out over 16 steps of the ordered dither: `dither` is negative while
// the level fades in, positive while it fades out, 0 when fully shown; at -16 or 16 and beyond the
// fragment is gone.
fn visibility_range_dither(frag_coord: vec4<f32>, dither: i32) {
    if dither == 0 {
        return;
    }
    if dither <= -16 || dither >= 16 {
        discard;
    }
    let cell = vec2<u32>(floor(frag_coord.xy)) % 4u;
    let threshold = i32((DITHER_THRESHOLD_MAP[cell.y] >> (cell.x * 8u)) & 0xffu);
    if (dither >= 0 && dither + threshold >= 16) || (dither < 0 && 1 + dither + threshold <= 0) {
        discard;
    }
}

// The colour after the material's alpha mode: opaque is solid; with MAY_DISCARD the masked modes
// keep a fragment at or above the cutoff as solid and drop the others; the blended modes keep alpha.
fn alpha_discard(material: pbr_types::StandardMaterial, output_color: vec4<f32>) -> vec4<f32> {
    var color = output_color;
    let alpha_mode = material.flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE {
        color.a = 1.0;
    }
#ifdef MAY_DISCARD
    else if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK
        || alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE {
        if color.a >= material.alpha_cutoff {
            color.a = 1.0;
        } else {
            discard;
        }
    }
#endif
    return color;
}

// The interpolated normal, turned toward the viewer on the back face of a double-sided material
// unless normal mapping turns it later. Not normalized.
fn prepare_world_normal(world_normal: vec3<f32>, double_sided: bool, is_front: bool) -> vec3<f32> {
    var output = world_normal;
#ifndef VERTEX_TANGENTS
#ifndef STANDARD_MATERIAL_NORMAL_MAP
    output = (f32(!double_sided || is_front) * 2.0 - 1.0) * output;
#endif
#endif
    return output;
}

// The tangent frame (columns T, B, N) the tangents and normal maps were baked against. Neither N nor
// T is normalized or made orthogonal: that keeps the frame the exact inverse of the baking.
fn calculate_tbn_mikktspace(world_normal: vec3<f32>, world_tangent: vec4<f32>) -> mat3x3<f32> {
    let N = world_normal;
    let T = world_tangent.xyz;
    let B = world_tangent.w * cross(N, T);
    return mat3x3<f32>(T, B, N);
}

// The world normal of a normal-map texel `in_Nt` (in [0, 1]) in the frame `TBN`.
fn apply_normal_mapping(
    standard_material_flags: u32,
    TBN: mat3x3<f32>,
    double_sided: bool,
    is_front: bool,
    in_Nt: vec3<f32>,
) -> vec3<f32> {
    let T = TBN[0];
    let B = TBN[1];
    let N = TBN[2];
    var Nt = in_Nt;
    if (standard_material_flags & pbr_types::STANDARD_MATERIAL_FLAGS_TWO_COMPONENT_NORMAL_MAP) != 0u {
        Nt = vec3<f32>(Nt.rg * 2.0 - 1.0, 0.0);
        Nt.z = sqrt(1.0 - Nt.x * Nt.x - Nt.y * Nt.y);
    } else {
        Nt = Nt * 2.0 - 1.0;
    }
    if (standard_material_flags & pbr_types::STANDARD_MATERIAL_FLAGS_FLIP_NORMAL_MAP_Y) != 0u {
        Nt.y = -Nt.y;
    }
    if double_sided && !is_front {
        Nt = -Nt;
    }
    return normalize(Nt.x * T + Nt.y * B + Nt.z * N);
}

// The unit vector from the fragment toward the viewer; one direction for all fragments of an
// orthographic view.
fn calculate_view(world_position: vec4<f32>, is_orthographic: bool) -> vec3<f32> {
    if is_orthographic {
        let clip_from_world = view_bindings::view.clip_from_world;
        return normalize(vec3<f32>(clip_from_world[0].z, clip_from_world[1].z, clip_from_world[2].z));
    }
    return normalize(view_bindings::view.world_position.xyz - world_position.xyz);
}

// ---- Lighting -------------------------------------------------------------------------------------

// The colour of the diffuse lobe: what metals, and light passing through the surface, leave of the
// base colour.
fn calculate_diffuse_color(
    base_color: vec3<f32>,
    metallic: f32,
    specular_transmission: f32,
    diffuse_transmission: f32,
) -> vec3<f32> {
    return base_color * (1.0 - metallic) * (1.0 - specular_transmission) * (1.0 - diffuse_transmission);
}

// The specular reflectance at normal incidence: a reflectance of 0.5 gives 4% on dielectrics, metals
// reflect their base colour.
fn calculate_F0(base_color: vec3<f32>, metallic: f32, reflectance: vec3<f32>) -> vec3<f32> {
    return 0.16 * reflectance * reflectance * (1.0 - metallic) + base_color * metallic;
}

#ifdef STANDARD_MATERIAL_ANISOTROPY
// Bends the base layer's normal and reflection vector of `lighting_input` toward the direction of
// lower roughness, so that one environment lookup stretches the reflection as an anisotropic lobe
// would.
fn bend_normal_for_anisotropy(lighting_input: ptr<function, lighting::LightingInput>) {
    let V = (*lighting_input).V;
    let N = (*lighting_input).layers[LAYER_BASE].N;
    let roughness = (*lighting_input).layers[LAYER_BASE].roughness;
    let Ba = (*lighting_input).Ba;

    // The view vector across the bitangent. Without an anisotropy frame (all zero when the strength
    // is zero) or with the bitangent along the view there is nothing to bend towards: the normal
    // and the reflection stay as they are.
    let across = cross(cross(Ba, V), Ba);
    if dot(across, across) == 0.0 {
        return;
    }
    var bent_normal = normalize(across);
    // Between 2 and 4 for anisotropy and roughness in [0, 1].
    let a = pow(2.0, pow(2.0, 1.0 - (*lighting_input).anisotropy * (1.0 - roughness)));
    bent_normal = normalize(mix(bent_normal, N, a));
    let R = normalize(mix(reflect(-V, bent_normal), bent_normal, roughness * roughness));

    (*lighting_input).layers[LAYER_BASE].N = bent_normal;
    (*lighting_input).layers[LAYER_BASE].R = R;
}
#endif

#ifndef PREPASS_FRAGMENT
// The lit colour of a fragment before fog, tonemapping and blending: every light of its cluster and
// the directional lights (with their shadows), the indirect light (lightmap, irradiance volume,
// environment map, ambient), the light passing through the surface, and the emission. Alpha is the
// base colour's.
fn apply_pbr_lighting(in: pbr_types::PbrInput) -> vec4<f32> {
    var output_color: vec4<f32> = in.material.base_color;

    let emissive = in.material.emissive;
    let metallic = in.material.metallic;
    let perceptual_roughness = in.material.perceptual_roughness;
    let roughness = lighting::perceptualRoughnessToRoughness(perceptual_roughness);
    let ior = in.material.ior;
    let thickness = in.material.thickness;
    let reflectance = in.material.reflectance;
    let diffuse_transmission = in.material.diffuse_transmission;
    let specular_transmission = in.material.specular_transmission;
    let specular_transmissive_color = specular_transmission * in.material.base_color.rgb;

    let diffuse_occlusion = in.diffuse_occlusion;
    let specular_occlusion = in.specular_occlusion;

    // Kept just above 0: grazing views would make the visibility terms blow up.
    let NdotV = max(dot(in.N, in.V), 0.0001);
    let R = reflect(-in.V, in.N);

#ifdef STANDARD_MATERIAL_CLEARCOAT
    let clearcoat = in.material.clearcoat;
    let clearcoat_perceptual_roughness = in.material.clearcoat_perceptual_roughness;
    let clearcoat_roughness = lighting::perceptualRoughnessToRoughness(clearcoat_perceptual_roughness);
    let clearcoat_N = in.clearcoat_N;
    let clearcoat_NdotV = max(dot(clearcoat_N, in.V), 0.0001);
    let clearcoat_R = reflect(-in.V, clearcoat_N);
#endif

    let diffuse_color = calculate_diffuse_color(output_color.rgb, metallic, specular_transmission, diffuse_transmission);

    // The second Lambertian lobe lies on the far side of the volume, `thickness` behind the surface.
    let diffuse_transmissive_color = output_color.rgb * (1.0 - metallic) * (1.0 - specular_transmission)
        * diffuse_transmission;
    let diffuse_transmissive_lobe_world_position = in.world_position - vec4<f32>(in.world_normal, 0.0) * thickness;

    let F0 = calculate_F0(output_color.rgb, metallic, reflectance);
    let F_ab = lighting::F_AB(perceptual_roughness, NdotV);

    var direct_light = vec3<f32>(0.0);
    // Light passing through the surface: the diffuse lobe on its far side and the screen-space
    // specular transmission.
    var transmitted_light = vec3<f32>(0.0);

    var lighting_input: lighting::LightingInput;
    lighting_input.layers[LAYER_BASE].NdotV = NdotV;
    lighting_input.layers[LAYER_BASE].N = in.N;
    lighting_input.layers[LAYER_BASE].R = R;
    lighting_input.layers[LAYER_BASE].perceptual_roughness = perceptual_roughness;
    lighting_input.layers[LAYER_BASE].roughness = roughness;
    lighting_input.P = in.world_position.xyz;
    lighting_input.V = in.V;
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
#ifdef STANDARD_MATERIAL_ANISOTROPY
    lighting_input.anisotropy = in.anisotropy_strength;
    lighting_input.Ta = in.anisotropy_T;
    lighting_input.Ba = in.anisotropy_B;
#endif

#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
    // The transmitted lobe: a fully rough surface facing away, lit from behind and seen from
    // behind, without specular reflection.
    var transmissive_lighting_input: lighting::LightingInput;
    transmissive_lighting_input.layers[LAYER_BASE].NdotV = 1.0;
    transmissive_lighting_input.layers[LAYER_BASE].N = -in.N;
    transmissive_lighting_input.layers[LAYER_BASE].R = vec3<f32>(0.0);
    transmissive_lighting_input.layers[LAYER_BASE].perceptual_roughness = 1.0;
    transmissive_lighting_input.layers[LAYER_BASE].roughness = 1.0;
    transmissive_lighting_input.P = diffuse_transmissive_lobe_world_position.xyz;
    transmissive_lighting_input.V = -in.V;
    transmissive_lighting_input.diffuse_color = diffuse_transmissive_color;
    transmissive_lighting_input.F0_ = vec3<f32>(0.0);
    transmissive_lighting_input.F_ab = vec2<f32>(0.1);
#ifdef STANDARD_MATERIAL_CLEARCOAT
    transmissive_lighting_input.layers[LAYER_CLEARCOAT].NdotV = 0.0;
    transmissive_lighting_input.layers[LAYER_CLEARCOAT].N = vec3<f32>(0.0);
    transmissive_lighting_input.layers[LAYER_CLEARCOAT].R = vec3<f32>(0.0);
    transmissive_lighting_input.layers[LAYER_CLEARCOAT].perceptual_roughness = 0.0;
    transmissive_lighting_input.layers[LAYER_CLEARCOAT].roughness = 0.0;
    transmissive_lighting_input.clearcoat_strength = 0.0;
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    transmissive_lighting_input.anisotropy = in.anisotropy_strength;
    transmissive_lighting_input.Ta = in.anisotropy_T;
    transmissive_lighting_input.Ba = in.anisotropy_B;
#endif
#endif

    let receives_shadows = (in.flags & MESH_FLAGS_SHADOW_RECEIVER_BIT) != 0u;
    let transmitted_shadow_receiver_bits = MESH_FLAGS_SHADOW_RECEIVER_BIT | MESH_FLAGS_TRANSMITTED_SHADOW_RECEIVER_BIT;
    let receives_transmitted_shadows = (in.flags & transmitted_shadow_receiver_bits) == transmitted_shadow_receiver_bits;

    // The view-space depth, negative in front of the camera.
    let view_from_world = view_bindings::view.view_from_world;
    let view_z = dot(vec4<f32>(view_from_world[0].z, view_from_world[1].z, view_from_world[2].z, view_from_world[3].z),
        in.world_position);
    let cluster_index = clustering::fragment_cluster_index(in.frag_coord.xy, view_z, in.is_orthographic);
    let clusterable_object_index_ranges = clustering::unpack_clusterable_object_index_ranges(cluster_index);

    // Point lights.
    for (var i: u32 = clusterable_object_index_ranges.first_point_light_index_offset;
            i < clusterable_object_index_ranges.first_spot_light_index_offset;
            i = i + 1u) {
        let light_id = clustering::get_clusterable_object_id(i);
        let light_flags = view_bindings::clusterable_objects.data[light_id].flags;
        let casts_shadows = (light_flags & mesh_view_types::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0u;

        // A lightmap holds the diffuse light of the lights that do not say otherwise.
        var enable_diffuse = true;
#ifdef LIGHTMAP
        enable_diffuse = (light_flags & mesh_view_types::POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT) != 0u;
#endif

        var shadow: f32 = 1.0;
        if receives_shadows && casts_shadows {
            shadow = shadows::fetch_point_shadow(light_id, in.world_position, in.world_normal);
        }
        let light_contrib = lighting::point_light(light_id, &lighting_input, enable_diffuse, true);
        direct_light += light_contrib * shadow;

#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
        var transmitted_shadow: f32 = 1.0;
        if receives_transmitted_shadows && casts_shadows {
            transmitted_shadow = shadows::fetch_point_shadow(light_id, diffuse_transmissive_lobe_world_position,
                -in.world_normal);
        }
        let transmitted_light_contrib = lighting::point_light(light_id, &transmissive_lighting_input, enable_diffuse, true);
        transmitted_light += transmitted_light_contrib * transmitted_shadow;
#endif
    }

    // Spot lights.
    for (var i: u32 = clusterable_object_index_ranges.first_spot_light_index_offset;
            i < clusterable_object_index_ranges.first_reflection_probe_index_offset;
            i = i + 1u) {
        let light_id = clustering::get_clusterable_object_id(i);
        let light_flags = view_bindings::clusterable_objects.data[light_id].flags;
        let near_z = view_bindings::clusterable_objects.data[light_id].shadow_map_near_z;
        let casts_shadows = (light_flags & mesh_view_types::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0u;

        var enable_diffuse = true;
#ifdef LIGHTMAP
        enable_diffuse = (light_flags & mesh_view_types::POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT) != 0u;
#endif

        var shadow: f32 = 1.0;
        if receives_shadows && casts_shadows {
            shadow = shadows::fetch_spot_shadow(light_id, in.world_position, in.world_normal, near_z);
        }
        let light_contrib = lighting::spot_light(light_id, &lighting_input, enable_diffuse);
        direct_light += light_contrib * shadow;

#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
        var transmitted_shadow: f32 = 1.0;
        if receives_transmitted_shadows && casts_shadows {
            transmitted_shadow = shadows::fetch_spot_shadow(light_id, diffuse_transmissive_lobe_world_position,
                -in.world_normal, near_z);
        }
        let transmitted_light_contrib = lighting::spot_light(light_id, &transmissive_lighting_input, enable_diffuse);
        transmitted_light += transmitted_light_contrib * transmitted_shadow;
#endif
    }

    // Directional lights.
    let n_directional_lights = view_bindings::lights.n_directional_lights;
    for (var i: u32 = 0u; i < n_directional_lights; i = i + 1u) {
        let light_flags = view_bindings::lights.directional_lights[i].flags;
        let casts_shadows = (light_flags & mesh_view_types::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0u;

        var enable_diffuse = true;
#ifdef LIGHTMAP
        enable_diffuse = (light_flags & mesh_view_types::DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT) != 0u;
#endif

        var shadow: f32 = 1.0;
        if receives_shadows && casts_shadows {
            shadow = shadows::fetch_directional_shadow(i, in.world_position, in.world_normal, view_z);
        }
        var light_contrib = lighting::directional_light(i, &lighting_input, enable_diffuse);
#ifdef DIRECTIONAL_LIGHT_SHADOW_MAP_DEBUG_CASCADES
        light_contrib = shadows::cascade_debug_visualization(light_contrib, i, view_z);
#endif
        direct_light += light_contrib * shadow;

#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
        var transmitted_shadow: f32 = 1.0;
        if receives_transmitted_shadows && casts_shadows {
            transmitted_shadow = shadows::fetch_directional_shadow(i, diffuse_transmissive_lobe_world_position,
                -in.world_normal, view_z);
        }
        let transmitted_light_contrib = lighting::directional_light(i, &transmissive_lighting_input, enable_diffuse);
        transmitted_light += transmitted_light_contrib * transmitted_shadow;
#endif
    }

#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
    // The ambient light reaching the far side.
    transmitted_light += ambient::ambient_light(diffuse_transmissive_lobe_world_position, -in.N, -in.V, 1.0,
        diffuse_transmissive_color, vec3<f32>(0.0), 1.0, vec3<f32>(1.0));
#endif

    // Diffuse indirect light comes from the first source that has it: the lightmap, then an
    // irradiance volume, then the environment map.
    var indirect_light = vec3<f32>(0.0);
    var found_diffuse_indirect = false;

#ifdef LIGHTMAP
    indirect_light += in.lightmap_light * diffuse_color;
    found_diffuse_indirect = true;
#endif

#ifdef IRRADIANCE_VOLUME
    if !found_diffuse_indirect {
        let irradiance = irradiance_volume::irradiance_volume_light(in.world_position.xyz, in.N,
            clusterable_object_index_ranges);
        indirect_light += irradiance * diffuse_color * diffuse_occlusion;
        found_diffuse_indirect = true;
    }
#endif

#ifdef ENVIRONMENT_MAP
    // Surfaces glossy enough for the screen-space reflection pass get their environment light from
    // that pass.
    var use_ssr = false;
#ifdef SCREEN_SPACE_REFLECTIONS
    use_ssr = perceptual_roughness <= view_bindings::ssr_settings.perceptual_roughness_threshold;
#endif
    if !use_ssr {
#ifdef STANDARD_MATERIAL_ANISOTROPY
        var bent_normal_lighting_input = lighting_input;
        bend_normal_for_anisotropy(&bent_normal_lighting_input);
        let environment_light = environment_map::environment_map_light(&bent_normal_lighting_input,
            clusterable_object_index_ranges, found_diffuse_indirect);
#else
        let environment_light = environment_map::environment_map_light(&lighting_input,
            clusterable_object_index_ranges, found_diffuse_indirect);
#endif
        indirect_light += environment_light.diffuse * diffuse_occlusion
            + environment_light.specular * specular_occlusion;
    }
#endif

    // The view's ambient light; a lightmap holds it already unless the view says otherwise.
    var enable_ambient = true;
#ifdef LIGHTMAP
    enable_ambient = view_bindings::lights.ambient_light_affects_lightmapped_meshes != 0u;
#endif
    if enable_ambient {
        indirect_light += ambient::ambient_light(in.world_position, in.N, in.V, NdotV, diffuse_color, F0,
            perceptual_roughness, diffuse_occlusion);
    }

    // The environment seen through the volume, along the refracted view ray.
    var specular_transmitted_environment_light = vec3<f32>(0.0);
#ifdef ENVIRONMENT_MAP
#ifdef STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION
    let T = -normalize(in.V + refract(in.V, -in.N, 1.0 / ior) * thickness);

    // A white mirror facing away along the refracted ray; the anisotropy fields stay zero.
    var transmissive_environment_light_input: lighting::LightingInput;
    transmissive_environment_light_input.layers[LAYER_BASE].NdotV = 1.0;
    transmissive_environment_light_input.layers[LAYER_BASE].N = -in.N;
    transmissive_environment_light_input.layers[LAYER_BASE].R = T;
    transmissive_environment_light_input.layers[LAYER_BASE].perceptual_roughness = perceptual_roughness;
    transmissive_environment_light_input.layers[LAYER_BASE].roughness = roughness;
    transmissive_environment_light_input.P = in.world_position.xyz;
    transmissive_environment_light_input.V = in.V;
    transmissive_environment_light_input.diffuse_color = vec3<f32>(1.0);
    transmissive_environment_light_input.F0_ = vec3<f32>(1.0);
    transmissive_environment_light_input.F_ab = vec2<f32>(0.1);
#ifdef STANDARD_MATERIAL_CLEARCOAT
    transmissive_environment_light_input.layers[LAYER_CLEARCOAT].NdotV = 0.0;
    transmissive_environment_light_input.layers[LAYER_CLEARCOAT].N = in.N;
    transmissive_environment_light_input.layers[LAYER_CLEARCOAT].R = vec3<f32>(0.0);
    transmissive_environment_light_input.layers[LAYER_CLEARCOAT].perceptual_roughness = 0.0;
    transmissive_environment_light_input.layers[LAYER_CLEARCOAT].roughness = 0.0;
    transmissive_environment_light_input.clearcoat_strength = 0.0;
#endif

    let transmitted_environment_light = environment_map::environment_map_light(
        &transmissive_environment_light_input, clusterable_object_index_ranges, false);
#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION
    transmitted_light += transmitted_environment_light.diffuse * diffuse_transmissive_color;
#endif
#ifdef STANDARD_MATERIAL_SPECULAR_TRANSMISSION
    specular_transmitted_environment_light = transmitted_environment_light.specular * specular_transmissive_color;
#endif
#endif
#endif

    // Emission, dimmed where a clearcoat reflects; its alpha says how far the view's exposure
    // applies to it.
    var emissive_light = emissive.rgb * output_color.a;
#ifdef STANDARD_MATERIAL_CLEARCOAT
    let clearcoat_falloff = 1.0 - clearcoat_NdotV;
    let clearcoat_falloff2 = clearcoat_falloff * clearcoat_falloff;
    emissive_light = emissive_light * (0.04 + (1.0 - 0.04) * clearcoat_falloff2 * clearcoat_falloff2 * clearcoat_falloff);
#endif
    emissive_light = emissive_light * mix(1.0, view_bindings::view.exposure, emissive.a);

#ifdef STANDARD_MATERIAL_SPECULAR_TRANSMISSION
    transmitted_light += transmission::specular_transmissive_light(in.world_position, in.frag_coord.xyz, view_z,
        in.N, in.V, F0, ior, thickness, perceptual_roughness, specular_transmissive_color,
        specular_transmitted_environment_light);
#endif

    // Absorption inside the volume: the attenuation colour remains of white light after the
    // attenuation distance, so light is multiplied per channel by exp(-thickness * be).
    if (in.material.flags & pbr_types::STANDARD_MATERIAL_FLAGS_ATTENUATION_ENABLED_BIT) != 0u {
        let attenuation = mesh_view_types::Fog(
            vec4<f32>(0.0, 0.0, 0.0, 1.0),
            vec4<f32>(0.0),
            pow(vec3<f32>(1.0) - in.material.attenuation_color.rgb, vec3<f32>(E)) / in.material.attenuation_distance,
            0.0,
            vec3<f32>(0.0),
            0u,
        );
        transmitted_light = kelvra_pbr::fog::atmospheric_fog(attenuation, vec4<f32>(transmitted_light, 1.0),
            thickness, vec3<f32>(0.0)).rgb;
    }

    output_color = vec4<f32>(
        view_bindings::view.exposure * (transmitted_light + direct_light + indirect_light) + emissive_light,
        output_color.a,
    );

    return clustering::cluster_debug_visualization(output_color, view_z, in.is_orthographic,
        clusterable_object_index_ranges, cluster_index);
}
#endif

// ---- Post-lighting --------------------------------------------------------------------------------

#ifdef DISTANCE_FOG
// `input_color` seen through the view's distance fog over the radial distance from the view to the
// fragment. With the fog's directional light colour on, light from each directional light is
// scattered toward the viewer, sharper the higher `directional_light_exponent`.
fn apply_fog(
    fog_params: mesh_view_types::Fog,
    input_color: vec4<f32>,
    fragment_world_position: vec3<f32>,
    view_world_position: vec3<f32>,
) -> vec4<f32> {
    let view_to_world = fragment_world_position - view_world_position;
    let distance = length(view_to_world);

    // The light of the directional lights scattered toward the viewer; a fragment at the camera has
    // no direction to scatter along. The sum does not wait for the fog's directional light colour
    // to switch the glow on: the fog colour takes the glow only when it does, and a branch on that
    // colour around the loop crashes the software Vulkan driver at the draw.
    var scattering = vec3<f32>(0.0);
    if distance > 0.0 {
        let view_to_world_normalized = view_to_world / distance;
        let n_directional_lights = view_bindings::lights.n_directional_lights;
        for (var i: u32 = 0u; i < n_directional_lights; i = i + 1u) {
            let direction_to_light = view_bindings::lights.directional_lights[i].direction_to_light;
            let light_color = view_bindings::lights.directional_lights[i].color.rgb;
            scattering += pow(max(dot(view_to_world_normalized, direction_to_light), 0.0),
                fog_params.directional_light_exponent) * light_color * view_bindings::view.exposure;
        }
    }

    if fog_params.mode == mesh_view_types::FOG_MODE_LINEAR {
        return kelvra_pbr::fog::linear_fog(fog_params, input_color, distance, scattering);
    } else if fog_params.mode == mesh_view_types::FOG_MODE_EXPONENTIAL {
        return kelvra_pbr::fog::exponential_fog(fog_params, input_color, distance, scattering);
    } else if fog_params.mode == mesh_view_types::FOG_MODE_EXPONENTIAL_SQUARED {
        return kelvra_pbr::fog::exponential_squared_fog(fog_params, input_color, distance, scattering);
    } else if fog_params.mode == mesh_view_types::FOG_MODE_ATMOSPHERIC {
        return kelvra_pbr::fog::atmospheric_fog(fog_params, input_color, distance, scattering);
    }
    return input_color;
}
#endif

#ifdef PREMULTIPLY_ALPHA
// The colour the pipeline's blend state expects. Premultiplied blending (src + (1 - src alpha) dst)
// serves the premultiplied and the additive modes: additive light gets alpha 0, so the destination
// keeps its full weight and the source is added to it. Multiplicative blending
// (dst src + (1 - src alpha) dst) takes the colour premultiplied by its alpha.
fn premultiply_alpha(standard_material_flags: u32, color: vec4<f32>) -> vec4<f32> {
#ifdef BLEND_PREMULTIPLIED_ALPHA
    let alpha_mode = standard_material_flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ADD {
        return vec4<f32>(color.rgb * color.a, 0.0);
    }
    return color;
#else ifdef BLEND_MULTIPLY
    return vec4<f32>(color.rgb * color.a, color.a);
#else
    return color;
#endif
}
#endif

// The lit colour as the main pass writes it: fogged (for materials that take fog), tonemapped and
// debanded when the view tonemaps in the shader, and premultiplied for the blend state.
fn main_pass_post_lighting_processing(pbr_input: pbr_types::PbrInput, input_color: vec4<f32>) -> vec4<f32> {
    var output_color = input_color;

#ifdef DISTANCE_FOG
    if (pbr_input.material.flags & pbr_types::STANDARD_MATERIAL_FLAGS_FOG_ENABLED_BIT) != 0u {
        output_color = apply_fog(view_bindings::fog, output_color, pbr_input.world_position.xyz,
            view_bindings::view.world_position.xyz);
    }
#endif

#ifdef TONEMAP_IN_SHADER
    output_color = tone_mapping(output_color, view_bindings::view.color_grading);
#ifdef DEBAND_DITHER
    // The target is sRGB: the dither is added in gamma space and converted back.
    var output_rgb = output_color.rgb;
    output_rgb = powsafe(output_rgb, 1.0 / 2.2);
    output_rgb = output_rgb + screen_space_dither(pbr_input.frag_coord.xy);
    output_rgb = powsafe(output_rgb, 2.2);
    output_color = vec4<f32>(output_rgb, output_color.a);
#endif
#endif

#ifdef PREMULTIPLY_ALPHA
    output_color = premultiply_alpha(pbr_input.material.flags, output_color);
#endif

    return output_color;
}
