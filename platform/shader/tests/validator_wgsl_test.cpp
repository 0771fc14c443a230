// The validator on modules lowered from WGSL text: programs it must accept, and programs whose
// uniformity or interface it must refuse with the message and the places that explain why.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace validator_wgsl_test {

using platform::shader::valid::Capabilities;
using platform::shader::valid::ValidationError;
using platform::shader::valid::ValidationFlags;

// Both pointers refer to string literals, so a Program owns nothing and copies freely. The source
// is kept as text and parsed anew by each test that uses it, because SurvivesMangledModules
// changes the parsed module in place.
struct Program {
  const char* name;
  const char* source;
};

// Renders an error for a failure message: the text from describe(), then for each label the source
// it covers in quotes and the label's own words. It has to work with whatever spans the validator
// hands out, since it runs exactly when something has gone wrong.
std::string explain(std::string_view source, const ValidationError& error) {
  std::string text = error.describe();
  for (const auto& label : error.spans) {
    // The end is cut to the source first and the start then to that end. This order keeps the
    // position given to substr within the source, where it would otherwise throw, and keeps the
    // length from wrapping below zero. A span of 12 to 15 over a 10-byte source becomes 10 to 10
    // and quotes nothing.
    const auto end = std::min<std::size_t>(label.span.end, source.size());
    const auto start = std::min<std::size_t>(label.span.start, end);
    text += "\n  at '" + std::string(source.substr(start, end - start)) + "': " + label.text;
  }
  return text;
}

