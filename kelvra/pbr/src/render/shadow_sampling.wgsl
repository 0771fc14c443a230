#define_import_path kelvra_pbr::shadow_sampling
