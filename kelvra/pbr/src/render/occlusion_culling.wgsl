#define_import_path kelvra_pbr::occlusion_culling

// The occlusion-culling helpers of the mesh shaders. The functions join this library with GPU
// preprocessing, whose culling passes test instance bounds against the depth pyramid; until then
// it declares only its import path, so that shaders may already import it.
