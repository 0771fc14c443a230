#define_import_path kelvra_pbr::pbr_fragment

// The surface of a standard-material fragment: the vertex output, the mesh record and the
// material's record and textures turned into the `PbrInput` the lighting and the G-buffer writer
// take.
//
// The material is read through the mesh's material slot (the low 16 bits of
// `material_and_lightmap_bind_group_slot`): the plain group binds one material, the bindless group
// (BINDLESS) holds the record and texture indices of every slot. Texture coordinates are the
// mesh's first or second UV set through the material's `uv_transform`, each texture reading the
// set its `..._UV_B` definition names.

#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_functions::SampleBias
#import kelvra_pbr::pbr_bindings
#import kelvra_pbr::pbr_types
#import kelvra_pbr::prepass_utils
#import kelvra_pbr::lighting
#import kelvra_pbr::mesh_bindings::mesh
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::parallax_mapping::parallaxed_uv
#import kelvra_pbr::lightmap::lightmap

#ifdef PREPASS_PIPELINE
#import kelvra_pbr::prepass_io::VertexOutput
#else
#import kelvra_pbr::forward_io::VertexOutput
#endif

#ifdef SCREEN_SPACE_AMBIENT_OCCLUSION
#import kelvra_pbr::mesh_view_bindings::screen_space_ambient_occlusion_texture
#import kelvra_pbr::ssao_utils::ssao_multibounce
#endif

#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#import kelvra_pbr::pbr_bindings::material_indices
#endif

// The index of the drawn instance's mesh record. The mesh pipelines hand every pass its instance
// index; a vertex stage without one reads the first record.
fn mesh_instance_index(in: VertexOutput) -> u32 {
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    return in.instance_index;
#else
    return 0u;
#endif
}

// Where a texture is read: its coordinates and, for the bindless samples, their screen-space
// gradients scaled by 2^mip_bias, so that a sample with them lands on the level a sample biased by
// the view's mip bias takes.
struct TextureCoordinates {
    uv: vec2<f32>,
    ddx: vec2<f32>,
    ddy: vec2<f32>,
}

fn texture_coordinates(uv: vec2<f32>, mip_bias: f32) -> TextureCoordinates {
    let scale = exp2(mip_bias);
    return TextureCoordinates(uv, dpdx(uv) * scale, dpdy(uv) * scale);
}

#ifdef BINDLESS
// Texture `texture_index` of the bindless arrays read with sampler `sampler_index` at `at`. A
// bindless material's record, and so every branch on its flags, comes through the mesh record,
// which differs between the invocations of one draw; such branches are no place for implicit
// derivatives, so the samples take the gradients computed before them.
fn sample_bindless_texture(texture_index: u32, sampler_index: u32, at: TextureCoordinates) -> vec4<f32> {
    return textureSampleGrad(
        bindless_textures_2d[texture_index],
        bindless_samplers_filtering[sampler_index],
        at.uv,
        at.ddx,
        at.ddy,
    );
}
#endif

// What the vertex output and the view give every fragment, whatever its material: the mesh's
// flags, the projection, the view vector, the position and the geometric and shading normals.
// The shading normal is the normal prepass's with LOAD_PREPASS_NORMALS.
fn pbr_input_from_vertex_output(in: VertexOutput, is_front: bool, double_sided: bool) -> pbr_types::PbrInput {
    var pbr_input = pbr_types::pbr_input_new();

    pbr_input.flags = mesh[mesh_instance_index(in)].flags;
    pbr_input.is_orthographic = view.clip_from_view[3].w == 1.0;
    pbr_input.V = pbr_functions::calculate_view(in.world_position, pbr_input.is_orthographic);
    pbr_input.frag_coord = in.position;
    pbr_input.world_position = in.world_position;

#ifdef VERTEX_COLORS
    pbr_input.material.base_color = in.color;
#endif

    pbr_input.world_normal = pbr_functions::prepare_world_normal(in.world_normal, double_sided, is_front);

#ifdef LOAD_PREPASS_NORMALS
    pbr_input.N = prepass_utils::prepass_normal(in.position, 0u);
#else
    pbr_input.N = normalize(pbr_input.world_normal);
#endif

    return pbr_input;
}

