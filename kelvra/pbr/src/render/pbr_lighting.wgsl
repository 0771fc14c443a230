#define_import_path kelvra_pbr::lighting

#import kelvra_pbr::mesh_view_types::POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE
#import kelvra_pbr::mesh_view_bindings as view_bindings
#import kelvra_render::maths::PI

// The light response of the standard material: a microfacet specular lobe (GGX distribution,
// height-correlated Smith visibility, Schlick Fresnel with a multiscattering energy compensation)
// over a Burley diffuse lobe, an optional clearcoat layer (GGX, Kelemen visibility, Fresnel with
// F0 = 0.04) and optional anisotropic GGX; the evaluation of one point, spot or directional light;
// and the bounded visible-normal sampler of a GGX lobe with its density.
//
// Vectors are unit world-space vectors unless said otherwise: V points from the surface to the
// viewer, L from the surface to the light. "roughness" is the squared perceptual roughness.
//
// The functions that take the fragment's input take it, and its derived vectors, by pointer, so a
// light loop passes the same variables to every light.
//
// Light textures are not built: nothing in the renderer defines LIGHT_TEXTURES, so `point_light`
// accepts `enable_texture` for its callers and ignores it, and every light's texture factor is 1.

// Indices into `LightingInput.layers`.
const LAYER_BASE: u32 = 0u;
const LAYER_CLEARCOAT: u32 = 1u;

struct LayerLightingInput {
    // The normal.
    N: vec3<f32>,
    // The view vector reflected about N.
    R: vec3<f32>,
    NdotV: f32,
    perceptual_roughness: f32,
    roughness: f32,
};

// What the light functions read of a fragment.
struct LightingInput {
#ifdef STANDARD_MATERIAL_CLEARCOAT
    layers: array<LayerLightingInput, 2>,
#else
    layers: array<LayerLightingInput, 1>,
#endif
    // The world position.
    P: vec3<f32>,
    V: vec3<f32>,
    diffuse_color: vec3<f32>,
    // The specular reflectance at normal incidence.
    F0_: vec3<f32>,
    // The scale and bias of the split-sum environment response (`F_AB`).
    F_ab: vec2<f32>,
#ifdef STANDARD_MATERIAL_CLEARCOAT
    clearcoat_strength: f32,
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    anisotropy: f32,
    // The direction of increased roughness and the bitangent of that frame.
    Ta: vec3<f32>,
    Ba: vec3<f32>,
#endif
};

// The half vector and cosines of one light direction.
struct DerivedLightingInput {
    H: vec3<f32>,
    NdotL: f32,
    NdotH: f32,
    LdotH: f32,
};

// ---- BRDF terms -----------------------------------------------------------------------------------

// The range falloff of a point or spot light: inverse square, smoothly windowed to 0 at the range
// (distance² × inverseRangeSquared = 1) and beyond; the distance is clamped at 1 cm.
fn getDistanceAttenuation(distanceSquare: f32, inverseRangeSquared: f32) -> f32 {
    let factor = distanceSquare * inverseRangeSquared;
    let window = saturate(1.0 - factor * factor);
    return window * window / max(distanceSquare, 0.0001);
}

// The GGX normal distribution.
fn D_GGX(roughness: f32, NdotH: f32) -> f32 {
    let a = NdotH * roughness;
    let k = roughness / ((1.0 - NdotH * NdotH) + a * a);
    return k * k * (1.0 / PI);
}

// The anisotropic GGX normal distribution, roughness `at` along the tangent, `ab` along the
// bitangent.
fn D_GGX_anisotropic(at: f32, ab: f32, NdotH: f32, TdotH: f32, BdotH: f32) -> f32 {
    let a2 = at * ab;
    let f = vec3<f32>(ab * TdotH, at * BdotH, a2 * NdotH);
    let w2 = a2 / dot(f, f);
    return a2 * w2 * w2 * (1.0 / PI);
}

// The height-correlated Smith visibility term, G / (4 NdotV NdotL).
fn V_SmithGGXCorrelated(roughness: f32, NdotV: f32, NdotL: f32) -> f32 {
    let a2 = roughness * roughness;
    let lambda_v = NdotL * sqrt((NdotV - a2 * NdotV) * NdotV + a2);
    let lambda_l = NdotV * sqrt((NdotL - a2 * NdotL) * NdotL + a2);
    return 0.5 / (lambda_v + lambda_l);
}

