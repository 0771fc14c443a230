// A visibility buffer writer and reader: triangle and instance ids packed into 32-bit words, normals
// packed in octahedral form, and the bit-manipulation built-ins used to walk the occupancy masks.

struct GBufferWord {
    packed_normal: u32,
    packed_color: u32,
    packed_motion: u32,
    material_bits: u32,
}

@group(0) @binding(0) var<storage, read_write> gbuffer: array<GBufferWord>;
@group(0) @binding(1) var<storage, read> occupancy: array<vec2<u32>>;
@group(0) @binding(2) var<storage, read_write> histogram: array<u32, 32>;

fn octahedral_encode(n: vec3<f32>) -> vec2<f32> {
    let p = n.xy / (abs(n.x) + abs(n.y) + abs(n.z));
    let flipped = (1.0 - abs(p.yx)) * select(vec2(-1.0), vec2(1.0), p >= vec2(0.0));
    return select(flipped, p, n.z >= 0.0);
}

fn octahedral_decode(e: vec2<f32>) -> vec3<f32> {
    var n = vec3<f32>(e, 1.0 - abs(e.x) - abs(e.y));
    let t = saturate(-n.z);
    n.x += select(t, -t, n.x >= 0.0);
    n.y += select(t, -t, n.y >= 0.0);
    return normalize(n);
}

@compute @workgroup_size(64)
fn pack_main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if i >= arrayLength(&gbuffer) {
        return;
    }
    let word = gbuffer[i];
    let n = octahedral_decode(unpack2x16snorm(word.packed_normal));
    let color = unpack4x8unorm(word.packed_color);
    let motion = unpack2x16float(word.packed_motion);
    let signed_color = unpack4x8snorm(word.packed_color);
    let unsigned_pair = unpack2x16unorm(word.packed_motion);
    gbuffer[i].packed_normal = pack2x16snorm(octahedral_encode(n));
    gbuffer[i].packed_color = pack4x8unorm(color.bgra) ^ pack4x8snorm(signed_color);
    gbuffer[i].packed_motion = pack2x16float(motion * 0.5) | pack2x16unorm(unsigned_pair);

    // Material bits: 8 bits of material id, 4 of flags, the rest a layer mask.
    let bits = word.material_bits;
    let material = extractBits(bits, 0u, 8u);
    let flags = extractBits(bits, 8u, 4u);
    let signed_field = extractBits(bitcast<i32>(bits), 12u, 6u);
    var rebuilt = insertBits(bits, reverseBits(flags) >> 28u, 8u, 4u);
    rebuilt = insertBits(rebuilt, u32(signed_field & 63), 12u, 6u);
    gbuffer[i].material_bits = rebuilt + material * 0u;

    let mask = occupancy[i % arrayLength(&occupancy)];
    let ones = countOneBits(mask.x) + countOneBits(mask.y);
    let lowest = select(32u + countTrailingZeros(mask.y), countTrailingZeros(mask.x), mask.x != 0u);
    let highest = firstLeadingBit(mask.y);
    let leading = countLeadingZeros(mask.x);
    let first_low = firstTrailingBit(mask.x);
    let signed_top = firstLeadingBit(bitcast<i32>(mask.y));
    let slot = min(ones + lowest + leading, 31u);
    histogram[slot] += 1u + u32(highest == first_low) + u32(signed_top < 0) + u32(bitcast<f32>(mask.x) > 0.0);
}
