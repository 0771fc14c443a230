// Fills an atmosphere probe's cube: each texel of each face holds the sky seen from the view's
// position along the texel's direction, read from the sky-view table.

#import kelvra_pbr::atmosphere::functions::{get_view_position, direction_world_to_atmosphere, sample_sky_view_lut}
#import kelvra_pbr::utils::sample_cube_dir

@group(0) @binding(13) var output: texture_storage_2d_array<rgba16float, write>;

@compute
@workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let dimensions = textureDimensions(output);
    let face = global_id.z;
    if global_id.x >= dimensions.x || global_id.y >= dimensions.y || face >= 6u {
        return;
    }

    let uv = (vec2<f32>(global_id.xy) + 0.5) / vec2<f32>(dimensions);
    var ray_dir_ws = sample_cube_dir(uv, face);
    // Cube maps are left-handed: face 4 looks along world -z, face 5 along +z.
    ray_dir_ws.z = -ray_dir_ws.z;

    let world_pos = get_view_position();
    let r = length(world_pos);
    let up = normalize(world_pos);
    let ray_dir_as = direction_world_to_atmosphere(ray_dir_ws, up);
    let inscattering = sample_sky_view_lut(r, ray_dir_as);
    textureStore(output, global_id.xy, face, vec4<f32>(inscattering, 1.0));
}