// The height-correlated anisotropic visibility term, clamped to 1.
fn V_GGX_anisotropic(at: f32, ab: f32, NdotL: f32, NdotV: f32, BdotV: f32, TdotV: f32, TdotL: f32, BdotL: f32) -> f32 {
    let gv = NdotL * length(vec3<f32>(at * TdotV, ab * BdotV, NdotV));
    let gl = NdotV * length(vec3<f32>(at * TdotL, ab * BdotL, NdotL));
    return saturate(0.5 / (gv + gl));
}

// The separable Smith-Schlick geometry term.
fn G_Smith(NdotV: f32, NdotL: f32, roughness: f32) -> f32 {
    let k = roughness / 2.0;
    let g_l = NdotL / (NdotL * (1.0 - k) + k);
    let g_v = NdotV / (NdotV * (1.0 - k) + k);
    return g_l * g_v;
}

// The clearcoat visibility term.
fn V_Kelemen(LdotH: f32) -> f32 {
    return 0.25 / (LdotH * LdotH);
}

// (1 - x)^5 by multiplication: defined and exact at x = 1.
fn one_minus_pow5(x: f32) -> f32 {
    let m = 1.0 - x;
    let m2 = m * m;
    return m2 * m2 * m;
}

// Schlick's Fresnel approximation. Both forms spell the same expression, without a mix, so a
// channel of the vector form equals the scalar form bit for bit.
fn F_Schlick_vec(f0: vec3<f32>, f90: f32, VdotH: f32) -> vec3<f32> {
    return f0 + (f90 - f0) * one_minus_pow5(VdotH);
}

fn F_Schlick(f0: f32, f90: f32, VdotH: f32) -> f32 {
    return f0 + (f90 - f0) * one_minus_pow5(VdotH);
}

// Fresnel of reflectance `f0`. The grazing reflectance f90 = 16.5 (r + g + b), at most 1, fades out
// for reflectances below about 2% grey: a built-in specular occlusion.
fn fresnel(f0: vec3<f32>, LdotH: f32) -> vec3<f32> {
    let f90 = saturate(dot(f0, vec3<f32>(50.0 * 0.33)));
    return F_Schlick_vec(f0, f90, LdotH);
}

// The single-scattering specular lobe D V F, scaled up by the energy the split-sum scale `F_ab.x`
// says multiple scattering would add.
fn specular_multiscatter(D: f32, V: f32, F: vec3<f32>, F0: vec3<f32>, F_ab: vec2<f32>, specular_intensity: f32) -> vec3<f32> {
    let single = (specular_intensity * D * V) * F;
    return single * (1.0 + F0 * (1.0 / F_ab.x - 1.0));
}

// Burley's diffuse lobe, with the base layer's roughness and NdotV.
fn Fd_Burley(input: ptr<function, LightingInput>, derived: ptr<function, DerivedLightingInput>) -> f32 {
    let roughness = (*input).layers[LAYER_BASE].roughness;
    let NdotV = (*input).layers[LAYER_BASE].NdotV;
    let LdotH = (*derived).LdotH;
    let f90 = 0.5 + 2.0 * roughness * LdotH * LdotH;
    let light_scatter = F_Schlick(1.0, f90, (*derived).NdotL);
    let view_scatter = F_Schlick(1.0, f90, NdotV);
    return light_scatter * view_scatter * (1.0 / PI);
}

// The scale (x) and bias (y) of the split-sum environment response, a fit over perceptual
// roughness and NdotV.
fn F_AB(perceptual_roughness: f32, NdotV: f32) -> vec2<f32> {
    let c0 = vec4<f32>(-1.0, -0.0275, -0.572, 0.022);
    let c1 = vec4<f32>(1.0, 0.0425, 1.04, -0.04);
    let r = perceptual_roughness * c0 + c1;
    let a004 = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
    return vec2<f32>(-1.04, 1.04) * a004 + r.zw;
}

// The environment response of reflectance `F0` from the scale and bias of `F_AB`.
fn EnvBRDFApprox(F0: vec3<f32>, F_ab: vec2<f32>) -> vec3<f32> {
    return F0 * F_ab.x + F_ab.y;
}

// The roughness of a perceptual roughness, clamped to [0.089, 1] first: smaller values would make
// highlights too small for 32-bit floats.
fn perceptualRoughnessToRoughness(perceptualRoughness: f32) -> f32 {
    let clamped = clamp(perceptualRoughness, 0.089, 1.0);
    return clamped * clamped;
}

// ---- Lobes ----------------------------------------------------------------------------------------

