:#import fz::chain2::c2
#import fz::light::{shade}
#import fz::types::surface_new
#import fz::fixed::fixed_width

override fn fz::light::diffuse(n: f32) -> f32 {
    return fz::light::diffuse(n) * 0.5;
}

@fragment
fn fs_main() -> @location(0) vec4<f32> {
#ifdef WIDE
    return shade(surface_new(), c2() + fixed_width());
#else
    return shade(surface_new(), c2());
#endif
}
