#define_import_path kelvra_pbr::clustered_forward

// Which cluster of the view's froxel grid a fragment lies in, and the ranges of the cluster's
// index list that hold its point lights, spot lights, reflection probes, irradiance volumes and
// decals. The grid and the lists are built on the CPU side every frame.
//
// Two layouts: with three or more storage buffers per stage the cluster table holds two vec4<u32>
// per cluster (offset and four counts, then two more counts) and the index list one u32 per entry;
// otherwise both are fixed uniform arrays, four packed cluster words per vec4 and sixteen 8-bit
// object ids per vec4, and only point and spot lights are clustered.

#import kelvra_pbr::mesh_view_bindings as bindings
#import kelvra_pbr::utils::rand_f
#import kelvra_render::color_operations::hsv_to_rgb
#import kelvra_render::maths::PI_2

// Offsets into a cluster's index list, non-decreasing in member order; each one ends the range
// of the member before it, and the last is one past the cluster's last object.
struct ClusterableObjectIndexRanges {
    first_point_light_index_offset: u32,
    first_spot_light_index_offset: u32,
    first_reflection_probe_index_offset: u32,
    first_irradiance_volume_index_offset: u32,
    first_decal_offset: u32,
    last_clusterable_object_index_offset: u32,
};

// The bits of each count in a packed uniform cluster word; the CPU side packs with the same width.
const CLUSTER_COUNT_SIZE: u32 = 9u;

// The largest valid value below `count`: 0 for an empty grid instead of wrapping around.
fn last_of(count: u32) -> u32 {
    return max(count, 1u) - 1u;
}

// The z slice of the view-space depth `view_z` (negative in front of the camera). Fragments
// nearer than the near plane land in slice 0, those beyond the clustering far plane (which may be
// nearer than the farthest drawn object) in the last slice. The slice is clamped as a float
// before it is converted, so a negative or infinite value never reaches the conversion.
fn view_z_to_z_slice(view_z: f32, is_orthographic: bool) -> u32 {
    let factors = bindings::lights.cluster_factors;
    let last = f32(last_of(bindings::lights.cluster_dimensions.z));
    var slice: f32;
    if is_orthographic {
        slice = floor((view_z - factors.z) * factors.w);
    } else {
        // A depth at or behind the camera would take the logarithm of zero or of a negative
        // number; the smallest normal float keeps it finite and puts the fragment in slice 0.
        let depth = max(-view_z, 1.17549435e-38);
        slice = log(depth) * factors.z - factors.w + 1.0;
    }
    return u32(clamp(slice, 0.0, last));
}

// The index of the cluster holding the fragment at `frag_coord` (pixels, the viewport's origin
// included) and view-space depth `view_z`. x and y are clamped to the grid on their own, so a
// pixel right of the grid stays in its row, and the index is clamped to the last cluster.
fn fragment_cluster_index(frag_coord: vec2<f32>, view_z: f32, is_orthographic: bool) -> u32 {
    let dimensions = bindings::lights.cluster_dimensions;
    let cell = floor((frag_coord - bindings::view.viewport.xy) * bindings::lights.cluster_factors.xy);
    let xy = vec2<u32>(clamp(cell, vec2<f32>(0.0), vec2<f32>(f32(last_of(dimensions.x)), f32(last_of(dimensions.y)))));
    let z_slice = view_z_to_z_slice(view_z, is_orthographic);
    let cluster_index = (xy.y * dimensions.x + xy.x) * dimensions.z + z_slice;
    return min(cluster_index, last_of(dimensions.w));
}