fn derive_lighting_input(N: vec3<f32>, V: vec3<f32>, L: vec3<f32>) -> DerivedLightingInput {
    var derived: DerivedLightingInput;
    let H = normalize(L + V);
    derived.H = H;
    derived.NdotL = saturate(dot(N, L));
    derived.NdotH = saturate(dot(N, H));
    derived.LdotH = saturate(dot(L, H));
    return derived;
}

// The base layer's isotropic specular lobe.
fn specular(input: ptr<function, LightingInput>, derived: ptr<function, DerivedLightingInput>, specular_intensity: f32) -> vec3<f32> {
    let roughness = (*input).layers[LAYER_BASE].roughness;
    let NdotV = (*input).layers[LAYER_BASE].NdotV;
    let F0 = (*input).F0_;
    let D = D_GGX(roughness, (*derived).NdotH);
    let V = V_SmithGGXCorrelated(roughness, NdotV, (*derived).NdotL);
    let F = fresnel(F0, (*derived).LdotH);
    return specular_multiscatter(D, V, F, F0, (*input).F_ab, specular_intensity);
}

#ifdef STANDARD_MATERIAL_CLEARCOAT
// The clearcoat lobe: x its Fresnel weight Fc (what the coat takes from the layers below), y its
// reflected light Frc.
fn specular_clearcoat(input: ptr<function, LightingInput>, derived: ptr<function, DerivedLightingInput>, clearcoat_strength: f32, specular_intensity: f32) -> vec2<f32> {
    let roughness = (*input).layers[LAYER_CLEARCOAT].roughness;
    let Dc = D_GGX(roughness, (*derived).NdotH);
    let Vc = V_Kelemen((*derived).LdotH);
    let Fc = F_Schlick(0.04, 1.0, (*derived).LdotH) * clearcoat_strength;
    let Frc = (specular_intensity * Dc * Vc) * Fc;
    return vec2<f32>(Fc, Frc);
}
#endif

#ifdef STANDARD_MATERIAL_ANISOTROPY
// The base layer's anisotropic specular lobe. The bitangent roughness is the layer's roughness
// (already the square of the perceptual roughness); anisotropy raises the tangent roughness from it
// towards 1, so that without anisotropy the lobe is the isotropic one.
fn specular_anisotropy(input: ptr<function, LightingInput>, derived: ptr<function, DerivedLightingInput>, L: vec3<f32>, specular_intensity: f32) -> vec3<f32> {
    let roughness = (*input).layers[LAYER_BASE].roughness;
    let NdotV = (*input).layers[LAYER_BASE].NdotV;
    let V = (*input).V;
    let F0 = (*input).F0_;
    let anisotropy = (*input).anisotropy;
    let Ta = (*input).Ta;
    let Ba = (*input).Ba;
    let H = (*derived).H;

    let TdotL = dot(Ta, L);
    let BdotL = dot(Ba, L);
    let TdotH = dot(Ta, H);
    let BdotH = dot(Ba, H);
    let TdotV = dot(Ta, V);
    let BdotV = dot(Ba, V);

    let ab = roughness;
    let at = mix(ab, 1.0, anisotropy * anisotropy);
    let Da = D_GGX_anisotropic(at, ab, (*derived).NdotH, TdotH, BdotH);
    let Va = V_GGX_anisotropic(at, ab, (*derived).NdotL, NdotV, BdotV, TdotV, TdotL, BdotL);
    let Fa = fresnel(F0, (*derived).LdotH);
    return specular_multiscatter(Da, Va, Fa, F0, (*input).F_ab, specular_intensity);
}
#endif

// The representative point of a spherical light for the specular lobe of `layer`: xyz the unit
// direction to the point of the sphere closest to the reflected ray, w the energy normalization
// of the widened lobe. `light_to_frag` runs from the fragment to the light's centre.
fn compute_specular_layer_values_for_point_light(
    input: ptr<function, LightingInput>,
    layer: u32,
    V: vec3<f32>,
    light_to_frag: vec3<f32>,
    light_position_radius: f32,
) -> vec4<f32> {
    let R = (*input).layers[layer].R;
    let a = (*input).layers[layer].roughness;

    // Clamped positive, so the closest point lies on the reflected ray and never behind it: no
    // seam where a surface crosses the light's sphere.
    let LtFdotR = max(0.0001, dot(light_to_frag, R));
    let center_to_ray = LtFdotR * R - light_to_frag;
    let closest_point = light_to_frag
        + center_to_ray * saturate(light_position_radius * inverseSqrt(dot(center_to_ray, center_to_ray)));
    // A light of no radius exactly at the fragment has no closest point: the lobe takes the
    // reflected ray, as a light of any radius there does, at full intensity.
    let closest_squared = dot(closest_point, closest_point);
    if closest_squared == 0.0 {
        return vec4<f32>(R, 1.0);
    }
    let inv_distance = inverseSqrt(closest_squared);
    let normalization = a / saturate(a + light_position_radius * 0.5 * inv_distance);
    return vec4<f32>(closest_point * inv_distance, normalization * normalization);
}

