#define_import_path kelvra_pbr::occlusion_culling

// The occlusion test of GPU preprocessing: a screen-space box, in texture coordinates (min u,
// min v, max u, max v), is read against the depth pyramid, whose level 0 holds the view's depth
// and each further level the minimum (farthest) depth of the 2x2 texels beneath it.

// The size of the box in texels of the pyramid's level 0.
fn get_aabb_size_in_pixels(aabb: vec4<f32>, depth_pyramid: texture_2d<f32>) -> vec2<f32> {
    let depth_pyramid_size_mip_0 = vec2<f32>(textureDimensions(depth_pyramid, 0));
    return (aabb.zw - aabb.xy) * depth_pyramid_size_mip_0;
}

// The farthest depth in front of the box: the minimum of the 2x2 texels at the first level where
// the box is at most one texel wide and tall, starting at the texel of the box's top-left corner.
// A box wider than the whole pyramid reads its last level, and texels past the right or bottom
// edge of a level read the edge, so that no read leaves the texture.
fn get_occluder_depth(aabb: vec4<f32>, aabb_pixel_size: vec2<f32>, depth_pyramid: texture_2d<f32>) -> f32 {
    let wanted_level = max(0, i32(ceil(log2(max(aabb_pixel_size.x, aabb_pixel_size.y)))));
    let last_level = i32(textureNumLevels(depth_pyramid)) - 1;
    let mip = min(wanted_level, last_level);
    // A level's size by the mip chain's rule, from level 0's: on the software driver a size query
    // at a level that differs between the invocations of a workgroup answers wrong sizes.
    let level_size = max(textureDimensions(depth_pyramid, 0) >> vec2<u32>(u32(mip)), vec2<u32>(1u));
    let last_texel = level_size - vec2<u32>(1u);
    let top_left = min(vec2<u32>(aabb.xy * vec2<f32>(level_size)), last_texel);
    let bottom_right = min(top_left + vec2<u32>(1u), last_texel);

    let depth_quad_a = textureLoad(depth_pyramid, top_left, mip).x;
    let depth_quad_b = textureLoad(depth_pyramid, vec2<u32>(bottom_right.x, top_left.y), mip).x;
    let depth_quad_c = textureLoad(depth_pyramid, vec2<u32>(top_left.x, bottom_right.y), mip).x;
    let depth_quad_d = textureLoad(depth_pyramid, bottom_right, mip).x;
    return min(min(depth_quad_a, depth_quad_b), min(depth_quad_c, depth_quad_d));
}
