// A particle update that walks every statement form: switches with shared and default cases, loops
// with continuing blocks and break-if, pointer parameters into private and workgroup memory, aliases,
// constant structures and packed 8-bit integer arithmetic.

alias Float4 = vec4<f32>;
alias ParticleList = array<Particle>;

struct Particle {
    position: Float4,
    velocity: Float4,
    state: u32,
    age: f32,
    packed_color: u32,
    seed: u32,
}

struct Bounce { damping: f32, floor_height: f32 }

const DEFAULT_BOUNCE = Bounce(0.5, 0.0);
const GRAVITY = vec4<f32>(0.0, -9.81, 0.0, 0.0);
const STATE_DEAD: u32 = 0u;
const STATE_FALLING: u32 = 1u;
const STATE_RESTING: u32 = 2u;

@group(0) @binding(0) var<storage, read_write> particles: ParticleList;
@group(0) @binding(1) var<uniform> dt: f32;

var<private> rng_state: u32;
var<private> rounds: u32 = 3u;
var<private> jitter_weights: array<array<f32, 2>, 2> = array<array<f32, 2>, 2>(array(0.25, 0.75), array(0.5, 0.5));
var<workgroup> alive_counts: array<u32, 4>;

fn next_random(state: ptr<private, u32>) -> f32 {
    *state = *state * 1664525u + 1013904223u;
    return f32(*state >> 8u) / 16777216.0;
}

fn count_alive(slot: ptr<workgroup, array<u32, 4>>, bucket: u32) {
    (*slot)[bucket & 3u] += 1u;
}

fn fade(color: u32, amount: u32) -> u32 {
    let channels = unpack4xU8(color);
    let faded = vec4<u32>(channels.rgb, channels.a - min(channels.a, amount));
    let signed_channels = unpack4xI8(color);
    let weights = pack4xI8(vec4<i32>(1, 2, 3, 4));
    let brightness = dot4U8Packed(color, 0x01010101u) + u32(max(dot4I8Packed(pack4xI8(signed_channels), weights), 0));
    return select(pack4xU8(faded), pack4xU8Clamp(faded) | pack4xI8Clamp(vec4<i32>(0)), brightness == 0u);
}

@compute @workgroup_size(64)
fn simulate(@builtin(global_invocation_id) id: vec3<u32>, @builtin(local_invocation_index) lane: u32) {
    rng_state = id.x * 747796405u + 2891336453u;
    let index = id.x;
    let in_range = index < arrayLength(&particles);
    var p = particles[min(index, arrayLength(&particles) - 1u)];
    var steps = 0;
    switch p.state {
        case STATE_DEAD: {
            p.age = 0.0;
        }
        case STATE_FALLING, STATE_RESTING: {
            // Sub-steps until the particle comes to rest, at most four.
            loop {
                p.velocity += GRAVITY * dt * 0.25;
                p.position += p.velocity * dt * 0.25;
                if p.position.y < DEFAULT_BOUNCE.floor_height {
                    p.position.y = DEFAULT_BOUNCE.floor_height;
                    p.velocity.y = -p.velocity.y * DEFAULT_BOUNCE.damping;
                    if abs(p.velocity.y) < 0.01 {
                        p.state = STATE_RESTING;
                        break;
                    }
                }
                continuing {
                    steps++;
                    break if steps >= 4;
                }
            }
        }
        default: {
            p.state = STATE_DEAD;
        }
    }
    p.age += dt;
    var jitter = 0.0;
    var k = 0u;
    while true {
        if k == 3u {
            break;
        }
        k += 1u;
        if (k & 1u) == 0u {
            continue;
        }
        jitter += next_random(&rng_state);
    }
    p.velocity.x += (jitter - 1.0) * 0.01 * jitter_weights[lane & 1u][k & 1u];
    // Every compound assignment, through a pointer to the particle.
    let pp = &p;
    (*pp).seed |= 1u;
    pp.seed &= 0xfffffffeu;
    (*pp).seed %= 1000003u;
    pp.seed /= max(rounds, 1u);
    pp.seed <<= 1u;
    pp.seed >>= 1u;
    (*pp).age -= dt * 0.0;
    pp.age *= 1.0;
    var counter = i32(lane);
    counter--;
    p.packed_color = fade(p.packed_color, u32(p.age));
    p.seed ^= bitcast<u32>(p.age);
    if p.state != STATE_DEAD && counter >= -1 {
        count_alive(&alive_counts, lane);
    }
    workgroupBarrier();
    if in_range {
        particles[index] = p;
    }
}
