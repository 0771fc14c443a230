#define_import_path kelvra_pbr::pbr_deferred_functions

// The deferred G-buffer texel of a standard-material fragment: written by the deferred prepass from
// the fragment's `PbrInput`, read back into a `PbrInput` by the deferred lighting pass.
//
//   r: base colour raised to 1 / 2.2 in bytes 0 to 2 (black for unlit materials), perceptual
//      roughness in byte 3;
//   g: emission in the shared-exponent format (the base colour for unlit materials), with the
//      lightmap's light already exposed;
//   b: reflectance, metallic and diffuse occlusion as bytes 0 to 2 (grey values), byte 3 zero;
//   a: the octahedral normal in two 12-bit fields, the deferred flags in byte 3.

#import kelvra_pbr::pbr_types::{PbrInput, pbr_input_new, STANDARD_MATERIAL_FLAGS_UNLIT_BIT}
#import kelvra_pbr::pbr_deferred_types as deferred_types
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::rgb9e5
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::utils::{octahedral_encode, octahedral_decode}
#import kelvra_pbr::view_transformations::{position_ndc_to_world, frag_coord_to_ndc}

#ifdef PREPASS_PIPELINE
#import kelvra_pbr::prepass_io::{VertexOutput, FragmentOutput}
#endif

#ifdef MOTION_VECTOR_PREPASS
#import kelvra_pbr::pbr_prepass_functions::calculate_motion_vector
#endif

// Rec. 709 luminance weights: a colour stored as one byte keeps its luminance.
const LUMINANCE_WEIGHTS: vec3<f32> = vec3<f32>(0.2126, 0.7152, 0.0722);

// The G-buffer texel of `in`.
fn deferred_gbuffer_from_pbr_input(in: PbrInput) -> vec4<u32> {
    let diffuse_occlusion = dot(in.diffuse_occlusion, LUMINANCE_WEIGHTS);
    // Only grey reflectances survive.
    let reflectance = dot(in.material.reflectance, LUMINANCE_WEIGHTS);
    let props = deferred_types::pack_unorm4x8_(vec4<f32>(reflectance, in.material.metallic, diffuse_occlusion, 0.0));

    let flags = deferred_types::deferred_flags_from_mesh_material_flags(in.flags, in.material.flags);
    let octahedral_normal = octahedral_encode(normalize(in.N));

    // An unlit material's colour travels in the emission word, where it keeps its range.
    var base_color_srgb = vec3<f32>(0.0);
    var emissive = in.material.emissive.rgb;
    if (in.material.flags & STANDARD_MATERIAL_FLAGS_UNLIT_BIT) != 0u {
        emissive = in.material.base_color.rgb;
    } else {
        base_color_srgb = pow(in.material.base_color.rgb, vec3<f32>(1.0 / 2.2));
    }

    // The lightmap's light is added exposed, as the forward pass would light the surface with it.
    let diffuse_color = pbr_functions::calculate_diffuse_color(
        in.material.base_color.rgb,
        in.material.metallic,
        in.material.specular_transmission,
        in.material.diffuse_transmission,
    );
    emissive += in.lightmap_light * diffuse_color * view.exposure;

    let base_color_and_roughness = deferred_types::pack_unorm4x8_(vec4<f32>(base_color_srgb, in.material.perceptual_roughness));
    return vec4<u32>(
        base_color_and_roughness,
        rgb9e5::vec3_to_rgb9e5_(emissive),
        props,
        deferred_types::pack_24bit_normal_and_flags(octahedral_normal, flags),
    );
}

// The `PbrInput` of the G-buffer texel `gbuffer` at `frag_coord`, the depth in z. Fields the texel
// does not hold keep the defaults of `pbr_input_new` (no transmission, no clearcoat, alpha 1).
fn pbr_input_from_deferred_gbuffer(frag_coord: vec4<f32>, gbuffer: vec4<u32>) -> PbrInput {
    var pbr = pbr_input_new();

    let flags = deferred_types::unpack_flags(gbuffer.a);
    let mesh_material_flags = deferred_types::mesh_material_flags_from_deferred_flags(flags);
    pbr.flags = mesh_material_flags.x;
    pbr.material.flags = mesh_material_flags.y;

    let base_rough = deferred_types::unpack_unorm4x8_(gbuffer.r);
    pbr.material.perceptual_roughness = base_rough.a;
    let emissive = rgb9e5::rgb9e5_to_vec3_(gbuffer.g);
    if (pbr.material.flags & STANDARD_MATERIAL_FLAGS_UNLIT_BIT) != 0u {
        pbr.material.base_color = vec4<f32>(emissive, 1.0);
        pbr.material.emissive = vec4<f32>(0.0);
    } else {
        pbr.material.base_color = vec4<f32>(pow(base_rough.rgb, vec3<f32>(2.2)), 1.0);
        // Alpha 0: the emission, and the lightmap light in it, are exposed already.
        pbr.material.emissive = vec4<f32>(emissive, 0.0);
    }

    let props = deferred_types::unpack_unorm4x8_(gbuffer.b);
    pbr.material.reflectance = vec3<f32>(props.r);
    pbr.material.metallic = props.g;
    pbr.diffuse_occlusion = vec3<f32>(props.b);

    let N = octahedral_decode(deferred_types::unpack_24bit_normal(gbuffer.a));
    let world_position = vec4<f32>(position_ndc_to_world(frag_coord_to_ndc(frag_coord)), 1.0);
    let is_orthographic = view.clip_from_view[3].w == 1.0;
    let V = pbr_functions::calculate_view(world_position, is_orthographic);

    pbr.frag_coord = frag_coord;
    pbr.world_normal = N;
    pbr.world_position = world_position;
    pbr.N = N;
    pbr.V = V;
    pbr.is_orthographic = is_orthographic;

    return pbr;
}

#ifdef PREPASS_PIPELINE
#ifdef PREPASS_FRAGMENT
// The deferred prepass outputs of a fragment: its G-buffer texel and lighting pass, and the
// interpolated vertex normal (not the mapped one) and motion vector of the other prepass targets.
fn deferred_output(in: VertexOutput, pbr_input: PbrInput) -> FragmentOutput {
    var out: FragmentOutput;
#ifdef DEFERRED_PREPASS
    out.deferred = deferred_gbuffer_from_pbr_input(pbr_input);
    out.deferred_lighting_pass_id = pbr_input.material.deferred_lighting_pass_id;
#endif
#ifdef NORMAL_PREPASS
    out.normal = vec4<f32>(in.world_normal * 0.5 + vec3<f32>(0.5), 1.0);
#endif
#ifdef MOTION_VECTOR_PREPASS
    out.motion_vector = calculate_motion_vector(in.world_position, in.previous_world_position);
#endif
    return out;
}
#endif
#endif
