6#define_import_path my::module
#import a::{b, c as d,
  e::f}
enable f16;

#ifdef A
fn f() -> f32 { return b(#N); }
#else ifdef B
fn f() -> f32 { return d; }
#else
#if N >= 2
fn f() -> f32 { return f::g; }
#endif
#endif
