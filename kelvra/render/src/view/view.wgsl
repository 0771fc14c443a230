#define_import_path kelvra_render::view

// A view's colour grading. In every vec3 member x belongs to the shadows, y to the midtones and z
// to the highlights section.
struct ColorGrading {
    // White balance: a colour (as a column vector) is multiplied by it.
    balance: mat3x3<f32>,
    saturation: vec3<f32>,
    contrast: vec3<f32>,
    gamma: vec3<f32>,
    gain: vec3<f32>,
    lift: vec3<f32>,
    // Lower and upper luminance bound of the midtones.
    midtone_range: vec2<f32>,
    // In stops.
    exposure: f32,
    hue: f32,
    post_saturation: f32,
}

// One view's uniform: one element of the view uniform buffer, bound with the view's dynamic offset.
struct View {
    // The view-projection drawn with (temporal jitter applied).
    clip_from_world: mat4x4<f32>,
    // The view-projection without temporal jitter.
    unjittered_clip_from_world: mat4x4<f32>,
    world_from_clip: mat4x4<f32>,
    world_from_view: mat4x4<f32>,
    view_from_world: mat4x4<f32>,
    // The projection, with temporal jitter applied.
    //
    // Typically a column-major right-handed projection matrix, one of:
    //
    // Perspective (infinite reverse z), with f = 1 / tan(vertical field of view / 2):
    //   f / aspect  0  0   0
    //   0           f  0   0
    //   0           0  0   near
    //   0           0  -1  0
    //
    // Orthographic, with w = right - left, h = top - bottom, d = far - near,
    // cw = -right - left, ch = -top - bottom:
    //   2 / w  0      0      cw / w
    //   0      2 / h  0      ch / h
    //   0      0      1 / d  far / d
    //   0      0      0      1
    //
    // `clip_from_view[3][3] == 1.0` is the way to tell an orthographic projection; the near plane of
    // a perspective projection is `clip_from_view[3][2]`. Custom projections are allowed.
    clip_from_view: mat4x4<f32>,
    view_from_clip: mat4x4<f32>,
    world_position: vec3<f32>,
    exposure: f32,
    // x, y of the origin, width, height, in physical pixels of the render target.
    viewport: vec4<f32>,
    // The viewport of the main pass: the viewport's origin with the main pass's size.
    main_pass_viewport: vec4<f32>,
    // Six world-space half spaces, xyz the normal and w the distance, in the order left, right,
    // bottom, top, near, far. The normals point into the frustum: p is inside a half space when
    // dot(normal, p) + distance > 0.
    frustum: array<vec4<f32>, 6>,
    color_grading: ColorGrading,
    mip_bias: f32,
    frame_count: u32,
}

// Coordinate spaces:
//
// World space: +y is up.
//
// View space: -z is forward (from the camera into the scene), +x is right, +y is up;
// (0, 0, -1) is one unit in front of the camera.
//
// Normalized device coordinates (NDC): (-1, -1) is the bottom-left corner and (1, 1) the top-right
// corner; z is depth, 1.0 at the near plane and 0.0 at infinity for perspective projections or at
// the far plane for orthographic ones.
//
// Clip space: NDC before the division by w.
//
// UV space: (0, 0) is the top-left and (1, 1) the bottom-right corner.

// World space <- view space, clip space and NDC.

fn position_view_to_world(view_pos: vec3<f32>, world_from_view: mat4x4<f32>) -> vec3<f32> {
    let world_pos = world_from_view * vec4<f32>(view_pos, 1.0);
    return world_pos.xyz;
}

fn position_clip_to_world(clip_pos: vec4<f32>, world_from_clip: mat4x4<f32>) -> vec3<f32> {
    let world_pos = world_from_clip * clip_pos;
    return world_pos.xyz;
}

fn position_ndc_to_world(ndc_pos: vec3<f32>, world_from_clip: mat4x4<f32>) -> vec3<f32> {
    let world_pos = world_from_clip * vec4<f32>(ndc_pos, 1.0);
    return world_pos.xyz / world_pos.w;
}

fn direction_view_to_world(view_dir: vec3<f32>, world_from_view: mat4x4<f32>) -> vec3<f32> {
    let world_dir = world_from_view * vec4<f32>(view_dir, 0.0);
    return world_dir.xyz;
}

fn direction_clip_to_world(clip_dir: vec4<f32>, world_from_clip: mat4x4<f32>) -> vec3<f32> {
    let world_dir = world_from_clip * clip_dir;
    return world_dir.xyz;
}

// View space <- world space, clip space and NDC.

fn position_world_to_view(world_pos: vec3<f32>, view_from_world: mat4x4<f32>) -> vec3<f32> {
    let view_pos = view_from_world * vec4<f32>(world_pos, 1.0);
    return view_pos.xyz;
}

fn position_clip_to_view(clip_pos: vec4<f32>, view_from_clip: mat4x4<f32>) -> vec3<f32> {
    let view_pos = view_from_clip * clip_pos;
    return view_pos.xyz;
}