// ---- Lights ---------------------------------------------------------------------------------------

// The light of clusterable object `light_id`, a point light, at the fragment.
fn point_light(light_id: u32, input: ptr<function, LightingInput>, enable_diffuse: bool, enable_texture: bool) -> vec3<f32> {
    let light = &view_bindings::clusterable_objects.data[light_id];
    let P = (*input).P;
    let V = (*input).V;
    let N = (*input).layers[LAYER_BASE].N;

    let position_radius = (*light).position_radius;
    let color_inverse_square_range = (*light).color_inverse_square_range;
    let light_to_frag = position_radius.xyz - P;
    let distance_squared = dot(light_to_frag, light_to_frag);
    // A fragment exactly at the light has no direction to it: the light meets it head-on.
    let L = select(N, light_to_frag * inverseSqrt(distance_squared), distance_squared > 0.0);
    let range_attenuation = getDistanceAttenuation(distance_squared, color_inverse_square_range.w);

    let base = compute_specular_layer_values_for_point_light(input, LAYER_BASE, V, light_to_frag, position_radius.w);
    var specular_derived = derive_lighting_input(N, V, base.xyz);
#ifdef STANDARD_MATERIAL_ANISOTROPY
    let specular_light = specular_anisotropy(input, &specular_derived, L, base.w);
#else
    let specular_light = specular(input, &specular_derived, base.w);
#endif

#ifdef STANDARD_MATERIAL_CLEARCOAT
    let coat = compute_specular_layer_values_for_point_light(input, LAYER_CLEARCOAT, V, light_to_frag, position_radius.w);
    var coat_derived = derive_lighting_input((*input).layers[LAYER_CLEARCOAT].N, V, coat.xyz);
    let coat_terms = specular_clearcoat(input, &coat_derived, (*input).clearcoat_strength, coat.w);
    let inv_Fc = 1.0 - coat_terms.x;
    let Frc = coat_terms.y;
#endif

    var derived = derive_lighting_input(N, V, L);
    var diffuse = vec3<f32>(0.0);
    if enable_diffuse {
        diffuse = (*input).diffuse_color * Fd_Burley(input, &derived);
    }

#ifdef STANDARD_MATERIAL_CLEARCOAT
    // The coat dims what passes it on the way in and on the way out; its own light is weighted by
    // its own normal's N·L, as for a directional light.
    let color = (diffuse + specular_light * inv_Fc) * inv_Fc * derived.NdotL
        + vec3<f32>(Frc * coat_derived.NdotL);
#else
    let color = (diffuse + specular_light) * derived.NdotL;
#endif

    return color * color_inverse_square_range.rgb * range_attenuation;
}

// The light of clusterable object `light_id`, a spot light: its point light inside the cone,
// whose falloff is the square of the saturated linear term of the cone's cosine.
fn spot_light(light_id: u32, input: ptr<function, LightingInput>, enable_diffuse: bool) -> vec3<f32> {
    let point = point_light(light_id, input, enable_diffuse, false);
    let light = &view_bindings::clusterable_objects.data[light_id];
    let custom = (*light).light_custom_data;

    // The direction is stored as its x and z; y follows from unit length, its sign from the flags.
    let x = custom.x;
    let z = custom.y;
    var y = sqrt(max(0.0, 1.0 - x * x - z * z));
    if ((*light).flags & POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE) != 0u {
        y = -y;
    }
    let spot_direction = vec3<f32>(x, y, z);

    // A fragment exactly at the light lies on the cone's axis.
    let to_light = (*light).position_radius.xyz - (*input).P;
    let distance_squared = dot(to_light, to_light);
    let cd = select(1.0, dot(-spot_direction, to_light * inverseSqrt(distance_squared)), distance_squared > 0.0);
    let attenuation = saturate(cd * custom.z + custom.w);
    return point * (attenuation * attenuation);
}