// Spelled to reach many expression and statement kinds, each in a form the rules allow.
const Program VALID[] = {
    {"helper branching on a uniform argument", R"(
@group(0) @binding(0) var<uniform> mode: u32;
fn slope(x: f32, on: u32) -> f32 { if (on == 1u) { return dpdx(x); } return 0.0; }
@fragment fn main(@location(0) v: f32) -> @location(0) vec4<f32> { return vec4(slope(v, mode)); }
)"},
    {"loop with uniform break", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var acc = vec4(0.0);
  for (var i = 0; i < 4; i++) { acc += textureSample(t, s, uv + vec2(f32(i))); }
  return acc;
})"},
    {"discard then sample", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  if (uv.x > 0.5) { discard; }
  return textureSample(t, s, uv);
})"},
    {"sample level under branch", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  if (uv.x > 0.5) { return textureSampleLevel(t, s, uv, 0.0); }
  return vec4(0.0);
})"},
    {"uniform buffer branch", R"(
struct P { mode: u32 }
@group(0) @binding(0) var<uniform> p: P;
@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  if (p.mode == 1u) { return textureSample(t, s, uv); }
  return vec4(0.0);
})"},
    {"helper storing a uniform value through a pointer", R"(
@group(0) @binding(0) var<uniform> mode: f32;
@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
fn put(q: ptr<function, f32>, v: f32) { *q = v; }
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var q = 0.0;
  put(&q, mode);
  if (q > 0.5) { return textureSample(t, s, uv); }
  return vec4(0.0);
})"},
    {"workgroup id branch barrier", R"(
@compute @workgroup_size(64) fn main(@builtin(workgroup_id) wg: vec3<u32>) {
  if (wg.x == 1u) { workgroupBarrier(); }
})"},
    {"workgroupUniformLoad", R"(
var<workgroup> flag: u32;
@compute @workgroup_size(64) fn main(@builtin(local_invocation_index) i: u32) {
  if (i == 0u) { flag = 1u; }
  let f = workgroupUniformLoad(&flag);
  if (f == 1u) { workgroupBarrier(); }
})"},
    {"atomics", R"(
@group(0) @binding(0) var<storage, read_write> counter: atomic<u32>;
var<workgroup> local: atomic<u32>;
@compute @workgroup_size(64) fn main() {
  atomicStore(&local, 0u);
  let old = atomicAdd(&counter, 1u);
  let r = atomicCompareExchangeWeak(&counter, old, 2u);
  atomicMax(&local, r.old_value);
  _ = atomicLoad(&local);
})"},
    {"switch", R"(
@fragment fn main(@location(0) @interpolate(flat) m: u32) -> @location(0) vec4<f32> {
  var c = vec4(0.0);
  switch m { case 0u: { c = vec4(1.0); } case 1u, 2u: { c = vec4(2.0); break; } default: {} }
  return c;
})"},
    {"matrices and swizzles", R"(
struct U { m: mat4x4<f32>, n: mat3x3<f32>, v: vec3<f32>, }
@group(0) @binding(0) var<uniform> u: U;
@vertex fn main(@location(0) p: vec3<f32>, @builtin(vertex_index) vi: u32) -> @builtin(position) vec4<f32> {
  let q = u.n * p + u.v;
  var arr = array<f32, 3>(1.0, 2.0, 3.0);
  let k = arr[vi % 3u];
  return u.m * vec4(q.xyz, k) * 2.0 + vec4(q, 1.0).wzyx;
})"},
    {"struct io", R"(
struct VOut { @builtin(position) pos: vec4<f32>, @location(0) uv: vec2<f32>, @location(1) @interpolate(flat) id: u32 }
@vertex fn vs(@builtin(instance_index) ii: u32) -> VOut { var o: VOut; o.pos = vec4(0.0); o.uv = vec2(0.5); o.id = ii; return o; }
@fragment fn fs(in: VOut) -> @location(0) vec4<f32> { return vec4(in.uv, f32(in.id), 1.0); }
)"},
    {"textures", R"(
@group(0) @binding(0) var t: texture_2d_array<f32>;
@group(0) @binding(1) var d: texture_depth_2d;
@group(0) @binding(2) var sc: sampler_comparison;
@group(0) @binding(3) var st: texture_storage_2d<rgba8unorm, write>;
@group(0) @binding(4) var c: texture_cube<f32>;
@group(0) @binding(5) var s: sampler;
@group(0) @binding(6) var ms: texture_multisampled_2d<f32>;
@compute @workgroup_size(8, 8) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let dims = textureDimensions(t);
  let v = textureLoad(t, vec2<i32>(id.xy), 0, 0);
  let z = textureSampleCompareLevel(d, sc, vec2(0.5), 0.5);
  let g = textureGather(1, c, s, vec3(1.0));
  let m = textureLoad(ms, vec2<i32>(id.xy), 1);
  let n = textureNumLayers(t);
  textureStore(st, vec2<i32>(id.xy), v * z + g + m + f32(n) + f32(dims.x));
})"},
    {"pointers and functions", R"(
fn bump(p: ptr<function, f32>, by: f32) { *p += by; }
fn pick(a: array<f32, 4>, i: i32) -> f32 { return a[i]; }
@compute @workgroup_size(1) fn main() {
  var x = 1.0;
  bump(&x, 2.0);
  let y = pick(array(1.0, 2.0, 3.0, 4.0), 2);
  _ = x + y;
})"},
    {"overrides and consts", R"(
override size: u32 = 64u;
override scale = 2.0;
const K = array(1, 2, 3);
const V = vec3(1.0, 2.0, 3.0);
var<workgroup> buf: array<f32, size>;
@compute @workgroup_size(size) fn main(@builtin(local_invocation_index) i: u32) {
  buf[i] = scale * f32(K[1]) * V.y;
})"},
    {"runtime array len", R"(
struct B { n: u32, items: array<vec4<f32>> }
@group(0) @binding(0) var<storage, read> b: B;
@group(0) @binding(1) var<storage, read_write> o: array<f32>;
@compute @workgroup_size(1) fn main() { o[0] = f32(arrayLength(&b.items)) + f32(arrayLength(&o)) + b.items[1].x; })"},
    {"derivative filter off", R"(
diagnostic(off, derivative_uniformity);
@fragment fn main(@location(0) x: f32) -> @location(0) vec4<f32> {
  var r = 0.0;
  if (x > 0.5) { r = dpdx(x); }
  return vec4(r);
})"},
    {"fn derivative filter off", R"(
@diagnostic(off, derivative_uniformity)
@fragment fn main(@location(0) x: f32) -> @location(0) vec4<f32> {
  var r = 0.0;
  if (x > 0.5) { r = fwidth(x); }
  return vec4(r);
})"},
    {"math builtins", R"(
@fragment fn main(@location(0) v: vec3<f32>, @location(1) @interpolate(flat) b: vec2<u32>) -> @location(0) vec4<f32> {
  let a = clamp(v, vec3(0.0), vec3(1.0));
  let c = mix(a, v, 0.5);
  let d = mix(a, v, vec3(0.5));
  let e = smoothstep(0.0, 1.0, v.x);
  let f = select(v, a, v > a);
  let g = normalize(cross(a, v)) * length(c) * dot(a, d) + reflect(a, v);
  let h = countOneBits(b) + extractBits(b, 1u, 2u) + insertBits(b, b, 0u, 3u) + (b << vec2(1u)) + (b >> vec2(1u));
  let i = ldexp(v.x, 2) + frexp(v.y).fract + modf(v.z).whole + pow(v.x, 2.0) + atan2(v.x, v.y) + fma(v.x, v.y, v.z);
  let j = unpack4x8unorm(pack4x8unorm(vec4(g, i)));
  let k = determinant(mat2x2(1.0, 2.0, 3.0, 4.0)) + transpose(mat2x3<f32>())[0].x;
  return j + vec4(f32(h.x) + e + f.x + k);
})"},
};