fn position_ndc_to_view(ndc_pos: vec3<f32>, view_from_clip: mat4x4<f32>) -> vec3<f32> {
    let view_pos = view_from_clip * vec4<f32>(ndc_pos, 1.0);
    return view_pos.xyz / view_pos.w;
}

fn direction_world_to_view(world_dir: vec3<f32>, view_from_world: mat4x4<f32>) -> vec3<f32> {
    let view_dir = view_from_world * vec4<f32>(world_dir, 0.0);
    return view_dir.xyz;
}

fn direction_clip_to_view(clip_dir: vec4<f32>, view_from_clip: mat4x4<f32>) -> vec3<f32> {
    let view_dir = view_from_clip * clip_dir;
    return view_dir.xyz;
}

// Clip space <- world space and view space.

fn position_world_to_clip(world_pos: vec3<f32>, clip_from_world: mat4x4<f32>) -> vec4<f32> {
    return clip_from_world * vec4<f32>(world_pos, 1.0);
}

fn position_view_to_clip(view_pos: vec3<f32>, clip_from_view: mat4x4<f32>) -> vec4<f32> {
    return clip_from_view * vec4<f32>(view_pos, 1.0);
}

fn direction_world_to_clip(world_dir: vec3<f32>, clip_from_world: mat4x4<f32>) -> vec4<f32> {
    return clip_from_world * vec4<f32>(world_dir, 0.0);
}

fn direction_view_to_clip(view_dir: vec3<f32>, clip_from_view: mat4x4<f32>) -> vec4<f32> {
    return clip_from_view * vec4<f32>(view_dir, 0.0);
}

// NDC <- world space and view space.

fn position_world_to_ndc(world_pos: vec3<f32>, clip_from_world: mat4x4<f32>) -> vec3<f32> {
    let ndc_pos = clip_from_world * vec4<f32>(world_pos, 1.0);
    return ndc_pos.xyz / ndc_pos.w;
}

fn position_view_to_ndc(view_pos: vec3<f32>, clip_from_view: mat4x4<f32>) -> vec3<f32> {
    let ndc_pos = clip_from_view * vec4<f32>(view_pos, 1.0);
    return ndc_pos.xyz / ndc_pos.w;
}

// Depth. Define VIEW_PROJECTION_PERSPECTIVE or VIEW_PROJECTION_ORTHOGRAPHIC when every view the
// shader draws has that kind of projection; without either, any projection is inverted in full.

// The near plane of a perspective projection.
fn perspective_camera_near(clip_from_view: mat4x4<f32>) -> f32 {
    return clip_from_view[3][2];
}

// The view-space z (negative in front) of an NDC depth.
fn depth_ndc_to_view_z(ndc_depth: f32, clip_from_view: mat4x4<f32>, view_from_clip: mat4x4<f32>) -> f32 {
#ifdef VIEW_PROJECTION_PERSPECTIVE
    return -perspective_camera_near(clip_from_view) / ndc_depth;
#else ifdef VIEW_PROJECTION_ORTHOGRAPHIC
    return -(clip_from_view[3][2] - ndc_depth) / clip_from_view[2][2];
#else
    let view_pos = view_from_clip * vec4<f32>(0.0, 0.0, ndc_depth, 1.0);
    return view_pos.z / view_pos.w;
#endif
}

// The NDC depth of a view-space z (negative in front).
fn view_z_to_depth_ndc(view_z: f32, clip_from_view: mat4x4<f32>) -> f32 {
#ifdef VIEW_PROJECTION_PERSPECTIVE
    return -perspective_camera_near(clip_from_view) / view_z;
#else ifdef VIEW_PROJECTION_ORTHOGRAPHIC
    return clip_from_view[3][2] + view_z * clip_from_view[2][2];
#else
    let ndc_pos = clip_from_view * vec4<f32>(0.0, 0.0, view_z, 1.0);
    return ndc_pos.z / ndc_pos.w;
#endif
}

// UV space and fragment coordinates.

fn ndc_to_uv(ndc: vec2<f32>) -> vec2<f32> {
    return ndc * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5);
}

fn uv_to_ndc(uv: vec2<f32>) -> vec2<f32> {
    return uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0);
}

// The UV of a fragment's xy inside `viewport`.
fn frag_coord_to_uv(frag_coord: vec2<f32>, viewport: vec4<f32>) -> vec2<f32> {
    return (frag_coord - viewport.xy) / viewport.zw;
}

// The NDC of a fragment inside `viewport`, its z kept.
fn frag_coord_to_ndc(frag_coord: vec4<f32>, viewport: vec4<f32>) -> vec3<f32> {
    return vec3<f32>(uv_to_ndc(frag_coord_to_uv(frag_coord.xy, viewport)), frag_coord.z);
}

// A position from 0 to the viewport's size, without the viewport's origin.
fn ndc_to_frag_coord(ndc: vec2<f32>, viewport: vec4<f32>) -> vec2<f32> {
    return ndc_to_uv(ndc) * viewport.zw;
}
