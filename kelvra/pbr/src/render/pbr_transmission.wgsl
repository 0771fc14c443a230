#define_import_path kelvra_pbr::transmission