// The assertions in the loop are the fatal kind, so the first program that fails ends the test and
// the ones after it are not tried.
TEST(ValidatorWgsl, AcceptsValidPrograms) {
  for (const Program& p : VALID) {
    // A parse failure is reported apart from a validation failure, so a broken test program is not
    // mistaken for a validator that refuses too much.
    auto module = platform::shader::wgsl::parse_str(p.source);
    ASSERT_TRUE(module.has_value()) << p.name << ": " << module.error().message;
    const auto info = platform::shader::valid::validate(*module, ValidationFlags{}, Capabilities{});
    // The streamed part of a gtest assertion is evaluated only when the assertion fails, so
    // info.error() is read only when there is an error to read.
    ASSERT_TRUE(info.has_value()) << p.name << ":\n" << explain(p.source, info.error());
    // Fatal because the loop below indexes both vectors with one counter. Equal sizes make that
    // indexing valid, and entry i of the info is taken to describe entry point i of the module.
    ASSERT_EQ(info->entry_points.size(), module->entry_points.size()) << p.name;
    // Each entry point must have as many expression records as its function has expressions, so an
    // expression handle can be used to look up its record.
    for (std::size_t i = 0; i < module->entry_points.size(); ++i)
      EXPECT_EQ(info->entry_points[i].expressions.size(),
                module->entry_points[i].function.expressions.size());
    ASSERT_EQ(info->functions.size(), module->functions.size()) << p.name;
  }
}

