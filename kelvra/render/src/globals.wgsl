#define_import_path kelvra_render::globals

struct Globals {
    // Seconds since start-up, wrapped: restarts at 0 after each full hour (3600 s).
    time: f32,
    // Seconds the last frame took.
    delta_time: f32,
    // Frames since start-up, counting from 1; wraps to 0 after 4294967295.
    frame_count: u32,
#ifdef SIXTEEN_BYTE_ALIGNMENT
    // Brings the struct to 16 bytes where uniform structs must be.
    _webgl2_padding: f32
#endif
};
