#define_import_path kelvra_pbr::atmosphere::morvane_functions

// The transmittance table's parameterisation and the distances from a point inside the atmosphere
// to its two spheres, for a ray from radius `r` whose zenith cosine is `mu`.

#import kelvra_pbr::atmosphere::bindings::atmosphere

// (r, mu) to the table's uv: u from straight up (0) to grazing the horizon (1), v from the ground
// (0) to the top (1). Nothing is clamped: rays below the horizon give u > 1 and read the edge.
fn transmittance_lut_r_mu_to_uv(r: f32, mu: f32) -> vec2<f32> {
    let bottom = atmosphere.bottom_radius;
    let top = atmosphere.top_radius;
    // Length of a horizontal ray from the ground to the top boundary.
    let h = sqrt(top * top - bottom * bottom);
    // Distance to the horizon.
    let rho = sqrt(max(r * r - bottom * bottom, 0.0));
    let d = distance_to_top_atmosphere_boundary(r, mu);
    let d_min = top - r;
    let d_max = rho + h;
    return vec2<f32>((d - d_min) / (d_max - d_min), rho / h);
}

// The inverse of `transmittance_lut_r_mu_to_uv`: (r, mu), mu clamped to [-1, 1].
fn transmittance_lut_uv_to_r_mu(uv: vec2<f32>) -> vec2<f32> {
    let bottom = atmosphere.bottom_radius;
    let top = atmosphere.top_radius;
    let h = sqrt(top * top - bottom * bottom);
    let rho = h * uv.y;
    let r = sqrt(rho * rho + bottom * bottom);
    let d_min = top - r;
    let d_max = rho + h;
    let d = d_min + uv.x * (d_max - d_min);
    var mu = 1.0;
    if d != 0.0 {
        mu = (h * h - rho * rho - d * d) / (2.0 * r * d);
    }
    return vec2<f32>(r, clamp(mu, -1.0, 1.0));
}

// Distance to the top sphere; `r` at most the top radius.
fn distance_to_top_atmosphere_boundary(r: f32, mu: f32) -> f32 {
    let top = atmosphere.top_radius;
    let discriminant = r * r * (mu * mu - 1.0) + top * top;
    return max(-r * mu + sqrt(max(discriminant, 0.0)), 0.0);
}

// Distance to the ground sphere, 0 for a ray that misses it.
fn distance_to_bottom_atmosphere_boundary(r: f32, mu: f32) -> f32 {
    let bottom = atmosphere.bottom_radius;
    let discriminant = r * r * (mu * mu - 1.0) + bottom * bottom;
    return max(-r * mu - sqrt(max(discriminant, 0.0)), 0.0);
}

// Whether the ray meets the ground; a horizontal ray never does.
fn ray_intersects_ground(r: f32, mu: f32) -> bool {
    let bottom = atmosphere.bottom_radius;
    return mu < 0.0 && r * r * (mu * mu - 1.0) + bottom * bottom >= 0.0;
}