// What the writers learn: the globals each function and entry point reaches, through calls too, and
// which of them take derivatives.
TEST(ValidatorWgsl, InfoFollowsCalls) {
  // The order of the declarations matters: t, s and hue are globals 0, 1 and 2, and the
  // global_uses vectors below list them in that order. Adding or moving a global means rewriting
  // every expected vector.
  const std::string_view source = R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var<uniform> hue: vec4<f32>;
fn shade(uv: vec2<f32>) -> vec4<f32> { return textureSample(t, s, uv); }
@fragment fn fs(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> { return shade(uv) * hue; }
@vertex fn vs() -> @builtin(position) vec4<f32> { return hue; }
)";
  auto module = platform::shader::wgsl::parse_str(source);
  ASSERT_TRUE(module.has_value()) << module.error().message;
  const auto info = platform::shader::valid::validate(*module);
  ASSERT_TRUE(info.has_value()) << explain(source, info.error());
  // Entry points are kept apart from ordinary functions, so shade is the only one counted here,
  // although the source has three fn declarations.
  ASSERT_EQ(info->functions.size(), 1U);
  // The body of shade names t and s but not hue, hence true, true, false.
  EXPECT_EQ(info->functions[0].global_uses, (std::vector<bool>{true, true, false}));
  // An implicit-level textureSample picks its level from derivatives of the coordinate, so shade
  // counts as taking derivatives without calling dpdx or its like.
  EXPECT_TRUE(info->functions[0].uses_derivatives);
  ASSERT_EQ(info->entry_points.size(), 2U);
  // The body of fs names only hue. The first two flags can come only from the call to shade, which
  // is what shows that uses are merged from callee into caller.
  EXPECT_EQ(info->entry_points[0].global_uses, (std::vector<bool>{true, true, true}));
  // Inherited in the same way, as fs has no derivative or sampling of its own.
  EXPECT_TRUE(info->entry_points[0].uses_derivatives);
  // The vertex entry point calls nothing and reads only hue. A validator that gathered uses for
  // the whole module would set all three flags here.
  EXPECT_EQ(info->entry_points[1].global_uses, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(info->entry_points[1].uses_derivatives);
}

// A program that parses but breaks a uniformity rule, with the three things the error must carry.
// The last two strings are compared with source text exactly, so they must repeat the spacing and
// parentheses of the program.
struct Refused {
  const char* name;
  const char* source;
  const char* message;    // a part of the innermost message
  const char* operation;  // the text under the span of the operation at fault
  // The text under the span of the condition that made control flow non-uniform, or of the non-uniform
  // argument a call passes.
  const char* condition;
};

// The first row follows a requirement through two calls. slope needs its argument 1, `on`, to be
// uniform, counting from 0; relay passes its own argument 1 on and so inherits the need; main
// passes v, an input. The error is therefore expected at the call relay(1.0, v), not at the dpdx
// inside slope, and the other label at the declaration of v. In the rows that branch, the
// condition's span takes in the parentheses around it.
const Refused REFUSED[] = {
    {"helper branching on a non-uniform argument", R"(
fn slope(x: f32, on: f32) -> f32 { if (on > 0.5) { return dpdx(x); } return 0.0; }
fn relay(x: f32, on: f32) -> f32 { return slope(x, on); }
@fragment fn main(@location(0) v: f32) -> @location(0) vec4<f32> { return vec4(relay(1.0, v)); }
)",
     "Call to function [1] 'relay' (for its derivative) needs argument 1 to be uniform", "relay(1.0, v)",
     "@location(0) v: f32"},
    {"loop with non-uniform break", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var acc = vec4(0.0);
  for (var i = 0; i < 4; i++) { if (uv.x > 0.5) { break; } acc += textureSample(t, s, uv); }
  return acc;
})",
     "Implicit-level image sample requires uniform control flow", "textureSample(t, s, uv)", "(uv.x > 0.5)"},
    {"helper with derivative called under branch", R"(
fn d(x: f32) -> f32 { return dpdx(x); }
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var r = 0.0;
  if (uv.x > 0.5) { r = d(uv.y); }
  return vec4(r);
})",
     "Call to function [0] 'd' (for its derivative) requires uniform control flow", "d(uv.y)",
     "(uv.x > 0.5)"},
    {"early return then sample", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  if (uv.x > 0.5) { return vec4(1.0); }
  return textureSample(t, s, uv);
})",
     "Implicit-level image sample requires uniform control flow", "textureSample(t, s, uv)", "(uv.x > 0.5)"},
    {"storage rw branch barrier", R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;
@compute @workgroup_size(64) fn main(@builtin(workgroup_id) wg: vec3<u32>) {
  if (data[0] == 1u) { workgroupBarrier(); }
})",
     "Barrier requires uniform control flow", "workgroupBarrier()", "(data[0] == 1u)"},
    {"private variable holding an input", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
var<private> p: f32;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  p = uv.x;
  if (p > 0.5) { return textureSample(t, s, uv); }
  return vec4(0.0);
})",
     "Implicit-level image sample requires uniform control flow", "textureSample(t, s, uv)", "(p > 0.5)"},
    {"local variable a helper stores an input into", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
fn put(q: ptr<function, f32>, v: f32) { *q = v; }
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var q = 0.0;
  put(&q, uv.x);
  if (q > 0.5) { return vec4(dpdx(uv.y)); }
  return vec4(0.0);
})",
     "Derivative requires uniform control flow", "dpdx(uv.y)", "(q > 0.5)"},
    {"non-uniform local var", R"(
@group(0) @binding(0) var t: texture_2d<f32>;
@group(0) @binding(1) var s: sampler;
@fragment fn main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
  var go = false;
  if (uv.x > 0.5) { go = true; }
  if (go) { return textureSample(t, s, uv); }
  return vec4(0.0);
})",
     "Implicit-level image sample requires uniform control flow", "textureSample(t, s, uv)", "(go)"},
};