// The light of directional light `light_id` at the fragment; it does not fall off with distance.
fn directional_light(light_id: u32, input: ptr<function, LightingInput>, enable_diffuse: bool) -> vec3<f32> {
    let L = view_bindings::lights.directional_lights[light_id].direction_to_light;
    let light_color = view_bindings::lights.directional_lights[light_id].color.rgb;
    let V = (*input).V;
    var derived = derive_lighting_input((*input).layers[LAYER_BASE].N, V, L);

    var diffuse = vec3<f32>(0.0);
    if enable_diffuse {
        diffuse = (*input).diffuse_color * Fd_Burley(input, &derived);
    }

#ifdef STANDARD_MATERIAL_ANISOTROPY
    let specular_light = specular_anisotropy(input, &derived, L, 1.0);
#else
    let specular_light = specular(input, &derived, 1.0);
#endif

#ifdef STANDARD_MATERIAL_CLEARCOAT
    var coat_derived = derive_lighting_input((*input).layers[LAYER_CLEARCOAT].N, V, L);
    let coat_terms = specular_clearcoat(input, &coat_derived, (*input).clearcoat_strength, 1.0);
    let inv_Fc = 1.0 - coat_terms.x;
    let color = (diffuse + specular_light * inv_Fc) * inv_Fc * derived.NdotL + vec3<f32>(coat_terms.y * coat_derived.NdotL);
#else
    let color = (diffuse + specular_light) * derived.NdotL;
#endif

    return color * light_color;
}

// ---- Importance sampling --------------------------------------------------------------------------

// The density of `sample_visible_ggx`'s reflected directions: `i` is the view vector in a frame
// whose z axis is the normal, `NdotH` the cosine of the half vector.
fn ggx_vndf_pdf(i: vec3<f32>, NdotH: f32, roughness: f32) -> f32 {
    let ndf = D_GGX(roughness, NdotH);
    let ai = roughness * i.xy;
    let len2 = dot(ai, ai);
    let t = sqrt(len2 + i.z * i.z);
    if i.z >= 0.0 {
        let a2 = roughness * roughness;
        let s = 1.0 + length(i.xy);
        let s2 = s * s;
        let k = (1.0 - a2) * s2 / (s2 + a2 * i.z * i.z);
        return ndf / (2.0 * (k * i.z + t));
    }
    return ndf * (t - i.z) / (2.0 * len2);
}

// A reflected direction drawn from the visible normals of the GGX lobe of `roughness` around
// `normal`, seen from `view`, by the uniforms `xi`. The spherical cap the normals are drawn from is
// bounded so that fewer reflections fall below the surface.
fn sample_visible_ggx(xi: vec2<f32>, roughness: f32, normal: vec3<f32>, view: vec3<f32>) -> vec3<f32> {
    let n = normal;
    let alpha = roughness;

    // The view vector split along the normal, stretched to the unit-roughness configuration.
    let wi_n = dot(view, n);
    let wi_z = -n * wi_n;
    let wi_xy = view + wi_z;
    let wi_std = -normalize(alpha * wi_xy + wi_z);
    let wi_std_z = dot(wi_std, n);

    // The bounded cap.
    let s = 1.0 + length(wi_xy);
    let a = clamp(alpha, 0.0, 1.0);
    let a2 = a * a;
    let s2 = s * s;
    let k = (1.0 - a2) * s2 / (s2 + a2 * wi_n * wi_n);
    var b = wi_std_z;
    if wi_n > 0.0 {
        b = k * wi_std_z;
    }

    // A point of the cap about +z.
    let z = 1.0 - xi.y * (1.0 + b);
    let sin_theta = sqrt(max(0.0, 1.0 - z * z));
    let phi = 2.0 * PI * xi.x - PI;
    let c_std = vec3<f32>(sin_theta * cos(phi), sin_theta * sin(phi), z);

    // Turned to the normal by a half turn about n + z. That axis vanishes for the normal -z, so
    // normals of the lower half space first turn the cap half about x (to -z) and then half about
    // n - z instead; the cap is symmetric about its axis, so either way draws the same directions.
    var c: vec3<f32>;
    if n.z >= 0.0 {
        let wr = n + vec3<f32>(0.0, 0.0, 1.0);
        c = dot(wr, c_std) * wr / wr.z - c_std;
    } else {
        let flipped = vec3<f32>(c_std.x, -c_std.y, -c_std.z);
        let wr = n - vec3<f32>(0.0, 0.0, 1.0);
        c = dot(wr, flipped) * wr / -wr.z - flipped;
    }

    // The microfacet normal, stretched back to the lobe's roughness.
    let wm = c + wi_std;
    let wm_z = n * dot(n, wm);
    let wm_xy = wm_z - wm;
    let H = normalize(alpha * wm_xy + wm_z);
    return reflect(-view, H);
}