// The full surface of a standard-material fragment. An unlit material keeps the defaults of
// `standard_material_new` for everything but its flags, base colour, deferred lighting pass and
// UV transform.
//
// Each texture but the depth map is read with the view's mip bias: the plain group's with implicit
// derivatives, the bindless group's with the gradients of `texture_coordinates`, taken after the
// parallax mapping where every invocation runs.
fn pbr_input_from_standard_material(in: VertexOutput, is_front: bool) -> pbr_types::PbrInput {
    let instance_index = mesh_instance_index(in);
    let slot = mesh[instance_index].material_and_lightmap_bind_group_slot & 0xffffu;
#ifdef BINDLESS
    let indices = material_indices[slot];
    let material = pbr_bindings::material_array[indices.material];
#else
    let material = pbr_bindings::material;
#endif

    let flags = material.flags;
    let double_sided = (flags & pbr_types::STANDARD_MATERIAL_FLAGS_DOUBLE_SIDED_BIT) != 0u;

    var pbr_input = pbr_input_from_vertex_output(in, is_front, double_sided);
    pbr_input.material.flags = flags;
    pbr_input.material.base_color *= material.base_color;
    pbr_input.material.deferred_lighting_pass_id = material.deferred_lighting_pass_id;

    // Clamped away from 0 for the specular occlusion's power below.
    let NdotV = max(dot(pbr_input.N, pbr_input.V), 0.0001);

    var bias: SampleBias;
    bias.mip_bias = view.mip_bias;

#ifdef VERTEX_UVS
    let uv_transform = material.uv_transform;
    pbr_input.material.uv_transform = uv_transform;
    var uv = vec2<f32>(0.0);
#ifdef VERTEX_UVS_A
    uv = (uv_transform * vec3<f32>(in.uv, 1.0)).xy;
#endif
#ifdef VERTEX_UVS_B
    var uv_b = (uv_transform * vec3<f32>(in.uv_b, 1.0)).xy;
#else
    var uv_b = uv;
#endif

#ifdef VERTEX_TANGENTS
    if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_DEPTH_MAP_BIT) != 0u {
        let V = pbr_input.V;
        let TBN = pbr_functions::calculate_tbn_mikktspace(in.world_normal, in.world_tangent);
        // The view vector in tangent space; the mapping marches the opposite way, from the camera.
        let Vt = vec3<f32>(dot(V, TBN[0]), dot(V, TBN[1]), dot(V, TBN[2]));
#ifdef VERTEX_UVS_A
        uv = parallaxed_uv(
            material.parallax_depth_scale,
            material.max_parallax_layer_count,
            material.max_relief_mapping_search_steps,
            uv,
            -Vt,
            slot,
        );
#endif
#ifdef VERTEX_UVS_B
        uv_b = parallaxed_uv(
            material.parallax_depth_scale,
            material.max_parallax_layer_count,
            material.max_relief_mapping_search_steps,
            uv_b,
            -Vt,
            slot,
        );
#else
        uv_b = uv;
#endif
    }
#endif // VERTEX_TANGENTS

    let coordinates = texture_coordinates(uv, bias.mip_bias);
    let coordinates_b = texture_coordinates(uv_b, bias.mip_bias);

    let has_base_color_texture = (flags & pbr_types::STANDARD_MATERIAL_FLAGS_BASE_COLOR_TEXTURE_BIT) != 0u;
    if has_base_color_texture {
#ifdef STANDARD_MATERIAL_BASE_COLOR_UV_B
        let base_color_at = coordinates_b;
#else
        let base_color_at = coordinates;
#endif
#ifdef BINDLESS
        pbr_input.material.base_color *=
            sample_bindless_texture(indices.base_color_texture, indices.base_color_sampler, base_color_at);
#else
        pbr_input.material.base_color *= textureSampleBias(
            pbr_bindings::base_color_texture, pbr_bindings::base_color_sampler, base_color_at.uv, bias.mip_bias);
#endif
    }

