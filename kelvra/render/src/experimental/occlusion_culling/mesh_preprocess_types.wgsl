#define_import_path kelvra_pbr::mesh_preprocess_types

// The records that GPU mesh preprocessing reads and writes. Every scalar is 32 bits wide.

// One mesh instance as preprocessing reads it.
struct MeshInput {
    // The model transform: three columns of four rows, the affine part of world-from-local.
    world_from_local: mat3x4<f32>,
    // The lightmap UV rectangle, packed into 64 bits.
    lightmap_uv_rect: vec2<u32>,
    flags: u32,
    previous_input_index: u32,
    first_vertex_index: u32,
    first_index_index: u32,
    index_count: u32,
    current_skin_index: u32,
    // Low 16 bits: the material's index inside its bind group data; high 16 bits: the lightmap's
    // index in the binding array.
    material_and_lightmap_bind_group_slot: u32,
    timestamp: u32,
    // An index that the application supplies to identify the mesh instance.
    tag: u32,
    pad: u32,
}

// The GPU's indirect arguments of an indexed draw. Shares a buffer slot with the non-indexed
// form: word 0 is the index or vertex count, word 1 the instance count, word 2 the first index or
// first vertex, word 3 the base vertex or first instance. Word 4 here is a copy of the instance
// index that draws only read.
struct IndirectParametersIndexed {
    index_count: u32,
    instance_count: u32,
    first_index: u32,
    base_vertex: u32,
    first_instance: u32,
}

// The GPU's indirect arguments of a non-indexed draw.
struct IndirectParametersNonIndexed {
    vertex_count: u32,
    instance_count: u32,
    base_vertex: u32,
    first_instance: u32,
}

// What the CPU writes for each indirect draw: where its instances start in the output and the
// batch set it belongs to.
struct IndirectParametersCpuMetadata {
    base_output_index: u32,
    batch_set_index: u32,
}

// What the GPU writes for each indirect draw: the mesh it draws and how many of its instances
// the early and the late culling phases kept.
struct IndirectParametersGpuMetadata {
    mesh_index: u32,
#ifdef WRITE_INDIRECT_PARAMETERS_METADATA
    early_instance_count: atomic<u32>,
    late_instance_count: atomic<u32>,
#else
    early_instance_count: u32,
    late_instance_count: u32,
#endif
}

// A set of indirect draws issued by one multi-draw: how many there are and where the first is.
struct IndirectBatchSet {
    indirect_parameters_count: atomic<u32>,
    indirect_parameters_base: u32,
}
