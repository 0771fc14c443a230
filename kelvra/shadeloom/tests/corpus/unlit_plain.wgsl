// variants: ; BLUE=true
#define SCALE 2
@group(3) @binding(auto) var<uniform> tint: vec4<f32>;

@fragment
fn main() -> @location(0) vec4<f32> {
#ifdef BLUE
    return vec4<f32>(0.0, 0.0, f32(#SCALE) * 0.5, 1.0) * tint;
#else
    return vec4<f32>(f32(#SCALE) * 0.5, 0.0, 0.0, 1.0) * tint;
#endif
}
