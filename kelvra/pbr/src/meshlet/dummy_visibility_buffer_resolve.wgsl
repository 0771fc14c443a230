#define_import_path kelvra_pbr::meshlet_visibility_buffer_resolve

// Empty: shaders import this path only inside blocks no pipeline enables.
