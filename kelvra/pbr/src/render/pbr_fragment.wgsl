#define_import_path kelvra_pbr::pbr_fragment
