#define_import_path kelvra_pbr::rgb9e5
