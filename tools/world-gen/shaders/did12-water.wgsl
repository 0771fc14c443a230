// The bayou's water: the forward fragment stage of the water planes' material (the standard
// material extended with the phase and the height-and-validity grid). The planes lie flat at
// y = -0.24; each fragment looks up the ground height below it in the grid, colours the water
// from clear brown-green over the shallows to near black over the channels, and ripples the
// surface with the time in phase.x. Cells without a valid height get the colour of deep water.

struct WaterInput {
    @builtin(position) position: vec4<f32>,
    @location(0) world_position: vec4<f32>,
    @location(1) world_normal: vec3<f32>,
};

// x: seconds since start-up; y, z, w: 0.
@group(#{MATERIAL_BIND_GROUP}) @binding(100) var<uniform> phase: vec4<f32>;
// One texel per grid cell (column, row): red = ground height in metres, green = 1.0 where valid.
@group(#{MATERIAL_BIND_GROUP}) @binding(101) var height_validity: texture_2d<f32>;

const GRID_COLUMNS: i32 = 1537;
const GRID_ROWS: i32 = 1025;
const GRID_ORIGIN: vec2<f32> = vec2<f32>(-768.0, -1536.0);
const GRID_SPACING: f32 = 2.0;
const WATER_LEVEL: f32 = -0.24;

// Towards the sun of the world's directional light.
const SUN: vec3<f32> = vec3<f32>(-0.5646, 0.5921, 0.575);
const SHALLOW_COLOUR: vec3<f32> = vec3<f32>(0.055, 0.068, 0.038);
const DEEP_COLOUR: vec3<f32> = vec3<f32>(0.0019, 0.0056, 0.0047);
const SKY_COLOUR: vec3<f32> = vec3<f32>(0.32, 0.36, 0.34);

fn grid_texel(cell: vec2<i32>) -> vec2<f32> {
    let clamped = clamp(cell, vec2<i32>(0, 0), vec2<i32>(GRID_COLUMNS - 1, GRID_ROWS - 1));
    return textureLoad(height_validity, clamped, 0).xy;
}

// Height and validity at a world point, blended between the four cells around it; a point near an
// invalid cell counts as partly invalid.
fn ground_at(world_xz: vec2<f32>) -> vec2<f32> {
    let grid = (world_xz - GRID_ORIGIN) / GRID_SPACING;
    let base = floor(grid);
    let t = grid - base;
    let cell = vec2<i32>(base);
    let a = grid_texel(cell);
    let b = grid_texel(cell + vec2<i32>(1, 0));
    let c = grid_texel(cell + vec2<i32>(0, 1));
    let d = grid_texel(cell + vec2<i32>(1, 1));
    return mix(mix(a, b, t.x), mix(c, d, t.x), t.y);
}

// Slope of one travelling wave of the ripple field.
fn wave_slope(xz: vec2<f32>, direction: vec2<f32>, speed: f32, amplitude: f32, seconds: f32) -> vec2<f32> {
    return direction * (amplitude * cos(dot(xz, direction) + seconds * speed));
}

fn ripple_normal(xz: vec2<f32>, seconds: f32) -> vec3<f32> {
    var slope = wave_slope(xz, vec2<f32>(0.21, 0.13), 1.3, 0.05, seconds);
    slope += wave_slope(xz, vec2<f32>(-0.17, 0.29), 0.9, 0.04, seconds);
    slope += wave_slope(xz, vec2<f32>(0.61, -0.47), 2.3, 0.015, seconds);
    return normalize(vec3<f32>(-slope.x, 1.0, -slope.y));
}

@fragment
fn fragment(in: WaterInput) -> @location(0) vec4<f32> {
    let xz = in.world_position.xz;
    let ground = ground_at(xz);
    let depth = max(WATER_LEVEL - ground.x, 0.0);
    // Light fades into the murk within a metre or two.
    let murk = 1.0 - exp(-0.9 * depth);
    let surveyed = clamp(ground.y, 0.0, 1.0);
    let body = mix(DEEP_COLOUR, mix(SHALLOW_COLOUR, DEEP_COLOUR, murk), surveyed);

    let normal = ripple_normal(xz, phase.x);
    let sun = normalize(SUN);
    let diffuse = 0.4 + 0.6 * max(dot(normal, sun), 0.0);
    // Seen from above: the sky's reflection grows where the ripples tilt the surface, and a glint
    // of the sun sits on the crests.
    let tilt = 1.0 - normal.y;
    let reflection = SKY_COLOUR * (0.04 + 2.5 * tilt);
    let halfway = normalize(sun + vec3<f32>(0.0, 1.0, 0.0));
    let glint = pow(max(dot(normal, halfway), 0.0), 96.0) * 0.6;
    return vec4<f32>(body * diffuse + reflection * 0.25 + vec3<f32>(glint), 1.0);
}