// The ranges of cluster `cluster_index` in the index list.
fn unpack_clusterable_object_index_ranges(cluster_index: u32) -> ClusterableObjectIndexRanges {
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
    // Offset, point, spot and reflection probe counts; irradiance volume and decal counts.
    let a = bindings::cluster_offsets_and_counts.data[cluster_index][0];
    let b = bindings::cluster_offsets_and_counts.data[cluster_index][1];
    let point_offset = a.x;
    let spot_offset = point_offset + a.y;
    let reflection_probe_offset = spot_offset + a.z;
    let irradiance_volume_offset = reflection_probe_offset + a.w;
    let decal_offset = irradiance_volume_offset + b.x;
    let last_offset = decal_offset + b.y;
    return ClusterableObjectIndexRanges(point_offset, spot_offset, reflection_probe_offset,
        irradiance_volume_offset, decal_offset, last_offset);
#else
    // Bits 31 to 18: the offset; bits 17 to 9: the point lights; bits 8 to 0: the spot lights.
    let raw = bindings::cluster_offsets_and_counts.data[cluster_index >> 2u][cluster_index & 3u];
    let count_mask = (1u << CLUSTER_COUNT_SIZE) - 1u;
    let offset_mask = (1u << (32u - 2u * CLUSTER_COUNT_SIZE)) - 1u;
    let offset = (raw >> (2u * CLUSTER_COUNT_SIZE)) & offset_mask;
    let point_count = (raw >> CLUSTER_COUNT_SIZE) & count_mask;
    let spot_count = raw & count_mask;
    let spot_offset = offset + point_count;
    let end = spot_offset + spot_count;
    // Light probes and decals are not clustered in this layout: their ranges are empty.
    return ClusterableObjectIndexRanges(offset, spot_offset, end, end, end, end);
#endif
}

// The clusterable object id at position `index` of the index list.
fn get_clusterable_object_id(index: u32) -> u32 {
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
    return bindings::clusterable_object_index_lists.data[index];
#else
    // Sixteen ids per vec4, four per component, the lowest byte first.
    let word = bindings::clusterable_object_index_lists.data[index >> 4u][(index >> 2u) & 3u];
    return (word >> (8u * (index & 3u))) & 0xFFu;
#endif
}

// `input_color` with the cluster debug colouring of the debug definition set, if any, blended over
// it with weight 0.1.
fn cluster_debug_visualization(
    input_color: vec4<f32>,
    view_z: f32,
    is_orthographic: bool,
    clusterable_object_index_ranges: ClusterableObjectIndexRanges,
    cluster_index: u32,
) -> vec4<f32> {
    var output_color = input_color;
    let overlay_alpha = 0.1;
#ifdef CLUSTERED_FORWARD_DEBUG_Z_SLICES
    // Odd slices are shifted by half the slice count so that neighbours differ in hue.
    var z_slice = view_z_to_z_slice(view_z, is_orthographic);
    if (z_slice & 1u) == 1u {
        z_slice = z_slice + bindings::lights.cluster_dimensions.z / 2u;
    }
    let hue = f32(z_slice) / f32(bindings::lights.cluster_dimensions.z + 1u) * PI_2;
    let slice_color = hsv_to_rgb(vec3<f32>(hue, 1.0, 0.5));
    output_color = vec4<f32>(mix(output_color.rgb, slice_color, overlay_alpha), output_color.a);
#endif
#ifdef CLUSTERED_FORWARD_DEBUG_CLUSTER_COMPLEXITY
    // Red for crowded clusters, green for empty ones.
    let object_count = clusterable_object_index_ranges.first_reflection_probe_index_offset
        - clusterable_object_index_ranges.first_point_light_index_offset;
    let crowding = smoothstep(0.0, 64.0, f32(object_count));
    output_color.r = mix(output_color.r, crowding, overlay_alpha);
    output_color.g = mix(output_color.g, 1.0 - crowding, overlay_alpha);
#endif
#ifdef CLUSTERED_FORWARD_DEBUG_CLUSTER_COHERENCY
    // A random hue per cluster shows where neighbouring fragments fall into different clusters.
    var rng = cluster_index;
    let cluster_color = hsv_to_rgb(vec3<f32>(rand_f(&rng) * PI_2, 1.0, 0.5));
    output_color = vec4<f32>(mix(output_color.rgb, cluster_color, overlay_alpha), output_color.a);
#endif
    return output_color;
}
