// The particle step, sized by a pipeline constant.
#import game::particles::step_particle

override WORKGROUP: u32 = 64;

@compute @workgroup_size(WORKGROUP)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    step_particle(id.x);
}
