#define_import_path kelvra_pbr::irradiance_volume

// Diffuse indirect light from the irradiance volume that holds a fragment, sampled as an ambient
// cube. A volume of W x H x D voxels is one 3D texture of W x 2H x 3D texels: along the third axis
// three slabs, for the X, Y and Z axes in that order; within each slab the first half along the
// second axis holds the light for a normal along the positive axis, the second half for a normal
// along the negative axis. The volume fills the probe's unit cube.

#import kelvra_pbr::mesh_view_bindings as bindings
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges
#import kelvra_pbr::light_probe::query_light_probe

#ifdef IRRADIANCE_VOLUMES_ARE_USABLE

// The ambient cube of `atlas` at `world_position`, placed by the probe's `light_from_world`,
// weighted by the squared components of the normal `N`.
fn sample_irradiance_volume(
    atlas: texture_3d<f32>,
    world_position: vec3<f32>,
    N: vec3<f32>,
    light_from_world: mat4x4<f32>,
) -> vec3<f32> {
    // The atlas in texels and the volume in voxels (odd sizes truncate).
    let atlas_size = textureDimensions(atlas);
    let atlas_resolution = vec3<f32>(atlas_size);
    let resolution = vec3<f32>(atlas_size / vec3<u32>(1u, 2u, 3u));

    // The position in the probe's unit cube, kept half a texel inside the slab so that the
    // neighbouring slabs never bleed in.
    let probe_position = (light_from_world * vec4<f32>(world_position, 1.0)).xyz;
    let stp = clamp((probe_position + 0.5) * resolution, vec3<f32>(0.5), resolution - vec3<f32>(0.5));
    let uvw = stp / atlas_resolution;

    // The second half of each slab for a negative normal component.
    let neg_offset = select(vec3<f32>(0.0), vec3<f32>(0.5), N < vec3<f32>(0.0));

    let uvw_x = uvw + vec3<f32>(0.0, neg_offset.x, 0.0);
    let uvw_y = uvw + vec3<f32>(0.0, neg_offset.y, 1.0 / 3.0);
    let uvw_z = uvw + vec3<f32>(0.0, neg_offset.z, 2.0 / 3.0);

    let rgb_x = textureSampleLevel(atlas, bindings::irradiance_volume_sampler, uvw_x, 0.0).rgb;
    let rgb_y = textureSampleLevel(atlas, bindings::irradiance_volume_sampler, uvw_y, 0.0).rgb;
    let rgb_z = textureSampleLevel(atlas, bindings::irradiance_volume_sampler, uvw_z, 0.0).rgb;

    let NN = N * N;
    return rgb_x * NN.x + rgb_y * NN.y + rgb_z * NN.z;
}

// The irradiance at `world_position` for the normal `N`; 0 outside every volume.
fn irradiance_volume_light(
    world_position: vec3<f32>,
    N: vec3<f32>,
    clusterable_object_index_ranges: ClusterableObjectIndexRanges,
) -> vec3<f32> {
    var ranges = clusterable_object_index_ranges;
    let query_result = query_light_probe(world_position, true, &ranges);
    if query_result.texture_index < 0 {
        return vec3<f32>(0.0);
    }
#ifdef LIGHTMAP
    if !query_result.affects_lightmapped_mesh_diffuse {
        return vec3<f32>(0.0);
    }
#endif

#ifdef MULTIPLE_LIGHT_PROBES_IN_ARRAY
    return sample_irradiance_volume(bindings::irradiance_volumes[query_result.texture_index], world_position, N,
        query_result.light_from_world) * query_result.intensity;
#else
    return sample_irradiance_volume(bindings::irradiance_volume, world_position, N,
        query_result.light_from_world) * query_result.intensity;
#endif
}

#endif  // IRRADIANCE_VOLUMES_ARE_USABLE
