// Stand-in until the copy shader lands: the bindings and entry point of the copy pass, which stores
// level 0 of the source with alpha 1.0.

@group(0) @binding(0) var src_cubemap: texture_2d_array<f32>;
@group(0) @binding(1) var dst_cubemap: texture_storage_2d_array<rgba16float, write>;

@compute @workgroup_size(8, 8, 1)
fn copy(@builtin(global_invocation_id) gid: vec3<u32>) {
    let size = textureDimensions(src_cubemap).xy;
    if gid.x >= size.x || gid.y >= size.y {
        return;
    }
    let color = textureLoad(src_cubemap, vec2<u32>(gid.xy), i32(gid.z), 0);
    textureStore(dst_cubemap, vec2<u32>(gid.xy), i32(gid.z), vec4<f32>(color.rgb, 1.0));
}
