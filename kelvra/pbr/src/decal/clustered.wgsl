#define_import_path kelvra_pbr::decal::clustered

// Clustered decals: boxes spanning -0.5 to 0.5 on every axis of their own space whose images are
// projected, through the box's x-y face, onto the surfaces inside them. A cluster's index list
// names its decals after its lights and light probes; the iterator walks that part of the list.
//
// The decal bindings exist only under CLUSTERED_DECALS_ARE_USABLE, and so do the iterator and the
// blending in `apply_decal_base_color`; without it `apply_decal_base_color` returns the colour it
// is given. Every position is in world space.

#import kelvra_pbr::clustered_forward
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges
#import kelvra_pbr::mesh_view_bindings

// Walks the decals of one cluster that cover one position. `texture_index`, `uv` and `tag` describe
// the decal found last (`texture_index` is -1 before the first); the other three fields are the
// walk's own state.
struct ClusteredDecalIterator {
    texture_index: i32,
    uv: vec2<f32>,
    tag: u32,
    decal_index_offset: i32,
    end_offset: i32,
    world_position: vec3<f32>,
}

#ifdef CLUSTERED_DECALS_ARE_USABLE
// An iterator over the decals of the cluster whose ranges are `clusterable_object_index_ranges`.
// It starts one before the cluster's first decal, as every step advances first.
fn clustered_decal_iterator_new(
    world_position: vec3<f32>,
    clusterable_object_index_ranges: ptr<function, ClusterableObjectIndexRanges>,
) -> ClusteredDecalIterator {
    return ClusteredDecalIterator(
        -1,
        vec2<f32>(0.0, 0.0),
        0u,
        i32((*clusterable_object_index_ranges).first_decal_offset) - 1,
        i32((*clusterable_object_index_ranges).last_clusterable_object_index_offset),
        world_position,
    );
}

// Moves to the next decal of the cluster whose box holds the position, bounds included, and
// answers whether there was one. Once it has answered false it answers false at once.
fn clustered_decal_iterator_next(iterator: ptr<function, ClusteredDecalIterator>) -> bool {
    if (*iterator).decal_index_offset == (*iterator).end_offset {
        return false;
    }
    (*iterator).decal_index_offset += 1;
    while (*iterator).decal_index_offset < (*iterator).end_offset {
        let decal_index = i32(clustered_forward::get_clusterable_object_id(u32((*iterator).decal_index_offset)));
        let decal = mesh_view_bindings::clustered_decals.decals[decal_index];
        let local_position = (decal.local_from_world * vec4<f32>((*iterator).world_position, 1.0)).xyz;
        if all(local_position >= vec3<f32>(-0.5)) && all(local_position <= vec3<f32>(0.5)) {
            (*iterator).texture_index = decal.image_index;
            // The box's top edge (local y = 0.5) is the image's first row.
            (*iterator).uv = vec2<f32>(local_position.x + 0.5, 0.5 - local_position.y);
            (*iterator).tag = decal.tag;
            return true;
        }
        (*iterator).decal_index_offset += 1;
    }
    return false;
}
#endif

// The view-space z of `world_position`: the third row of the view's view-from-world matrix applied
// to (world_position, 1).
fn get_view_z(world_position: vec3<f32>) -> f32 {
    let view_from_world = mesh_view_bindings::view.view_from_world;
    let z_row = vec4<f32>(view_from_world[0].z, view_from_world[1].z, view_from_world[2].z, view_from_world[3].z);
    return dot(z_row, vec4<f32>(world_position, 1.0));
}

// Whether the view's projection is orthographic: only then is the w of its fourth column 1.
fn view_is_orthographic() -> bool {
    return mesh_view_bindings::view.clip_from_view[3].w == 1.0;
}

// `initial_base_color` with every decal covering the fragment blended over it in the cluster's
// order: the rgb mixed toward the decal's by the decal's alpha, the alphas summed without a clamp.
// The box's depth only decides coverage. Without CLUSTERED_DECALS_ARE_USABLE, the colour as given.
fn apply_decal_base_color(
    world_position: vec3<f32>,
    frag_coord: vec2<f32>,
    initial_base_color: vec4<f32>,
) -> vec4<f32> {
    var base_color = initial_base_color;
#ifdef CLUSTERED_DECALS_ARE_USABLE
    let cluster_index = clustered_forward::fragment_cluster_index(
        frag_coord, get_view_z(world_position), view_is_orthographic());
    var clusterable_object_index_ranges = clustered_forward::unpack_clusterable_object_index_ranges(cluster_index);
    var iterator = clustered_decal_iterator_new(world_position, &clusterable_object_index_ranges);
    while clustered_decal_iterator_next(&iterator) {
        let decal_color = textureSampleLevel(
            mesh_view_bindings::clustered_decal_textures[iterator.texture_index],
            mesh_view_bindings::clustered_decal_sampler,
            iterator.uv,
            0.0,
        );
        base_color = vec4<f32>(mix(base_color.rgb, decal_color.rgb, decal_color.a), base_color.a + decal_color.a);
    }
#endif
    return base_color;
}