#ifdef ALPHA_TO_COVERAGE
    // A textured alpha-to-coverage material sharpens its coverage edge to about one pixel, where
    // the texture's alpha crosses the cutoff. The alpha's screen-space width is taken outside the
    // texture's branch, where every invocation runs.
    let alpha = pbr_input.material.base_color.a;
    let alpha_width = fwidth(alpha);
    if has_base_color_texture
        && (flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS)
            == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE {
        pbr_input.material.base_color.a = (alpha - material.alpha_cutoff) / max(alpha_width, 0.0001) + 0.5;
    }
#endif
#endif // VERTEX_UVS

    pbr_input.material.flags = flags;

    if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT) == 0u {
        pbr_input.material.ior = material.ior;
        pbr_input.material.attenuation_color = material.attenuation_color;
        pbr_input.material.attenuation_distance = material.attenuation_distance;
        pbr_input.material.alpha_cutoff = material.alpha_cutoff;

        // Specular reflectance and its tint.
        pbr_input.material.reflectance = material.reflectance;
#ifdef VERTEX_UVS
#ifdef PBR_SPECULAR_TEXTURES_SUPPORTED
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_SPECULAR_UV_B
            let specular_at = coordinates_b;
#else
            let specular_at = coordinates;
#endif
#ifdef BINDLESS
            let specular = sample_bindless_texture(indices.specular_texture, indices.specular_sampler, specular_at).a;
#else
            let specular = textureSampleBias(
                pbr_bindings::specular_texture, pbr_bindings::specular_sampler, specular_at.uv, bias.mip_bias).a;
#endif
            pbr_input.material.reflectance *= specular * 0.5;
        }
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TINT_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_SPECULAR_TINT_UV_B
            let specular_tint_at = coordinates_b;
#else
            let specular_tint_at = coordinates;
#endif
#ifdef BINDLESS
            let specular_tint = sample_bindless_texture(
                indices.specular_tint_texture, indices.specular_tint_sampler, specular_tint_at
            ).rgb;
#else
            let specular_tint = textureSampleBias(
                pbr_bindings::specular_tint_texture, pbr_bindings::specular_tint_sampler, specular_tint_at.uv,
                bias.mip_bias).rgb;
#endif
            pbr_input.material.reflectance *= specular_tint;
        }
#endif // PBR_SPECULAR_TEXTURES_SUPPORTED
#endif // VERTEX_UVS

        // Emission; its alpha is kept.
        var emissive = material.emissive;
#ifdef VERTEX_UVS
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_EMISSIVE_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_EMISSIVE_UV_B
            let emissive_at = coordinates_b;
#else
            let emissive_at = coordinates;
#endif
#ifdef BINDLESS
            let emissive_rgb = sample_bindless_texture(
                indices.emissive_texture, indices.emissive_sampler, emissive_at
            ).rgb;
#else
            let emissive_rgb = textureSampleBias(
                pbr_bindings::emissive_texture, pbr_bindings::emissive_sampler, emissive_at.uv, bias.mip_bias).rgb;
#endif
            emissive = vec4<f32>(emissive.rgb * emissive_rgb, emissive.a);
        }
#endif
        pbr_input.material.emissive = emissive;

        // Metallic in the blue channel, roughness in the green one.
        var metallic = material.metallic;
        var perceptual_roughness = material.perceptual_roughness;
#ifdef VERTEX_UVS
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_METALLIC_ROUGHNESS_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_METALLIC_ROUGHNESS_UV_B
            let metallic_roughness_at = coordinates_b;
#else
            let metallic_roughness_at = coordinates;
