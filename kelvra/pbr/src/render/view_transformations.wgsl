#define_import_path kelvra_pbr::view_transformations

#import kelvra_pbr::mesh_view_bindings as view_bindings
#import kelvra_pbr::prepass_bindings

// Conversions between the coordinate spaces of the bound view, and of its previous frame:
//
// World space: +y is up.
// View space: -z is forward (from the camera into the scene), +x is right, +y is up.
// NDC: (-1, -1) is the bottom-left and (1, 1) the top-right corner; z is depth, 1 at the near plane
// and 0 at infinity (perspective) or at the far plane (orthographic).
// Clip space: NDC before the division by w.
// UV: (0, 0) is the top-left and (1, 1) the bottom-right corner.
// Fragment coordinates: physical pixels of the render target, with the viewport's origin.

// ---- World space <- view space, clip space and NDC -----------------------------------------------

fn position_view_to_world(view_pos: vec3<f32>) -> vec3<f32> {
    let world_pos = view_bindings::view.world_from_view * vec4<f32>(view_pos, 1.0);
    return world_pos.xyz;
}

fn position_clip_to_world(clip_pos: vec4<f32>) -> vec3<f32> {
    let world_pos = view_bindings::view.world_from_clip * clip_pos;
    return world_pos.xyz;
}

fn position_ndc_to_world(ndc_pos: vec3<f32>) -> vec3<f32> {
    let world_pos = view_bindings::view.world_from_clip * vec4<f32>(ndc_pos, 1.0);
    return world_pos.xyz / world_pos.w;
}

fn direction_view_to_world(view_dir: vec3<f32>) -> vec3<f32> {
    let world_dir = view_bindings::view.world_from_view * vec4<f32>(view_dir, 0.0);
    return world_dir.xyz;
}

fn direction_clip_to_world(clip_dir: vec4<f32>) -> vec3<f32> {
    let world_dir = view_bindings::view.world_from_clip * clip_dir;
    return world_dir.xyz;
}

// ---- View space <- world space, clip space and NDC -----------------------------------------------

fn position_world_to_view(world_pos: vec3<f32>) -> vec3<f32> {
    let view_pos = view_bindings::view.view_from_world * vec4<f32>(world_pos, 1.0);
    return view_pos.xyz;
}

fn position_clip_to_view(clip_pos: vec4<f32>) -> vec3<f32> {
    let view_pos = view_bindings::view.view_from_clip * clip_pos;
    return view_pos.xyz;
}

fn position_ndc_to_view(ndc_pos: vec3<f32>) -> vec3<f32> {
    let view_pos = view_bindings::view.view_from_clip * vec4<f32>(ndc_pos, 1.0);
    return view_pos.xyz / view_pos.w;
}

fn direction_world_to_view(world_dir: vec3<f32>) -> vec3<f32> {
    let view_dir = view_bindings::view.view_from_world * vec4<f32>(world_dir, 0.0);
    return view_dir.xyz;
}

fn direction_clip_to_view(clip_dir: vec4<f32>) -> vec3<f32> {
    let view_dir = view_bindings::view.view_from_clip * clip_dir;
    return view_dir.xyz;
}

// ---- The previous frame's view space and NDC <- world space --------------------------------------

fn position_world_to_prev_view(world_pos: vec3<f32>) -> vec3<f32> {
    let view_pos = prepass_bindings::previous_view_uniforms.view_from_world * vec4<f32>(world_pos, 1.0);
    return view_pos.xyz;
}

fn position_world_to_prev_ndc(world_pos: vec3<f32>) -> vec3<f32> {
    let ndc_pos = prepass_bindings::previous_view_uniforms.clip_from_world * vec4<f32>(world_pos, 1.0);
    return ndc_pos.xyz / ndc_pos.w;
}

// ---- Clip space <- world space and view space ----------------------------------------------------

fn position_world_to_clip(world_pos: vec3<f32>) -> vec4<f32> {
    return view_bindings::view.clip_from_world * vec4<f32>(world_pos, 1.0);
}

fn position_view_to_clip(view_pos: vec3<f32>) -> vec4<f32> {
    return view_bindings::view.clip_from_view * vec4<f32>(view_pos, 1.0);
}

fn direction_world_to_clip(world_dir: vec3<f32>) -> vec4<f32> {
    return view_bindings::view.clip_from_world * vec4<f32>(world_dir, 0.0);
}

