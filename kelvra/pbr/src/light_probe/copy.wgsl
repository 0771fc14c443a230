// Copies the base level of a source cube map (six layers of a 2D array, one per face) into level 0
// of the half-float intermediate texture that the mip chain and the filters are built from. Only
// red, green and blue are kept; alpha becomes 1.

@group(0) @binding(0) var src_cubemap: texture_2d_array<f32>;
@group(0) @binding(1) var dst_cubemap: texture_storage_2d_array<rgba16float, write>;

@compute
@workgroup_size(8, 8, 1)
fn copy(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let size = textureDimensions(src_cubemap).xy;
    if (any(global_id.xy >= size)) {
        return;
    }
    let color = textureLoad(src_cubemap, global_id.xy, global_id.z, 0);
    textureStore(dst_cubemap, global_id.xy, global_id.z, vec4<f32>(color.rgb, 1.0));
}