#endif
#ifdef BINDLESS
            let metallic_roughness = sample_bindless_texture(
                indices.metallic_roughness_texture, indices.metallic_roughness_sampler, metallic_roughness_at
            );
#else
            let metallic_roughness = textureSampleBias(
                pbr_bindings::metallic_roughness_texture, pbr_bindings::metallic_roughness_sampler,
                metallic_roughness_at.uv, bias.mip_bias);
#endif
            metallic *= metallic_roughness.b;
            perceptual_roughness *= metallic_roughness.g;
        }
#endif
        pbr_input.material.metallic = metallic;
        pbr_input.material.perceptual_roughness = perceptual_roughness;

        // The clearcoat layer's strength and roughness.
        var clearcoat = material.clearcoat;
        var clearcoat_perceptual_roughness = material.clearcoat_perceptual_roughness;
#ifdef VERTEX_UVS
#ifdef PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_CLEARCOAT_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_CLEARCOAT_UV_B
            let clearcoat_at = coordinates_b;
#else
            let clearcoat_at = coordinates;
#endif
#ifdef BINDLESS
            clearcoat *= sample_bindless_texture(indices.clearcoat_texture, indices.clearcoat_sampler, clearcoat_at).r;
#else
            clearcoat *= textureSampleBias(
                pbr_bindings::clearcoat_texture, pbr_bindings::clearcoat_sampler, clearcoat_at.uv, bias.mip_bias).r;
#endif
        }
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_CLEARCOAT_ROUGHNESS_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_CLEARCOAT_ROUGHNESS_UV_B
            let clearcoat_roughness_at = coordinates_b;
#else
            let clearcoat_roughness_at = coordinates;
#endif
#ifdef BINDLESS
            clearcoat_perceptual_roughness *= sample_bindless_texture(
                indices.clearcoat_roughness_texture, indices.clearcoat_roughness_sampler, clearcoat_roughness_at
            ).g;
#else
            clearcoat_perceptual_roughness *= textureSampleBias(
                pbr_bindings::clearcoat_roughness_texture, pbr_bindings::clearcoat_roughness_sampler,
                clearcoat_roughness_at.uv, bias.mip_bias).g;
#endif
        }
#endif // PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED
#endif // VERTEX_UVS
        pbr_input.material.clearcoat = clearcoat;
        pbr_input.material.clearcoat_perceptual_roughness = clearcoat_perceptual_roughness;

        // Transmission: specular share, volume thickness and diffuse share.
        var specular_transmission = material.specular_transmission;
        var thickness = material.thickness;
        var diffuse_transmission = material.diffuse_transmission;
#ifdef VERTEX_UVS
#ifdef PBR_TRANSMISSION_TEXTURES_SUPPORTED
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_SPECULAR_TRANSMISSION_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_SPECULAR_TRANSMISSION_UV_B
            let specular_transmission_at = coordinates_b;
#else
            let specular_transmission_at = coordinates;
#endif
#ifdef BINDLESS
            specular_transmission *= sample_bindless_texture(
                indices.specular_transmission_texture, indices.specular_transmission_sampler, specular_transmission_at
            ).r;
#else
            specular_transmission *= textureSampleBias(
                pbr_bindings::specular_transmission_texture, pbr_bindings::specular_transmission_sampler,
                specular_transmission_at.uv, bias.mip_bias).r;
#endif
        }
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_THICKNESS_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_THICKNESS_UV_B
            let thickness_at = coordinates_b;
#else
            let thickness_at = coordinates;
#endif
#ifdef BINDLESS
            thickness *= sample_bindless_texture(indices.thickness_texture, indices.thickness_sampler, thickness_at).g;
#else
            thickness *= textureSampleBias(
                pbr_bindings::thickness_texture, pbr_bindings::thickness_sampler, thickness_at.uv, bias.mip_bias).g;
#endif
        }
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_DIFFUSE_TRANSMISSION_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_DIFFUSE_TRANSMISSION_UV_B
            let diffuse_transmission_at = coordinates_b;