fn direction_view_to_clip(view_dir: vec3<f32>) -> vec4<f32> {
    return view_bindings::view.clip_from_view * vec4<f32>(view_dir, 0.0);
}

// ---- NDC <- world space and view space -----------------------------------------------------------

fn position_world_to_ndc(world_pos: vec3<f32>) -> vec3<f32> {
    let ndc_pos = view_bindings::view.clip_from_world * vec4<f32>(world_pos, 1.0);
    return ndc_pos.xyz / ndc_pos.w;
}

fn position_view_to_ndc(view_pos: vec3<f32>) -> vec3<f32> {
    let ndc_pos = view_bindings::view.clip_from_view * vec4<f32>(view_pos, 1.0);
    return ndc_pos.xyz / ndc_pos.w;
}

// ---- Depth ---------------------------------------------------------------------------------------
// VIEW_PROJECTION_PERSPECTIVE or VIEW_PROJECTION_ORTHOGRAPHIC, when every view the shader draws has
// that kind of projection, takes the short form; without either any projection is inverted in full.

// The near plane of a perspective projection.
fn perspective_camera_near() -> f32 {
    return view_bindings::view.clip_from_view[3][2];
}

// The view-space z (negative in front) of an NDC depth.
fn depth_ndc_to_view_z(ndc_depth: f32) -> f32 {
#ifdef VIEW_PROJECTION_PERSPECTIVE
    return -perspective_camera_near() / ndc_depth;
#else ifdef VIEW_PROJECTION_ORTHOGRAPHIC
    return -(view_bindings::view.clip_from_view[3][2] - ndc_depth) / view_bindings::view.clip_from_view[2][2];
#else
    let view_pos = view_bindings::view.view_from_clip * vec4<f32>(0.0, 0.0, ndc_depth, 1.0);
    return view_pos.z / view_pos.w;
#endif
}

// The NDC depth of a view-space z (negative in front).
fn view_z_to_depth_ndc(view_z: f32) -> f32 {
#ifdef VIEW_PROJECTION_PERSPECTIVE
    return -perspective_camera_near() / view_z;
#else ifdef VIEW_PROJECTION_ORTHOGRAPHIC
    return view_bindings::view.clip_from_view[3][2] + view_z * view_bindings::view.clip_from_view[2][2];
#else
    let ndc_pos = view_bindings::view.clip_from_view * vec4<f32>(0.0, 0.0, view_z, 1.0);
    return ndc_pos.z / ndc_pos.w;
#endif
}

// The NDC depth of a view-space z of the previous frame; a perspective view keeps its near plane.
fn prev_view_z_to_depth_ndc(view_z: f32) -> f32 {
#ifdef VIEW_PROJECTION_PERSPECTIVE
    return -perspective_camera_near() / view_z;
#else ifdef VIEW_PROJECTION_ORTHOGRAPHIC
    return prepass_bindings::previous_view_uniforms.clip_from_view[3][2] +
        view_z * prepass_bindings::previous_view_uniforms.clip_from_view[2][2];
#else
    let ndc_pos = prepass_bindings::previous_view_uniforms.clip_from_view * vec4<f32>(0.0, 0.0, view_z, 1.0);
    return ndc_pos.z / ndc_pos.w;
#endif
}

// ---- UV space and fragment coordinates -----------------------------------------------------------

fn ndc_to_uv(ndc: vec2<f32>) -> vec2<f32> {
    return ndc * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5);
}

fn uv_to_ndc(uv: vec2<f32>) -> vec2<f32> {
    return uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0);
}

// The UV of a fragment's xy inside the view's viewport.
fn frag_coord_to_uv(frag_coord: vec2<f32>) -> vec2<f32> {
    let viewport = view_bindings::view.viewport;
    return (frag_coord - viewport.xy) / viewport.zw;
}

// The NDC of a fragment inside the view's viewport, its depth kept.
fn frag_coord_to_ndc(frag_coord: vec4<f32>) -> vec3<f32> {
    return vec3<f32>(uv_to_ndc(frag_coord_to_uv(frag_coord.xy)), frag_coord.z);
}

// A position from 0 to the viewport's size: the viewport's origin is not added.
fn ndc_to_frag_coord(ndc: vec2<f32>) -> vec2<f32> {
    return ndc_to_uv(ndc) * view_bindings::view.viewport.zw;
}
