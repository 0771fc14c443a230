#define_import_path kelvra_core_pipeline::tonemapping

#import kelvra_render::view::ColorGrading
#import kelvra_render::color_operations::{hsv_to_rgb, rgb_to_hsv}
#import kelvra_render::maths::{PI_2, powsafe}

// The lookup bindings exist only for the methods that sample a table, so that the module composes
// in shaders that define no lookup binding numbers.
#ifdef TONEMAP_METHOD_AGX
#import kelvra_core_pipeline::tonemapping_lut_bindings::{dt_lut_texture, dt_lut_sampler}
#else ifdef TONEMAP_METHOD_TONY_MC_MAPFACE
#import kelvra_core_pipeline::tonemapping_lut_bindings::{dt_lut_texture, dt_lut_sampler}
#else ifdef TONEMAP_METHOD_BLENDER_FILMIC
#import kelvra_core_pipeline::tonemapping_lut_bindings::{dt_lut_texture, dt_lut_sampler}
#endif

// Half-width of the cross-fade between two grading sections, and the slope of that cross-fade.
const LEVEL_MARGIN: f32 = 0.1;
const LEVEL_MARGIN_DIV: f32 = 0.5 / LEVEL_MARGIN;

// Edge length of the TonyMcMapface table.
const TONY_MC_MAPFACE_LUT_DIMS: f32 = 48.0;

// The current method's table at `p` (level 0, no derivatives); magenta when the method samples none.
fn sample_current_lut(p: vec3<f32>) -> vec3<f32> {
#ifdef TONEMAP_METHOD_AGX
    return textureSampleLevel(dt_lut_texture, dt_lut_sampler, p, 0.0).rgb;
#else ifdef TONEMAP_METHOD_TONY_MC_MAPFACE
    return textureSampleLevel(dt_lut_texture, dt_lut_sampler, p, 0.0).rgb;
#else ifdef TONEMAP_METHOD_BLENDER_FILMIC
    return textureSampleLevel(dt_lut_texture, dt_lut_sampler, p, 0.0).rgb;
#else
    return vec3<f32>(1.0, 0.0, 1.0);
#endif
}

// ---- Luminance and Y'CbCr (Rec. 709) ------------------------------------------------------------

fn tonemapping_luminance(v: vec3<f32>) -> f32 {
    return dot(v, vec3<f32>(0.2126, 0.7152, 0.0722));
}

// `c` scaled to the luminance `l_out`. Black (zero luminance) stays black instead of becoming 0 / 0.
fn tonemapping_change_luminance(c_in: vec3<f32>, l_out: f32) -> vec3<f32> {
    let l_in = tonemapping_luminance(c_in);
    return select(c_in * (l_out / l_in), vec3<f32>(0.0), l_in == 0.0);
}

// Luma, then the blue and red chroma.
fn rgb_to_ycbcr(col: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(
        tonemapping_luminance(col),
        dot(col, vec3<f32>(-0.1146, -0.3854, 0.5)),
        dot(col, vec3<f32>(0.5, -0.4542, -0.0458)),
    );
}

// The inverse of `rgb_to_ycbcr`, negative channels raised to 0.
fn ycbcr_to_rgb(ycbcr: vec3<f32>) -> vec3<f32> {
    let rgb = vec3<f32>(
        ycbcr.x + 1.5748 * ycbcr.z,
        ycbcr.x - 0.1873 * ycbcr.y - 0.4681 * ycbcr.z,
        ycbcr.x + 1.8556 * ycbcr.y,
    );
    return max(rgb, vec3<f32>(0.0));
}

// ---- The somewhat boring display transform ------------------------------------------------------

fn tonemap_curve(v: f32) -> f32 {
    return 1.0 - exp(-v);
}

fn tonemap_curve3_(v: vec3<f32>) -> vec3<f32> {
    return vec3<f32>(1.0) - exp(-v);
}

// A curve on the luma for the weakly saturated colours, blended towards a curve on each channel of a
// partly desaturated colour as the chroma grows.
fn somewhat_boring_display_transform(col: vec3<f32>) -> vec3<f32> {
    let ycbcr = rgb_to_ycbcr(col);
    let bt = tonemap_curve(length(ycbcr.yz) * 2.4);
    var desat = max((bt - 0.7) * 0.8, 0.0);
    desat *= desat;
    let desat_col = mix(col, ycbcr.xxx, desat);
    let tm_luma = tonemap_curve(ycbcr.x);
    let tm0 = col * max(0.0, tm_luma / max(1e-5, tonemapping_luminance(col)));
    let tm1 = tonemap_curve3_(desat_col);
    return mix(tm0, tm1, bt * bt) * 0.97;
}

// ---- TonyMcMapface ------------------------------------------------------------------------------

// The table is addressed by s / (s + 1) per channel, onto the centres of its first and last texels.
fn sample_tony_mc_mapface_lut(stimulus: vec3<f32>) -> vec3<f32> {
    var uv = (stimulus / (stimulus + 1.0)) * ((TONY_MC_MAPFACE_LUT_DIMS - 1.0) / TONY_MC_MAPFACE_LUT_DIMS)
        + 0.5 / TONY_MC_MAPFACE_LUT_DIMS;
    uv = clamp(uv, vec3<f32>(0.0), vec3<f32>(1.0));
    return sample_current_lut(uv);
}

