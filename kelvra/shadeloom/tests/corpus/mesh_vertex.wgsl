// The mesh vertex stage.
#import kelvra_pbr::mesh::{Vertex, VertexOutput, vertex_output}

@vertex
fn vertex(vertex: Vertex) -> VertexOutput {
    return vertex_output(vertex);
}
