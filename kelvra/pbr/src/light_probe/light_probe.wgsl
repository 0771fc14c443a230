#define_import_path kelvra_pbr::light_probe

// Finds the light probe of one kind whose unit cube (side 1, centred on the probe's origin) holds
// a fragment. With three or more storage buffers the fragment's cluster lists the candidates as
// positions in the view's probe arrays; otherwise the view's arrays are walked nearest first.
// The first probe that holds the position wins: probes are never blended.

#import kelvra_pbr::clustered_forward::{ClusterableObjectIndexRanges, get_clusterable_object_id}
#import kelvra_pbr::mesh_view_bindings::light_probes
#import kelvra_pbr::mesh_view_types::LightProbe

struct LightProbeQueryResult {
    // The probe's binding slot, or -1 when no probe holds the position; the other fields are then
    // not set.
    texture_index: i32,
    // The probe's intensity, in candela per square metre.
    intensity: f32,
    // World space to probe space, where the probe is the unit cube around the origin.
    light_from_world: mat4x4<f32>,
    affects_lightmapped_mesh_diffuse: bool,
};

// The 4x4 matrix whose first three rows are the columns of `matrix` and whose last row is
// (0, 0, 0, 1): a probe's world-to-probe matrix from its transposed 3x4 form.
fn transpose_affine_matrix(matrix: mat3x4<f32>) -> mat4x4<f32> {
    let matrix4x4 = mat4x4<f32>(matrix[0], matrix[1], matrix[2], vec4<f32>(0.0, 0.0, 0.0, 1.0));
    return transpose(matrix4x4);
}

// Fills `result` from `probe` when the probe's cube holds `world_position` (faces included).
fn test_light_probe(probe: LightProbe, world_position: vec3<f32>, result: ptr<function, LightProbeQueryResult>) {
    let light_from_world = transpose_affine_matrix(probe.light_from_world_transposed);
    let probe_space_position = (light_from_world * vec4<f32>(world_position, 1.0)).xyz;
    if all(abs(probe_space_position) <= vec3<f32>(0.5)) {
        (*result).texture_index = probe.cubemap_index;
        (*result).intensity = probe.intensity;
        (*result).light_from_world = light_from_world;
        (*result).affects_lightmapped_mesh_diffuse = probe.affects_lightmapped_mesh_diffuse != 0u;
    }
}

// The entry `index` of the view's irradiance volumes or reflection probes.
fn view_light_probe(index: u32, is_irradiance_volume: bool) -> LightProbe {
    if is_irradiance_volume {
        return light_probes.irradiance_volumes[index];
    }
    return light_probes.reflection_probes[index];
}

#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3

// The first probe of the fragment's cluster that holds `world_position`.
fn query_light_probe(
    world_position: vec3<f32>,
    is_irradiance_volume: bool,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
) -> LightProbeQueryResult {
    var result: LightProbeQueryResult;
    result.texture_index = -1;

    var start_offset: u32;
    var end_offset: u32;
    if is_irradiance_volume {
        start_offset = (*clusterable_object_index_ranges).first_irradiance_volume_index_offset;
        end_offset = (*clusterable_object_index_ranges).first_decal_offset;
    } else {
        start_offset = (*clusterable_object_index_ranges).first_reflection_probe_index_offset;
        end_offset = (*clusterable_object_index_ranges).first_irradiance_volume_index_offset;
    }

    for (var offset = start_offset; offset < end_offset && result.texture_index < 0; offset += 1u) {
        // The cluster lists positions in the view's nearest-first arrays of at most 8 entries.
        let index = get_clusterable_object_id(offset);
        if index >= 8u {
            continue;
        }
        test_light_probe(view_light_probe(index, is_irradiance_volume), world_position, &result);
    }
    return result;
}

#else

// The nearest of the view's probes that holds `world_position`; probes are not clustered here.
fn query_light_probe(
    world_position: vec3<f32>,
    is_irradiance_volume: bool,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
) -> LightProbeQueryResult {
    var result: LightProbeQueryResult;
    result.texture_index = -1;

    var light_probe_count: i32;
    if is_irradiance_volume {
        light_probe_count = light_probes.irradiance_volume_count;
    } else {
        light_probe_count = light_probes.reflection_probe_count;
    }
    light_probe_count = min(light_probe_count, 8);

    for (var light_probe_index: i32 = 0;
            light_probe_index < light_probe_count && result.texture_index < 0;
            light_probe_index += 1) {
        test_light_probe(view_light_probe(u32(light_probe_index), is_irradiance_volume), world_position, &result);
    }
    return result;
}

#endif
