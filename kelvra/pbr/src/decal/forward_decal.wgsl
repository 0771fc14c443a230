#define_import_path kelvra_pbr::decal::forward

// Forward decals: moves a decal fragment onto the surface the depth prepass recorded behind it and
// fades it with the distance to that surface. Needs DEPTH_PREPASS (for `prepass_depth`).

#import kelvra_pbr::forward_io::VertexOutput
#import kelvra_pbr::mesh_functions::get_world_from_local
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::pbr_functions::calculate_tbn_mikktspace
#import kelvra_pbr::prepass_utils::prepass_depth
#import kelvra_pbr::view_transformations::depth_ndc_to_view_z
#import kelvra_render::maths::project_onto

@group(#{MATERIAL_BIND_GROUP}) @binding(200)
var<uniform> inv_depth_fade_factor: f32;

struct ForwardDecalInformation {
    world_position: vec4<f32>,
    uv: vec2<f32>,
    alpha: f32,
}

fn get_forward_decal_info(in: VertexOutput) -> ForwardDecalInformation {
    let V = normalize(view.world_position - in.world_position.xyz);

    // Distances in view space: how far the recorded surface lies behind the fragment, and that
    // distance measured along the decal's normal.
    let frag_depth = depth_ndc_to_view_z(in.position.z);
    let depth_pass_depth = depth_ndc_to_view_z(prepass_depth(in.position, 0u));
    let diff_depth = frag_depth - depth_pass_depth;
    let contact_on_decal = project_onto(V * diff_depth, in.world_normal);
    let normal_depth = length(contact_on_decal);

    var uv = vec2<f32>(0.0);
#ifdef VERTEX_UVS_A
    uv = in.uv;
#ifdef VERTEX_TANGENTS
    // The parallax step: along the view direction in tangent space, undoing the mesh's scale.
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    let world_from_local = get_world_from_local(in.instance_index);
#else
    let world_from_local = get_world_from_local(0u);
#endif
    let scale = (world_from_local * vec4<f32>(1.0, 1.0, 1.0, 0.0)).xyz;
    let scaled_tangent = vec4<f32>(in.world_tangent.xyz / scale, in.world_tangent.w);
    let TBN = calculate_tbn_mikktspace(in.world_normal, scaled_tangent);
    let Vt = vec3<f32>(dot(V, TBN[0]), dot(V, TBN[1]), dot(V, TBN[2]));
    let view_steepness = abs(Vt.z);
    let delta_uv = normal_depth * vec2<f32>(Vt.x, -Vt.y) / view_steepness;
    uv = uv + delta_uv;
#endif
#endif

    let world_position = vec4<f32>(in.world_position.xyz + V * abs(diff_depth), in.world_position.w);
    let alpha = saturate(1.0 - normal_depth * inv_depth_fade_factor);
    return ForwardDecalInformation(world_position, uv, alpha);
}
