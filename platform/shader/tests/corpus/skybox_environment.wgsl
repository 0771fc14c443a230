// The skybox and image-based lighting lookups: a cube map drawn behind the scene, a cube array of
// prefiltered environment probes chosen per fragment, explicit gradients for the seam-free lookup, and
// a 3D colour grading table.

struct SkyUniforms {
    clip_from_view_rotation_inverse: mat4x4<f32>,
    brightness: f32,
    probe: i32,
    max_mip: f32,
    lut_scale: f32,
}

@group(0) @binding(0) var<uniform> sky: SkyUniforms;
@group(0) @binding(1) var skybox: texture_cube<f32>;
@group(0) @binding(2) var probes: texture_cube_array<f32>;
@group(0) @binding(3) var grading_lut: texture_3d<f32>;
@group(0) @binding(4) var trilinear: sampler;

struct SkyOut {
    @builtin(position) position: vec4<f32>,
    @location(0) direction: vec3<f32>,
}

@vertex
fn vs_sky(@builtin(vertex_index) vertex_index: u32) -> SkyOut {
    // One triangle that covers the screen, at the far plane.
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    let ndc = corners[vertex_index];
    let world = sky.clip_from_view_rotation_inverse * vec4<f32>(ndc, 1.0, 1.0);
    return SkyOut(vec4<f32>(ndc, 0.0, 1.0), world.xyz / world.w);
}

fn grade(color: vec3<f32>) -> vec3<f32> {
    let size = f32(textureDimensions(grading_lut).x);
    let uvw = (saturate(color) * (size - 1.0) + 0.5) / size;
    return textureSampleLevel(grading_lut, trilinear, uvw * sky.lut_scale, 0.0).rgb;
}

@fragment
fn fs_sky(in: SkyOut) -> @location(0) vec4<f32> {
    let dir = normalize(in.direction);
    let dx = dpdx(in.direction);
    let dy = dpdy(in.direction);
    let sky_color = textureSampleGrad(skybox, trilinear, dir, dx, dy).rgb;
    let probe_color = textureSample(probes, trilinear, dir, sky.probe).rgb;
    let blurred = textureSampleBias(skybox, trilinear, dir, 2.0).rgb;
    let mips = f32(textureNumLevels(probes));
    let rough = textureSampleLevel(probes, trilinear, dir, sky.probe, min(mips - 1.0, sky.max_mip)).rgb;
    let color = mix(sky_color, probe_color + rough * 0.5, 0.25) + blurred * 0.1;
    return vec4<f32>(grade(color * sky.brightness), 1.0);
}
