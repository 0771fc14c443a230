#define_import_path game::particles

struct Particle {
    position: vec4<f32>,
    velocity: vec4<f32>,
}

@group(0) @binding(auto) var<storage, read_write> particles: array<Particle>;
@group(0) @binding(auto) var<uniform> delta_time: f32;

fn step_particle(index: u32) {
    var p = particles[index];
    p.velocity.y = p.velocity.y - 9.81 * delta_time;
    p.position = p.position + p.velocity * delta_time;
    particles[index] = p;
}