// ---- ACES fitted --------------------------------------------------------------------------------

// The rational fit of the reference rendering and output transforms, per channel.
fn RRTAndODTFit(v: vec3<f32>) -> vec3<f32> {
    let a = v * (v + 0.0245786) - 0.000090537;
    let b = v * (0.983729 * v + 0.4329510) + 0.238081;
    return a / b;
}

fn ACESFitted(color: vec3<f32>) -> vec3<f32> {
    // sRGB to the fit's working space, its saturation folded in; each vector is one output row.
    var c = vec3<f32>(
        dot(color, vec3<f32>(0.59719, 0.35458, 0.04823)),
        dot(color, vec3<f32>(0.07600, 0.90834, 0.01566)),
        dot(color, vec3<f32>(0.02840, 0.13383, 0.83777)),
    );
    c = RRTAndODTFit(c);
    // Back to sRGB.
    c = vec3<f32>(
        dot(c, vec3<f32>(1.60475, -0.53108, -0.07367)),
        dot(c, vec3<f32>(-0.10208, 1.10813, -0.00605)),
        dot(c, vec3<f32>(-0.00327, -0.07276, 1.07602)),
    );
    return clamp(c, vec3<f32>(0.0), vec3<f32>(1.0));
}

// ---- AgX and Blender Filmic ---------------------------------------------------------------------

// l + (c - l) * amount with l the luminance: 1 keeps the colour, 0 gives grey.
fn saturation(color: vec3<f32>, saturation_amount: f32) -> vec3<f32> {
    let luma = tonemapping_luminance(color);
    return luma + (color - luma) * saturation_amount;
}

// log2 of the colour over middle grey (0.18), from `minimum_ev` to `maximum_ev` mapped onto [0, 1].
// Channels below 2^-15 get 2^-16 added so that the logarithm stays finite.
fn convertOpenDomainToNormalizedLog2_(color: vec3<f32>, minimum_ev: f32, maximum_ev: f32) -> vec3<f32> {
    let in_midgray = 0.18;
    var normalized_log2 = max(color, vec3<f32>(0.0));
    normalized_log2 = select(normalized_log2, normalized_log2 + 0.00001525878,
                             normalized_log2 < vec3<f32>(0.00003051757));
    normalized_log2 = clamp(log2(normalized_log2 / in_midgray), vec3<f32>(minimum_ev), vec3<f32>(maximum_ev));
    return (normalized_log2 - minimum_ev) / (maximum_ev - minimum_ev);
}

// The inverse of the encoding, without its clamps.
fn convertNormalizedLog2ToOpenDomain(color: vec3<f32>, minimum_ev: f32, maximum_ev: f32) -> vec3<f32> {
    let in_midgray = 0.18;
    return in_midgray * exp2(color * (maximum_ev - minimum_ev) + minimum_ev);
}

// The inset and the log encoding from -10 to +6.5 EV that address the AgX table.
fn applyAgXLog(image: vec3<f32>) -> vec3<f32> {
    var prepared = max(image, vec3<f32>(0.0));
    prepared = vec3<f32>(
        dot(prepared, vec3<f32>(0.84247906, 0.0784336, 0.07922375)),
        dot(prepared, vec3<f32>(0.04232824, 0.87846864, 0.07916613)),
        dot(prepared, vec3<f32>(0.04237565, 0.0784336, 0.87914297)),
    );
    prepared = convertOpenDomainToNormalizedLog2_(prepared, -10.0, 6.5);
    return clamp(prepared, vec3<f32>(0.0), vec3<f32>(1.0));
}

// The table at an encoded colour in [0, 1], mapped onto the centres of the first and last texels of
// an edge of `block_size` texels.
fn applyLUT3D(image: vec3<f32>, block_size: f32) -> vec3<f32> {
    return sample_current_lut(image * ((block_size - 1.0) / block_size) + 0.5 / block_size);
}

fn sample_blender_filmic_lut(stimulus: vec3<f32>) -> vec3<f32> {
    let block_size = 64.0;
    let normalized = clamp(convertOpenDomainToNormalizedLog2_(stimulus, -11.0, 12.0), vec3<f32>(0.0),
                           vec3<f32>(1.0));
    return applyLUT3D(normalized, block_size);
}

// ---- Reinhard -----------------------------------------------------------------------------------

fn tonemapping_reinhard(color: vec3<f32>) -> vec3<f32> {
    return color / (1.0 + color);
}

fn tonemapping_reinhard_extended(color: vec3<f32>, max_white: f32) -> vec3<f32> {
    let numerator = color * (1.0 + (color / vec3<f32>(max_white * max_white)));
    return numerator / (1.0 + color);
}

fn tonemapping_reinhard_luminance(color: vec3<f32>) -> vec3<f32> {
    let l_old = tonemapping_luminance(color);
    let l_new = l_old / (1.0 + l_old);
    return tonemapping_change_luminance(color, l_new);
}

