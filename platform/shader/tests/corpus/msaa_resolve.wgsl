// Custom resolve of multisampled colour and depth targets, and a per-sample shading pass that keeps
// coverage through the sample mask.

@group(0) @binding(0) var color_ms: texture_multisampled_2d<f32>;
@group(0) @binding(1) var depth_ms: texture_depth_multisampled_2d;
@group(0) @binding(2) var ids_ms: texture_multisampled_2d<u32>;

struct ResolveOut {
    @location(0) color: vec4<f32>,
    @location(1) id: u32,
    @builtin(frag_depth) depth: f32,
}

@fragment
fn resolve(@builtin(position) frag_coord: vec4<f32>) -> ResolveOut {
    let texel = vec2<u32>(frag_coord.xy);
    let samples = textureNumSamples(color_ms);
    var sum = vec4<f32>();
    var nearest = 1.0;
    var out: ResolveOut;
    for (var s = 0u; s < samples; s++) {
        let c = textureLoad(color_ms, texel, s);
        // Weight bright samples down so that edges against highlights do not alias.
        sum += c / (1.0 + max(c.r, max(c.g, c.b)));
        let d = textureLoad(depth_ms, texel, i32(s));
        if d < nearest {
            nearest = d;
            out.id = textureLoad(ids_ms, texel, s).x;
        }
    }
    let average = sum / f32(samples);
    out.color = average / max(1.0 - max(average.r, max(average.g, average.b)), 1e-3);
    out.depth = nearest;
    return out;
}

struct SampleOut {
    @location(0) color: vec4<f32>,
    @builtin(sample_mask) mask: u32,
}

@fragment
fn shade_samples(
    @builtin(sample_index) sample_index: u32,
    @builtin(sample_mask) coverage: u32,
    @location(0) @interpolate(perspective, sample) color: vec4<f32>,
) -> SampleOut {
    // Samples with an odd index drop out of an alpha-to-coverage style dither.
    let keep = select(coverage, coverage & ~(1u << sample_index), color.a < 0.5 && (sample_index & 1u) == 1u);
    return SampleOut(vec4<f32>(color.rgb * color.a, color.a), keep);
}