// Each program is validated twice, once as it stands, when it must be refused with both places
// labelled, and once with the uniformity checks masked out, when it must pass. The second run
// shows that nothing else in the program is at fault.
TEST(ValidatorWgsl, RefusesNonUniformOperationsWithTheirCondition) {
  for (const Refused& p : REFUSED) {
    const std::string_view source = p.source;
    auto module = platform::shader::wgsl::parse_str(source);
    ASSERT_TRUE(module.has_value()) << p.name << ": " << module.error().message;
    const auto info = platform::shader::valid::validate(*module);
    // Fatal, because the next line takes the error and there is none to take if validation
    // succeeded.
    ASSERT_FALSE(info.has_value()) << p.name;
    const ValidationError& error = info.error();
    // The last entry of the chain is the innermost message. Only a part of it is searched for, so
    // wording around that part may change without touching the table.
    EXPECT_NE(error.chain.back().find(p.message), std::string::npos) << p.name << ":\n"
                                                                     << explain(source, error);
    // Tells whether some label covers exactly this text. Labels may come in any order and there
    // may be more of them than the two looked for, but a span that is one character too wide or
    // too narrow does not count.
    const auto under = [&](const char* text) {
      return std::any_of(error.spans.begin(), error.spans.end(), [&](const auto& label) {
        // The end is compared with the source size before the text is cut out, so a label that
        // runs past the source is simply no match and is not shortened into one.
        return label.span.end <= source.size() &&
               source.substr(label.span.start, label.span.end - label.span.start) == text;
      });
    };
    // Both lookups are non-fatal, so one run reports a missing operation label and a missing
    // condition label together.
    EXPECT_TRUE(under(p.operation)) << p.name << ":\n" << explain(source, error);
    EXPECT_TRUE(under(p.condition)) << p.name << ":\n" << explain(source, error);
    // The uniformity checks alone make these programs invalid.
    EXPECT_TRUE(
        platform::shader::valid::validate(
            *module, ValidationFlags{ValidationFlags::ALL & ~ValidationFlags::CONTROL_FLOW_UNIFORMITY})
            .has_value())
        << p.name;
  }
}

namespace ir = platform::shader::ir;

