#define_import_path kelvra_pbr::prepass_bindings

// The previous frame's view matrices, bound in the prepass view group beside the view uniforms
// (binding 0), the globals (1) and the visibility ranges (14). The record is the previous-view
// data the renderer writes for every 3D and shadow view, one per dynamic offset.
struct PreviousViewUniforms {
    view_from_world: mat4x4<f32>,
    clip_from_world: mat4x4<f32>,
    clip_from_view: mat4x4<f32>,
    world_from_clip: mat4x4<f32>,
    view_from_clip: mat4x4<f32>,
}

@group(0) @binding(2) var<uniform> previous_view_uniforms: PreviousViewUniforms;
