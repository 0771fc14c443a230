// GPU culling: each invocation tests one instance's bounding sphere against the frustum planes, and
// the visible ones are appended to an indirect draw list through a workgroup-local count and one
// global atomic per workgroup.

struct Plane {
    normal_distance: vec4<f32>,
}

struct CullUniforms {
    planes: array<Plane, 6>,
    instance_count: u32,
    lod_distance: f32,
}

struct Bounds {
    center: vec3<f32>,
    radius: f32,
}

struct DrawIndexedIndirect {
    index_count: u32,
    instance_count: u32,
    first_index: u32,
    base_vertex: i32,
    first_instance: u32,
}

struct DrawList {
    count: atomic<u32>,
    max_lod: atomic<u32>,
    commands: array<DrawIndexedIndirect>,
}

@group(0) @binding(0) var<uniform> cull: CullUniforms;
@group(0) @binding(1) var<storage, read> bounds: array<Bounds>;
@group(0) @binding(2) var<storage, read_write> draws: DrawList;
@group(0) @binding(3) var<storage, read_write> visibility: array<atomic<u32>>;

var<workgroup> local_count: atomic<u32>;
var<workgroup> local_base: u32;
var<workgroup> local_slots: array<u32, 64>;

fn visible(b: Bounds) -> bool {
    for (var i = 0; i < 6; i++) {
        let plane = cull.planes[i].normal_distance;
        if dot(plane.xyz, b.center) + plane.w < -b.radius {
            return false;
        }
    }
    return true;
}

@compute @workgroup_size(64)
fn cull_instances(
    @builtin(global_invocation_id) global_id: vec3<u32>,
    @builtin(local_invocation_index) local_index: u32,
    @builtin(workgroup_id) group_id: vec3<u32>,
) {
    if local_index == 0u {
        atomicStore(&local_count, 0u);
    }
    workgroupBarrier();
    let instance = global_id.x;
    var slot = 0xffffffffu;
    if instance < cull.instance_count && instance < arrayLength(&bounds) {
        let b = bounds[instance];
        if visible(b) {
            slot = atomicAdd(&local_count, 1u);
            let lod = u32(length(b.center) / cull.lod_distance);
            atomicMax(&draws.max_lod, lod);
            atomicOr(&visibility[instance / 32u], 1u << (instance % 32u));
        } else {
            atomicAnd(&visibility[instance / 32u], ~(1u << (instance % 32u)));
        }
    }
    workgroupBarrier();
    if local_index == 0u {
        local_base = atomicAdd(&draws.count, atomicLoad(&local_count));
    }
    workgroupBarrier();
    if slot != 0xffffffffu {
        local_slots[slot] = instance;
        let index = local_base + slot;
        if index < arrayLength(&draws.commands) {
            draws.commands[index] = DrawIndexedIndirect(36u, 1u, 0u, 0, instance);
        }
    }
    storageBarrier();
    // The first invocation of the first group retries until it owns the sentinel bit.
    if all(group_id == vec3(0u)) && local_index == 0u {
        var old = atomicLoad(&visibility[0]);
        loop {
            let exchanged = atomicCompareExchangeWeak(&visibility[0], old, old | 0x80000000u);
            if exchanged.exchanged || (exchanged.old_value & 0x80000000u) != 0u {
                break;
            }
            old = exchanged.old_value;
        }
        _ = atomicExchange(&draws.max_lod, atomicSub(&draws.max_lod, 0u));
        atomicXor(&visibility[0], 0u);
        atomicMin(&draws.max_lod, 255u);
    }
}