template <class T>
ir::Handle<T> any_handle(std::mt19937& rng, std::size_t size) {
  // In range, just past the end, or far off.
  const auto pick = static_cast<std::uint32_t>(rng() % (size + 3));
  // With size 5, pick runs from 0 to 7: 0 to 4 are in range and 5 to 7 lie just past the end.
  // About one time in 16 the handle is moved to the top of the 32-bit range instead, where adding
  // at most 15 to 0xFFFFFFF0 cannot wrap round to a small index. With size 0 each result is out of
  // range.
  return ir::Handle<T>::from_index(rng() % 16 == 0 ? 0xFFFF'FFF0U + pick % 16 : pick);
}

// Points one operand, type or index of `e` somewhere else.
void mangle(ir::Expression& e, std::mt19937& rng, std::size_t count, const ir::Module& m) {
  // count is the number of expressions in the function that owns `e`. A handle in range may still
  // name `e` itself or an expression that comes after it, so cycles and forward references arise
  // as well as bad indices.
  const auto h = [&] { return any_handle<ir::Expression>(rng, count); };
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        // The kind is chosen at compile time, since each alternative has different fields and the
        // other branches would not compile for it. Kinds without a branch are left unchanged, so a
        // call does not always alter something.
        if constexpr (std::is_same_v<K, ir::expr::Access>) {
          (rng() % 2 ? k.base : k.index) = h();
        } else if constexpr (std::is_same_v<K, ir::expr::AccessIndex>) {
          // The base moves only half the time, but the index is redrawn on every call.
          if (rng() % 2) k.base = h();
          // Values run from 0 to 5. On a vec3 that means 0 to 2 name a component and 3 to 5 do
          // not.
          k.index = static_cast<std::uint32_t>(rng() % 6);
        } else if constexpr (std::is_same_v<K, ir::expr::Binary>) {
          (rng() % 2 ? k.left : k.right) = h();
          // The operator is redrawn along with one operand, so even a handle that lands in range
          // can leave a pair of types the new operator does not take.
          k.op = static_cast<ir::BinaryOperator>(rng() % 18);
        } else if constexpr (std::is_same_v<K, ir::expr::Unary> || std::is_same_v<K, ir::expr::Derivative>) {
          k.operand = h();
        } else if constexpr (std::is_same_v<K, ir::expr::Load>) {
          // The new handle may well name a plain value, which tests that a load checks the type it
          // reads through as well as the index.
          k.pointer = h();
        } else if constexpr (std::is_same_v<K, ir::expr::Compose>) {
          // The emptiness test comes first because the line below takes a remainder by the number
          // of components, and a remainder by zero is undefined. With no components, the type is
          // changed instead.
          if (!k.components.empty() && rng() % 2) {
            k.components[rng() % k.components.size()] = h();
          } else {
            k.ty = any_handle<ir::Type>(rng, m.types.size());
          }
        } else if constexpr (std::is_same_v<K, ir::expr::Swizzle>) {
          k.vector = h();
          // One of the four pattern slots gets a new component, which may be one that the vector
          // now named does not have.
          k.pattern[rng() % 4] = static_cast<ir::SwizzleComponent>(rng() % 4);
        } else if constexpr (std::is_same_v<K, ir::expr::Math>) {
          k.arg = h();
          // Only the first argument and the function are replaced. The other arguments stay, so
          // the new function may find too many or too few of them.
          k.fun = static_cast<ir::MathFunction>(rng() % 80);
        } else if constexpr (std::is_same_v<K, ir::expr::ZeroValue>) {
          k.ty = any_handle<ir::Type>(rng, m.types.size());
        } else if constexpr (std::is_same_v<K, ir::expr::As>) {
          k.operand = h();
          // Kind and conversion are drawn independently: the conversion is absent half the time
          // and otherwise a number from 0 to 8, so many of the pairs describe no real scalar type.
          k.kind = static_cast<ir::ScalarKind>(rng() % 6);
          k.convert = rng() % 2 ? std::optional<std::uint8_t>(rng() % 9) : std::nullopt;
        } else if constexpr (std::is_same_v<K, ir::expr::ImageSample>) {
          (rng() % 2 ? k.image : k.coordinate) = h();
          // This replaces the whole level setting, not a handle inside it. A sample that had an
          // explicit level, allowed under a branch, becomes one with a bias.
          if (rng() % 2) k.level = ir::SampleLevelBias{h()};
        } else if constexpr (std::is_same_v<K, ir::expr::FunctionArgument>) {
          // Values run from 0 to 3, so in a function with one parameter three of the four name no
          // argument.
          k.index = static_cast<std::uint32_t>(rng() % 4);
        } else if constexpr (std::is_same_v<K, ir::expr::CallResult>) {
          // The result may then claim to come from a function other than the one its call
          // statement names.
          k.function = any_handle<ir::Function>(rng, m.functions.size());
        } else if constexpr (std::is_same_v<K, ir::expr::Literal>) {
          // The literal becomes an unsigned integer from 0 to 7 whatever it was. A float literal
          // thus changes type under the expressions that use it, while its handle stays good.
          k.value.value = ir::Literal::U32{static_cast<std::uint32_t>(rng() % 8)};
        }
      },
      e.kind);
}

