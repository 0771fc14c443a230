#define_import_path kelvra_pbr::environment_map

// Image-based light from pairs of cube maps: a diffuse irradiance map sampled along the normal and
// a prefiltered specular map sampled along the reflected view vector at a mip level that grows
// with roughness. A fragment takes the maps of the reflection probe that holds it or, failing
// that, the view's own maps. The specular term is the split-sum approximation with a correction
// for multiple scattering.

#import kelvra_pbr::mesh_view_bindings as bindings
#import kelvra_pbr::lighting::{LightingInput, LayerLightingInput, LAYER_BASE, LAYER_CLEARCOAT, F_Schlick_vec}
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges
#ifdef MULTIPLE_LIGHT_PROBES_IN_ARRAY
#import kelvra_pbr::light_probe::query_light_probe
#endif

struct EnvironmentMapLight {
    diffuse: vec3<f32>,
    specular: vec3<f32>,
}

struct EnvironmentMapRadiances {
    irradiance: vec3<f32>,
    radiance: vec3<f32>,
}

// The direction a world-space direction is sampled in: through the view's environment-map
// transform (also for a probe's maps), then with z negated, since the cube maps are left-handed.
fn environment_map_sample_direction(direction: vec3<f32>) -> vec3<f32> {
    let turned = (bindings::environment_map_uniform.transform * vec4<f32>(direction, 1.0)).xyz;
    return vec3<f32>(turned.xy, -turned.z);
}

// The direction of the specular sample: R for a smooth surface, bending towards N as roughness
// grows, N at roughness 1.
fn radiance_sample_direction(N: vec3<f32>, R: vec3<f32>, roughness: f32) -> vec3<f32> {
    let smoothness = saturate(1.0 - roughness);
    let lerp_factor = smoothness * (sqrt(smoothness) + roughness);
    return mix(N, R, lerp_factor);
}

#ifdef MULTIPLE_LIGHT_PROBES_IN_ARRAY

fn compute_radiances(
    input: LayerLightingInput,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
    world_position: vec3<f32>,
    found_diffuse_indirect: bool,
) -> EnvironmentMapRadiances {
    var radiances: EnvironmentMapRadiances;
    radiances.irradiance = vec3<f32>(0.0);
    radiances.radiance = vec3<f32>(0.0);

    // The reflection probe that holds the fragment, else the view's own map.
    var query_result = query_light_probe(world_position, false, clusterable_object_index_ranges);
    if query_result.texture_index < 0 {
        query_result.texture_index = bindings::light_probes.view_cubemap_index;
        query_result.intensity = bindings::light_probes.intensity_for_view;
        query_result.affects_lightmapped_mesh_diffuse =
            bindings::light_probes.view_environment_map_affects_lightmapped_mesh_diffuse != 0u;
    }
    if query_result.texture_index < 0 {
        return radiances;
    }
    let texture_index = u32(query_result.texture_index);

    let radiance_level = input.perceptual_roughness
        * f32(textureNumLevels(bindings::specular_environment_maps[texture_index]) - 1u);

    var enable_diffuse = !found_diffuse_indirect;
#ifdef LIGHTMAP
    enable_diffuse = enable_diffuse && query_result.affects_lightmapped_mesh_diffuse;
#endif
    if enable_diffuse {
        radiances.irradiance = textureSampleLevel(
            bindings::diffuse_environment_maps[texture_index],
            bindings::environment_map_sampler,
            environment_map_sample_direction(input.N),
            0.0).rgb * query_result.intensity;
    }

    radiances.radiance = textureSampleLevel(
        bindings::specular_environment_maps[texture_index],
        bindings::environment_map_sampler,
        environment_map_sample_direction(radiance_sample_direction(input.N, input.R, input.roughness)),
        radiance_level).rgb * query_result.intensity;

    return radiances;
}

#else  // MULTIPLE_LIGHT_PROBES_IN_ARRAY