#else
            let diffuse_transmission_at = coordinates;
#endif
#ifdef BINDLESS
            diffuse_transmission *= sample_bindless_texture(
                indices.diffuse_transmission_texture, indices.diffuse_transmission_sampler, diffuse_transmission_at
            ).a;
#else
            diffuse_transmission *= textureSampleBias(
                pbr_bindings::diffuse_transmission_texture, pbr_bindings::diffuse_transmission_sampler,
                diffuse_transmission_at.uv, bias.mip_bias).a;
#endif
        }
#endif // PBR_TRANSMISSION_TEXTURES_SUPPORTED
#endif // VERTEX_UVS
        pbr_input.material.specular_transmission = specular_transmission;
        // A scaled mesh has a proportionally thicker volume: scale by the length of the world
        // transform's linear part applied to N (the rows of the transposed affine record).
        let world_from_local = mesh[instance_index].world_from_local;
        let scaled_N = vec3<f32>(
            dot(world_from_local[0].xyz, pbr_input.N),
            dot(world_from_local[1].xyz, pbr_input.N),
            dot(world_from_local[2].xyz, pbr_input.N),
        );
        pbr_input.material.thickness = thickness * length(scaled_N);
        pbr_input.material.diffuse_transmission = diffuse_transmission;

        // Occlusion of indirect light: the occlusion texture, and the screen-space ambient
        // occlusion of this pixel with its multi-bounce colour and its specular share.
        var diffuse_occlusion = vec3<f32>(1.0);
        var specular_occlusion = 1.0;
#ifdef VERTEX_UVS
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_OCCLUSION_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_OCCLUSION_UV_B
            let occlusion_at = coordinates_b;
#else
            let occlusion_at = coordinates;
#endif
#ifdef BINDLESS
            diffuse_occlusion *= sample_bindless_texture(
                indices.occlusion_texture, indices.occlusion_sampler, occlusion_at
            ).r;
#else
            diffuse_occlusion *= textureSampleBias(
                pbr_bindings::occlusion_texture, pbr_bindings::occlusion_sampler, occlusion_at.uv, bias.mip_bias).r;
#endif
        }
#endif
#ifdef SCREEN_SPACE_AMBIENT_OCCLUSION
        let ssao = textureLoad(screen_space_ambient_occlusion_texture, vec2<i32>(in.position.xy), 0i).r;
        diffuse_occlusion = min(diffuse_occlusion, ssao_multibounce(ssao, pbr_input.material.base_color.rgb));
        let roughness = lighting::perceptualRoughnessToRoughness(pbr_input.material.perceptual_roughness);
        specular_occlusion = saturate(pow(NdotV + ssao, exp2(-16.0 * roughness - 1.0)) - 1.0 + ssao);
#endif
        pbr_input.diffuse_occlusion = diffuse_occlusion;
        pbr_input.specular_occlusion = specular_occlusion;

        // The shading normals. With LOAD_PREPASS_NORMALS the normal prepass's normal stands and
        // the clearcoat normal and the anisotropy frame keep their zero defaults.
#ifndef LOAD_PREPASS_NORMALS
        pbr_input.N = normalize(pbr_input.world_normal);
        // Without a normal map of its own the clearcoat keeps the geometric normal.
        pbr_input.clearcoat_N = pbr_input.N;

#ifdef VERTEX_UVS
#ifdef VERTEX_TANGENTS
        let TBN = pbr_functions::calculate_tbn_mikktspace(pbr_input.world_normal, in.world_tangent);

#ifdef STANDARD_MATERIAL_NORMAL_MAP
#ifdef STANDARD_MATERIAL_NORMAL_MAP_UV_B
        let normal_map_at = coordinates_b;
#else
        let normal_map_at = coordinates;
#endif
#ifdef BINDLESS
        let Nt = sample_bindless_texture(indices.normal_map_texture, indices.normal_map_sampler, normal_map_at).rgb;
