// capabilities: FLOAT64
// A compensated sum of world positions in double precision for a large-world origin shift: the
// accumulation runs in f64 and only the final camera-relative offsets are narrowed to f32.

struct Origin {
    camera_high: vec3<f32>,
    pad0: f32,
    camera_low: vec3<f32>,
    pad1: f32,
}

@group(0) @binding(0) var<uniform> origin: Origin;
@group(0) @binding(1) var<storage, read> positions_high: array<vec4<f32>>;
@group(0) @binding(2) var<storage, read> positions_low: array<vec4<f32>>;
@group(0) @binding(3) var<storage, read_write> relative: array<vec4<f32>>;

fn widen(high: vec3<f32>, low: vec3<f32>) -> vec3<f64> {
    return vec3<f64>(high) + vec3<f64>(low);
}

// Two-sum: `sum` and `error` together hold a + b exactly.
fn two_sum(a: f64, b: f64, error: ptr<function, f64>) -> f64 {
    let sum = a + b;
    let bb = sum - a;
    *error = (a - (sum - bb)) + (b - bb);
    return sum;
}

@compute @workgroup_size(64)
fn rebase(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if i >= arrayLength(&relative) {
        return;
    }
    let camera = widen(origin.camera_high, origin.camera_low);
    let world = widen(positions_high[i].xyz, positions_low[i].xyz);
    var offset = world - camera;
    var compensation = f64(0.0);
    var err = f64();
    let total = two_sum(offset.x, offset.y, &err);
    compensation += err;
    let length_sq = dot(offset, offset);
    offset = offset / max(sqrt(length_sq), f64(1.0));
    relative[i] = vec4<f32>(vec3<f32>(offset), f32(total + compensation));
}