// Only the view's own map: there is no probe search, and the specular mip count comes from the
// view's probe record.
fn compute_radiances(
    input: LayerLightingInput,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
    world_position: vec3<f32>,
    found_diffuse_indirect: bool,
) -> EnvironmentMapRadiances {
    var radiances: EnvironmentMapRadiances;
    radiances.irradiance = vec3<f32>(0.0);
    radiances.radiance = vec3<f32>(0.0);

    if bindings::light_probes.view_cubemap_index < 0 {
        return radiances;
    }

    let radiance_level = input.perceptual_roughness
        * f32(bindings::light_probes.smallest_specular_mip_level_for_view);
    let intensity = bindings::light_probes.intensity_for_view;

    var enable_diffuse = !found_diffuse_indirect;
#ifdef LIGHTMAP
    enable_diffuse = enable_diffuse
        && bindings::light_probes.view_environment_map_affects_lightmapped_mesh_diffuse != 0u;
#endif
    if enable_diffuse {
        radiances.irradiance = textureSampleLevel(
            bindings::diffuse_environment_map,
            bindings::environment_map_sampler,
            environment_map_sample_direction(input.N),
            0.0).rgb * intensity;
    }

    radiances.radiance = textureSampleLevel(
        bindings::specular_environment_map,
        bindings::environment_map_sampler,
        environment_map_sample_direction(radiance_sample_direction(input.N, input.R, input.roughness)),
        radiance_level).rgb * intensity;

    return radiances;
}

#endif  // MULTIPLE_LIGHT_PROBES_IN_ARRAY

#ifdef STANDARD_MATERIAL_CLEARCOAT
// Adds the clearcoat layer's reflection and dims the base layer's light by what the coat
// reflects.
fn environment_map_light_clearcoat(
    out: ptr<function, EnvironmentMapLight>,
    input: ptr<function, LightingInput>,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
    found_diffuse_indirect: bool,
) {
    let world_position = (*input).P;
    let clearcoat_NdotV = (*input).layers[LAYER_CLEARCOAT].NdotV;
    let clearcoat_strength = (*input).clearcoat_strength;

    let Fc = F_Schlick_vec(vec3<f32>(0.04), 1.0, clearcoat_NdotV) * clearcoat_strength;
    let inv_Fc = 1.0 - Fc;

    let clearcoat_radiances = compute_radiances((*input).layers[LAYER_CLEARCOAT],
        clusterable_object_index_ranges, world_position, found_diffuse_indirect);

    (*out).diffuse *= inv_Fc;
    (*out).specular = (*out).specular * inv_Fc * inv_Fc + clearcoat_radiances.radiance * Fc;
}
#endif  // STANDARD_MATERIAL_CLEARCOAT

// The diffuse and specular light of the environment at the fragment, before the caller's
// occlusion; no diffuse light when `found_diffuse_indirect` says another source gave it.
fn environment_map_light(
    input: ptr<function, LightingInput>,
    clusterable_object_index_ranges: ClusterableObjectIndexRanges,
    found_diffuse_indirect: bool,
) -> EnvironmentMapLight {
    var ranges = clusterable_object_index_ranges;

    let roughness = (*input).layers[LAYER_BASE].roughness;
    let NdotV = (*input).layers[LAYER_BASE].NdotV;
    let F_ab = (*input).F_ab;
    let F0 = (*input).F0_;
    let world_position = (*input).P;

    var out: EnvironmentMapLight;

    let radiances = compute_radiances((*input).layers[LAYER_BASE], &ranges, world_position,
        found_diffuse_indirect);
    if all(radiances.irradiance == vec3<f32>(0.0)) && all(radiances.radiance == vec3<f32>(0.0)) {
        out.diffuse = vec3<f32>(0.0);
        out.specular = vec3<f32>(0.0);
        return out;
    }

    // No real material reflects less than 2% at normal incidence: below that, reflectance fades
    // the specular light out as occlusion baked into the material.
    let specular_occlusion = saturate(dot(F0, vec3<f32>(50.0 * 0.33)));

    // Split-sum specular response, with the roughness-dependent Fresnel term.
    let Fr = max(vec3<f32>(1.0 - roughness), F0) - F0;
    let kS = F0 + Fr * pow(1.0 - NdotV, 5.0);
    let Ess = F_ab.x + F_ab.y;
    let FssEss = kS * Ess * specular_occlusion;

    // The energy of multiple scattering, fed back into the specular and diffuse terms.
    let Ems = 1.0 - Ess;
    let Favg = F0 + (1.0 - F0) / 21.0;
    let Fms = FssEss * Favg / (1.0 - Ems * Favg);
    let FmsEms = Fms * Ems;
    let Edss = 1.0 - (FssEss + FmsEms);
    let kD = (*input).diffuse_color * Edss;

    if !found_diffuse_indirect {
        out.diffuse = (FmsEms + kD) * radiances.irradiance;
    } else {
        out.diffuse = vec3<f32>(0.0);
    }
    out.specular = FssEss * radiances.radiance;

#ifdef STANDARD_MATERIAL_CLEARCOAT
    environment_map_light_clearcoat(&out, input, &ranges, found_diffuse_indirect);
#endif

    return out;
}