void mangle(ir::Block& b, std::mt19937& rng, std::size_t count) {
  // An empty block has nothing to pick, and the remainder by its size at the end of this function
  // would be undefined. The change is then lost, which happens for example on an if without an
  // else.
  if (b.empty()) return;
  const auto h = [&] { return any_handle<ir::Expression>(rng, count); };
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ir::stmt::Emit>) {
          // The range starts anywhere from 0 to count and holds up to two expressions. With count
          // 10 it can be 10 to 12, wholly past the end; other draws give empty ranges or emit an
          // expression a second time. Adding 1 to count also keeps the remainder defined when
          // there are no expressions.
          const auto first = static_cast<std::uint32_t>(rng() % (count + 1));
          k.range =
              ir::Range<ir::Expression>::from_indices(first, first + static_cast<std::uint32_t>(rng() % 3));
        } else if constexpr (std::is_same_v<K, ir::stmt::If>) {
          if (rng() % 2) {
            k.condition = h();
          } else {
            // Goes down into one of the two branches at random, so statements at any depth can be
            // reached.
            mangle(rng() % 2 ? k.accept : k.reject, rng, count);
          }
        } else if constexpr (std::is_same_v<K, ir::stmt::Loop>) {
          // One time in three the break condition is overwritten, and otherwise the change goes
          // into the body or the continuing block.
          if (rng() % 3 == 0) {
            k.break_if = h();
          } else {
            mangle(rng() % 2 ? k.body : k.continuing, rng, count);
          }
        } else if constexpr (std::is_same_v<K, ir::stmt::Block>) {
          mangle(k.block, rng, count);
        } else if constexpr (std::is_same_v<K, ir::stmt::Store>) {
          (rng() % 2 ? k.pointer : k.value) = h();
        } else if constexpr (std::is_same_v<K, ir::stmt::Return>) {
          // The value is set without a look at what the function returns, so a function without a
          // result may now return one.
          k.value = h();
        } else if constexpr (std::is_same_v<K, ir::stmt::Call>) {
          // Only the first argument is moved. The guard matters because helpers without parameters
          // would have no element 0.
          if (!k.arguments.empty()) k.arguments[0] = h();
          // A call without a result keeps none. One that has a result may now point at an
          // expression that is not a call result at all.
          if (k.result) k.result = h();
        } else if constexpr (std::is_same_v<K, ir::stmt::Switch>) {
          // Only the selector changes here; statements inside the cases are not reached.
          k.selector = h();
        } else if constexpr (std::is_same_v<K, ir::stmt::Atomic>) {
          k.pointer = h();
        }
      },
      b[rng() % b.size()].kind);
}

// Hostile IR: valid programs with operands, types, emitted ranges and statement handles pointed
// elsewhere (in range, just past the end, far off) give an error or a pass, never a crash.
TEST(ValidatorWgsl, SurvivesMangledModules) {
  // The standard fixes the sequence mt19937 gives for a seed, so each run makes the same changes
  // and a failure can be repeated. An added, removed or reordered draw, or a new program in VALID,
  // shifts the changes that follow it.
  std::mt19937 rng(20261216);
  std::size_t refused = 0;
  std::size_t runs = 0;
  for (const Program& p : VALID) {
    for (int round = 0; round < 150; ++round) {
      // Parsed again in each round because the changes are made in the module itself; otherwise
      // damage would pile up from round to round.
      auto module = platform::shader::wgsl::parse_str(p.source);
      ASSERT_TRUE(module.has_value());
      ir::Module& m = *module;
      // The limit is drawn again at every test of the condition. The first change is always made,
      // a second follows two times in three, and a third then one time in three. A fourth is
      // impossible, as 3 is never below a limit of at most 3. One, two and three changes thus have
      // odds of 3, 4 and 2 in 9.
      for (int change = 0; change < 1 + static_cast<int>(rng() % 3); ++change) {
        ir::Function* f = nullptr;
        // Helpers are chosen one time in three where there are any. The other path needs at least
        // one entry point for its remainder, which each program in VALID has.
        if (!m.functions.empty() && rng() % 3 == 0) {
          f = &m.functions[ir::Handle<ir::Function>::from_index(
              static_cast<std::uint32_t>(rng() % m.functions.size()))];
        } else {
          f = &m.entry_points[rng() % m.entry_points.size()].function;
        }
        const std::size_t count = f->expressions.size();
        // A function without expressions can only be changed in its body, since an expression
        // index could not be drawn from zero of them.
        if (rng() % 3 == 0 || count == 0) {
          mangle(f->body, rng, count);
        } else {
          // The module goes along because types and functions are numbered per module, while
          // expression handles are limited by this function's count.
          mangle(f->expressions[ir::Handle<ir::Expression>::from_index(
                     static_cast<std::uint32_t>(rng() % count))],
                 rng, count, m);
        }
      }
      // Getting back from this call is the main thing being tested; either outcome is accepted for
      // a single module.
      const auto info = platform::shader::valid::validate(m);
      if (!info.has_value()) {
        ++refused;
        // A refusal must say something. The refusal test above relies on this too when it reads
        // the last entry of the chain.
        EXPECT_FALSE(info.error().chain.empty());
      }
      ++runs;
    }
  }
  // Most changes break something; a validator that refused nothing would not be checking.
  EXPECT_GT(refused, runs / 2);
}

}  // namespace validator_wgsl_test
