// A work-efficient prefix sum over a storage buffer: each workgroup scans its block in workgroup
// memory (up-sweep, then down-sweep), publishes the block total, and the last pass adds block offsets.

const BLOCK: u32 = 256u;
const HALF_BLOCK = BLOCK / 2u;

struct ScanParams {
    count: u32,
    block_count: u32,
}

@group(0) @binding(0) var<uniform> params: ScanParams;
@group(0) @binding(1) var<storage, read_write> values: array<u32>;
@group(0) @binding(2) var<storage, read_write> block_sums: array<u32>;

var<workgroup> scratch: array<u32, BLOCK>;
var<workgroup> block_offset: u32;

fn load_or_zero(index: u32) -> u32 {
    if index < params.count {
        return values[index];
    }
    return 0u;
}

@compute @workgroup_size(HALF_BLOCK)
fn scan_blocks(@builtin(local_invocation_id) lid: vec3<u32>, @builtin(workgroup_id) wid: vec3<u32>) {
    let t = lid.x;
    let base = wid.x * BLOCK;
    scratch[2u * t] = load_or_zero(base + 2u * t);
    scratch[2u * t + 1u] = load_or_zero(base + 2u * t + 1u);
    var offset = 1u;
    for (var d = HALF_BLOCK; d > 0u; d >>= 1u) {
        workgroupBarrier();
        if t < d {
            let ai = offset * (2u * t + 1u) - 1u;
            let bi = offset * (2u * t + 2u) - 1u;
            scratch[bi] += scratch[ai];
        }
        offset <<= 1u;
    }
    if t == 0u {
        block_sums[wid.x] = scratch[BLOCK - 1u];
        scratch[BLOCK - 1u] = 0u;
    }
    for (var d = 1u; d < BLOCK; d *= 2u) {
        offset >>= 1u;
        workgroupBarrier();
        if t < d {
            let ai = offset * (2u * t + 1u) - 1u;
            let bi = offset * (2u * t + 2u) - 1u;
            let carried = scratch[ai];
            scratch[ai] = scratch[bi];
            scratch[bi] += carried;
        }
    }
    workgroupBarrier();
    if base + 2u * t < params.count {
        values[base + 2u * t] = scratch[2u * t];
    }
    if base + 2u * t + 1u < params.count {
        values[base + 2u * t + 1u] = scratch[2u * t + 1u];
    }
}

@compute @workgroup_size(HALF_BLOCK, 1, 1)
fn add_block_offsets(@builtin(local_invocation_index) t: u32, @builtin(workgroup_id) wid: vec3<u32>) {
    if t == 0u {
        var sum = 0u;
        for (var b = 0u; b < wid.x; b++) {
            sum += block_sums[b];
        }
        block_offset = sum;
    }
    // Every invocation reads the same offset, so what follows stays uniform.
    let offset = workgroupUniformLoad(&block_offset);
    if offset == 0u {
        return;
    }
    let base = wid.x * BLOCK + 2u * t;
    for (var k = 0u; k < 2u; k++) {
        if base + k < params.count {
            values[base + k] += offset;
        }
    }
}