#else
        let Nt = textureSampleBias(
            pbr_bindings::normal_map_texture, pbr_bindings::normal_map_sampler, normal_map_at.uv, bias.mip_bias).rgb;
#endif
        pbr_input.N = pbr_functions::apply_normal_mapping(flags, TBN, double_sided, is_front, Nt);
#endif // STANDARD_MATERIAL_NORMAL_MAP

        // The clearcoat normal map is one of the multi-layer textures.
#ifdef PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED
#ifdef STANDARD_MATERIAL_CLEARCOAT
#ifdef STANDARD_MATERIAL_CLEARCOAT_NORMAL_MAP
#ifdef STANDARD_MATERIAL_CLEARCOAT_NORMAL_UV_B
        let clearcoat_normal_at = coordinates_b;
#else
        let clearcoat_normal_at = coordinates;
#endif
#ifdef BINDLESS
        let clearcoat_Nt = sample_bindless_texture(
            indices.clearcoat_normal_texture, indices.clearcoat_normal_sampler, clearcoat_normal_at
        ).rgb;
#else
        let clearcoat_Nt = textureSampleBias(
            pbr_bindings::clearcoat_normal_texture, pbr_bindings::clearcoat_normal_sampler, clearcoat_normal_at.uv,
            bias.mip_bias).rgb;
#endif
        pbr_input.clearcoat_N = pbr_functions::apply_normal_mapping(flags, TBN, double_sided, is_front, clearcoat_Nt);
#endif // STANDARD_MATERIAL_CLEARCOAT_NORMAL_MAP
#endif // STANDARD_MATERIAL_CLEARCOAT
#endif // PBR_MULTI_LAYER_MATERIAL_TEXTURES_SUPPORTED

        // The anisotropy frame: the material's direction, turned and weakened by its texture.
#ifdef PBR_ANISOTROPY_TEXTURE_SUPPORTED
#ifdef STANDARD_MATERIAL_ANISOTROPY
        var anisotropy_strength = material.anisotropy_strength;
        var anisotropy_direction = material.anisotropy_rotation;
        if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_ANISOTROPY_TEXTURE_BIT) != 0u {
#ifdef STANDARD_MATERIAL_ANISOTROPY_UV_B
            let anisotropy_at = coordinates_b;
#else
            let anisotropy_at = coordinates;
#endif
#ifdef BINDLESS
            let anisotropy_texel = sample_bindless_texture(
                indices.anisotropy_texture, indices.anisotropy_sampler, anisotropy_at
            ).rgb;
#else
            let anisotropy_texel = textureSampleBias(
                pbr_bindings::anisotropy_texture, pbr_bindings::anisotropy_sampler, anisotropy_at.uv,
                bias.mip_bias).rgb;
#endif
            let direction = normalize(anisotropy_texel.rg * 2.0 - 1.0);
            let rotation = material.anisotropy_rotation;
            anisotropy_direction = mat2x2<f32>(rotation, vec2<f32>(-rotation.y, rotation.x)) * direction;
            anisotropy_strength *= anisotropy_texel.b;
        }
        pbr_input.anisotropy_strength = anisotropy_strength;
        pbr_input.anisotropy_T = normalize(TBN * vec3<f32>(anisotropy_direction, 0.0));
        pbr_input.anisotropy_B = normalize(cross(pbr_input.world_normal, pbr_input.anisotropy_T));
#endif // STANDARD_MATERIAL_ANISOTROPY
#endif // PBR_ANISOTROPY_TEXTURE_SUPPORTED
#endif // VERTEX_TANGENTS
#endif // VERTEX_UVS
#endif // LOAD_PREPASS_NORMALS

        // The lightmap is laid out over the second UV set.
#ifdef LIGHTMAP
#ifdef VERTEX_UVS_B
        pbr_input.lightmap_light = lightmap(in.uv_b, material.lightmap_exposure, instance_index);
#endif
#endif
    }

    return pbr_input;
}
