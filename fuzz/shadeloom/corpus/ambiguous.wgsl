4diagnostic(off, derivative_uniformity);
#import m::x
#import n::x
// x in a comment
/* x /* nested */ x */
let s = "// not a comment";
fn main() { x(); }
