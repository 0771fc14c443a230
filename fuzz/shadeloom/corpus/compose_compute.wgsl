2#define STEPS 4
#import fz::bindings::surface
#import fz::both::both
override SIZE: u32 = 32;
@group(2) @binding(auto) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(SIZE)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    out[id.x] = both(surface.rough) * f32(#STEPS);
}