// ---- Grading, dither and the whole chain --------------------------------------------------------

// A plain gamma of 2.2, not the piecewise sRGB curve.
fn rgb_to_srgb_simple(color: vec3<f32>) -> vec3<f32> {
    return pow(color, vec3<f32>(1.0 / 2.2));
}

// A fixed screen-space pattern, each channel in [-0.5/255, 0.5/255).
fn screen_space_dither(frag_coord: vec2<f32>) -> vec3<f32> {
    var dither = vec3<f32>(dot(vec2<f32>(171.0, 231.0), frag_coord));
    dither = fract(dither / vec3<f32>(103.0, 71.0, 97.0));
    return (dither - 0.5) / 255.0;
}

// Saturation, contrast, gain, lift and gamma weighted over the shadows, midtones and highlights by
// the colour's level, then the exposure; the result is at least 0.
fn sectional_color_grading(in: vec3<f32>, color_grading: ptr<function, ColorGrading>) -> vec3<f32> {
    var color = in;

    // Section weights (shadows, midtones, highlights), cross-faded around the midtone range's ends.
    let level = (color.r + color.g + color.b) / 3.0;
    let midtone_range = (*color_grading).midtone_range;
    var levels = vec3<f32>(0.0);
    if level < midtone_range.x - LEVEL_MARGIN {
        levels.x = 1.0;
    } else if level < midtone_range.x + LEVEL_MARGIN {
        levels.y = ((level - midtone_range.x) * LEVEL_MARGIN_DIV) + 0.5;
        levels.x = 1.0 - levels.y;
    } else if level < midtone_range.y - LEVEL_MARGIN {
        levels.y = 1.0;
    } else if level < midtone_range.y + LEVEL_MARGIN {
        levels.z = ((level - midtone_range.y) * LEVEL_MARGIN_DIV) + 0.5;
        levels.y = 1.0 - levels.z;
    } else {
        levels.z = 1.0;
    }

    let contrast = dot(levels, (*color_grading).contrast);
    let saturation_amount = dot(levels, (*color_grading).saturation);
    let gamma = dot(levels, (*color_grading).gamma);
    let gain = dot(levels, (*color_grading).gain);
    let lift = dot(levels, (*color_grading).lift);

    color = saturation(color, saturation_amount);
    color = 0.5 + (color - 0.5) * contrast;
    // Slope (gain), offset (lift) and power (1 / gamma).
    color = powsafe(color * gain + lift, 1.0 / gamma);
    color = color * powsafe(vec3<f32>(2.0), (*color_grading).exposure);
    return max(color, vec3<f32>(0.0));
}

// Grades the colour, applies the method the TONEMAP_METHOD_ definition names, then the
// post-saturation; alpha is kept.
fn tone_mapping(in: vec4<f32>, in_color_grading: ColorGrading) -> vec4<f32> {
    var color = max(in.rgb, vec3<f32>(0.0));
    var color_grading = in_color_grading;

#ifdef HUE_ROTATE
    var hsv = rgb_to_hsv(color);
    hsv.r = (hsv.r + color_grading.hue) % PI_2;
    color = hsv_to_rgb(hsv);
#endif

#ifdef WHITE_BALANCE
    color = max(color_grading.balance * color, vec3<f32>(0.0));
#endif

#ifdef SECTIONAL_COLOR_GRADING
    color = sectional_color_grading(color, &color_grading);
#else
    color = color * powsafe(vec3<f32>(2.0), color_grading.exposure);
#endif

#ifdef TONEMAP_METHOD_NONE
    color = color;
#else ifdef TONEMAP_METHOD_REINHARD
    color = tonemapping_reinhard(color);
#else ifdef TONEMAP_METHOD_REINHARD_LUMINANCE
    color = tonemapping_reinhard_luminance(color);
#else ifdef TONEMAP_METHOD_ACES_FITTED
    color = ACESFitted(color);
#else ifdef TONEMAP_METHOD_AGX
    color = applyAgXLog(color);
    color = applyLUT3D(color, 32.0);
#else ifdef TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM
    color = somewhat_boring_display_transform(color);
#else ifdef TONEMAP_METHOD_TONY_MC_MAPFACE
    color = sample_tony_mc_mapface_lut(color);
#else ifdef TONEMAP_METHOD_BLENDER_FILMIC
    color = sample_blender_filmic_lut(color);
#endif

    color = saturation(color, color_grading.post_saturation);
    return vec4<f32>(color, in.a);
}

// An estimate of the colour before `tone_mapping`: the input scaled by how much the chain changed its
// length. Where the chain gives black (zero length, black input included) the estimate is black,
// not 0 / 0.
fn approximate_inverse_tone_mapping(in: vec4<f32>, color_grading: ColorGrading) -> vec4<f32> {
    let out = tone_mapping(in, color_grading);
    let out_length = length(out.rgb);
    let approximate_ratio = select(length(in.rgb) / out_length, 0.0, out_length == 0.0);
    return vec4<f32>(in.rgb * approximate_ratio, in.a);
}
