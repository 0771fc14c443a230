#define_import_path game::toon
// defs: TOON_BANDS=4

#import kelvra_pbr::lighting

// Banded diffuse light in place of the smooth term.
override fn kelvra_pbr::lighting::diffuse(roughness: f32, NdotL: f32) -> f32 {
    let smooth_light = kelvra_pbr::lighting::diffuse(roughness, NdotL);
    return floor(smooth_light * #{TOON_BANDS}.0) / #{TOON_BANDS}.0;
}
