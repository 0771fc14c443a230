// Sets the command count of every indirect batch set back to zero, before the indirect-parameters
// builder of a phase fills the sets again. One invocation per batch set.

#import kelvra_pbr::mesh_preprocess_types::IndirectBatchSet

@group(0) @binding(0) var<storage, read_write> indirect_batch_sets: array<IndirectBatchSet>;

@compute
@workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) global_invocation_id: vec3<u32>) {
    let batch_set_index = global_invocation_id.x;
    if (batch_set_index >= arrayLength(&indirect_batch_sets)) {
        return;
    }
    atomicStore(&indirect_batch_sets[batch_set_index].indirect_parameters_count, 0u);
}
