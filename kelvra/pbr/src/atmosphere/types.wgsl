#define_import_path kelvra_pbr::atmosphere::types

// The uniform records of the atmosphere passes. Lengths are metres, coefficients per metre.

// The planet and its media: 96 bytes.
struct Atmosphere {
    // Radius of the ground sphere from the planet's centre.
    bottom_radius: f32,
    // Radius at which the atmosphere ends.
    top_radius: f32,
    // Lambertian reflectance of the ground.
    ground_albedo: vec3<f32>,
    // Inverse scale height of the Rayleigh medium: density exp(-scale * altitude).
    rayleigh_density_exp_scale: f32,
    rayleigh_scattering: vec3<f32>,
    // Inverse scale height of the Mie medium.
    mie_density_exp_scale: f32,
    mie_scattering: f32,
    mie_absorption: f32,
    // Henyey-Greenstein asymmetry g, in (-1, 1).
    mie_asymmetry: f32,
    // Centre altitude and full width of the ozone layer's tent profile.
    ozone_layer_altitude: f32,
    ozone_layer_width: f32,
    ozone_absorption: vec3<f32>,
}

// How finely the passes resolve the atmosphere: 80 bytes.
struct AtmosphereSettings {
    transmittance_lut_size: vec2<u32>,
    multiscattering_lut_size: vec2<u32>,
    sky_view_lut_size: vec2<u32>,
    // Width, height and slice count of the aerial-view volume.
    aerial_view_lut_size: vec3<u32>,
    transmittance_lut_samples: u32,
    // Carried but not read: the multiscattering pass integrates over its 64 threads' directions.
    multiscattering_lut_dirs: u32,
    multiscattering_lut_samples: u32,
    sky_view_lut_samples: u32,
    aerial_view_lut_samples: u32,
    aerial_view_lut_max_distance: f32,
    scene_units_to_m: f32,
    sky_max_samples: u32,
    // 1: the sky pass marches every pixel; anything else: it reads the lookup tables.
    rendering_method: u32,
}

// The view's atmosphere frame: 64 bytes. Only the rotation is used.
struct AtmosphereTransforms {
    world_from_atmosphere: mat4x4<f32>,
}
