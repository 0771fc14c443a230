#define_import_path kelvra_pbr::fog

// Distance fog: each function takes the view's fog record, the colour of a fragment, its distance
// from the view and the light the fog scatters toward the viewer, and returns the fogged colour
// with the fragment's own alpha.

#import kelvra_pbr::mesh_view_types::Fog

// The fog colour, brightened by the scattered directional light when the record asks for it.
fn scattering_adjusted_fog_color(fog_params: Fog, scattering: vec3<f32>) -> vec4<f32> {
    if fog_params.directional_light_color.a > 0.0 {
        return vec4<f32>(
            fog_params.base_color.rgb + scattering * fog_params.directional_light_color.rgb
                * fog_params.directional_light_color.a,
            fog_params.base_color.a,
        );
    }
    return fog_params.base_color;
}

// Fog rising linearly from `be.x` (start) to full at `be.y` (end). With start equal to end the fog
// steps from none to full at end, instead of dividing zero by zero there.
fn linear_fog(fog_params: Fog, input_color: vec4<f32>, distance: f32, scattering: vec3<f32>) -> vec4<f32> {
    var fog_color = scattering_adjusted_fog_color(fog_params, scattering);
    let start = fog_params.be.x;
    let end = fog_params.be.y;
    var amount = select(0.0, 1.0, distance >= end);
    if end != start {
        amount = 1.0 - clamp((end - distance) / (end - start), 0.0, 1.0);
    }
    fog_color.a *= amount;
    return vec4<f32>(mix(input_color.rgb, fog_color.rgb, fog_color.a), input_color.a);
}

// Fog of density `be.x`: the fragment keeps 1 / exp(distance * density) of its colour.
fn exponential_fog(fog_params: Fog, input_color: vec4<f32>, distance: f32, scattering: vec3<f32>) -> vec4<f32> {
    var fog_color = scattering_adjusted_fog_color(fog_params, scattering);
    let density = fog_params.be.x;
    fog_color.a *= 1.0 - 1.0 / exp(distance * density);
    return vec4<f32>(mix(input_color.rgb, fog_color.rgb, fog_color.a), input_color.a);
}

// Fog of density `be.x`: the fragment keeps 1 / exp((distance * density)^2) of its colour.
fn exponential_squared_fog(fog_params: Fog, input_color: vec4<f32>, distance: f32, scattering: vec3<f32>) -> vec4<f32> {
    var fog_color = scattering_adjusted_fog_color(fog_params, scattering);
    let distance_times_density = distance * fog_params.be.x;
    fog_color.a *= 1.0 - 1.0 / exp(distance_times_density * distance_times_density);
    return vec4<f32>(mix(input_color.rgb, fog_color.rgb, fog_color.a), input_color.a);
}

// Per-channel extinction `be` and in-scattering `bi`.
fn atmospheric_fog(fog_params: Fog, input_color: vec4<f32>, distance: f32, scattering: vec3<f32>) -> vec4<f32> {
    let fog_color = scattering_adjusted_fog_color(fog_params, scattering);
    let extinction_factor = 1.0 - 1.0 / exp(distance * fog_params.be);
    let inscattering_factor = 1.0 - 1.0 / exp(distance * fog_params.bi);
    return vec4<f32>(
        input_color.rgb * (1.0 - extinction_factor * fog_color.a)
            + fog_color.rgb * inscattering_factor * fog_color.a,
        input_color.a,
    );
}
