/*
 * Feeds WGSL source strings to the parser and checks the IR module, or the error, that comes back.
 * Programs go through `lowered`, which yields a module even when parsing fails; the tests then
 * pick out functions, statements and expressions with small search helpers and compare them with
 * the expected shapes. `expect_exact_emits` is the structural check that several tests share: it
 * resolves expression types and counts how often each expression is emitted. No shader is
 * executed, so everything is judged from the module, from the writer's text parsed again, or from
 * error messages and spans. Many expectations use fixed handle indices and counts, so they depend
 * on the order of declarations in the source strings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/shader/ir/typifier.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "platform/shader/wgsl/writer.hpp"

namespace wgsl_lower_test {

using namespace platform::shader;
using namespace platform::shader::ir;

// A parse error is recorded as a non-fatal failure along with the source, and an empty module is
// returned. The function returns a value, which rules out the fatal `ASSERT_` macros, so callers
// keep running after a failure and need their own size checks before they index.
Module lowered(const std::string& source) {
  auto m = wgsl::parse_str(source);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message + "\n" + source);
  return m ? std::move(*m) : Module{};
}

// These expressions stand for values that a statement produces, such as a call or an atomic
// operation. The statement itself makes the value available, so `expect_exact_emits` expects no
// emit to cover them.
bool is_statement_result(const Expression& e) {
  return e.get_if<expr::CallResult>() || e.get_if<expr::AtomicResult>() ||
         e.get_if<expr::WorkGroupUniformLoadResult>() || e.get_if<expr::SubgroupBallotResult>() ||
         e.get_if<expr::SubgroupOperationResult>();
}

// Gives the component type of a scalar, vector or matrix: `vec3<f32>` gives f32. Other types, such
// as arrays, structs and pointers, give nullopt, which `expect_exact_emits` then treats as not
// abstract.
std::optional<Scalar> leaf_of(const TypeInner& inner) {
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
  if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
  if (const auto* mat = std::get_if<type::Matrix>(&inner)) return mat->scalar;
  return std::nullopt;
}

// Calls `f` on a statement before going into its nested blocks, and takes the blocks in a fixed
// order: accept before reject, body before continuing, cases as listed. `first_statement` relies
// on this order for what "first" means. A new statement kind that holds blocks has to be added
// here, or its contents go unvisited and emits inside it count as absent.
void each_block(const Block& b, const std::function<void(const Statement&)>& f) {
  for (const auto& s : b) {
    f(s);
    if (const auto* k = s.get_if<stmt::Block>()) each_block(k->block, f);
    if (const auto* k = s.get_if<stmt::If>()) {
      each_block(k->accept, f);
      each_block(k->reject, f);
    }
    if (const auto* k = s.get_if<stmt::Loop>()) {
      each_block(k->body, f);
      each_block(k->continuing, f);
    }
    if (const auto* k = s.get_if<stmt::Switch>()) {
      for (const auto& c : k->cases) each_block(c.body, f);
    }
  }
}

// Every expression that needs evaluating is covered by exactly one emit, and nothing else is; values
// of abstract type are never evaluated.
void expect_exact_emits(const Module& m, const Function& f, const std::string& what) {
  // Growing the typifier up to the last handle resolves the types of all expressions in the
  // function. An empty arena has no last handle, and `size() - 1` would wrap around, hence the
  // guard. If typing fails, the fatal assertion leaves this helper, while the calling test carries
  // on.
  Typifier types;
  if (!f.expressions.empty()) {
    ASSERT_TRUE(
        types.grow(Handle<Expression>::from_index(static_cast<std::uint32_t>(f.expressions.size() - 1)),
                   f.expressions, ResolveContext{m, &f}));
  }
  // Holds counts instead of flags, so an expression covered by two emits shows up as 2 and fails
  // against the expected 1. Nested blocks are included, since an emit may sit in a branch or a
  // loop.
  std::vector<int> covered(f.expressions.size(), 0);
  each_block(f.body, [&](const Statement& s) {
    if (const auto* e = s.get_if<stmt::Emit>()) {
      // An emit with an empty range would cover nothing and so leave the counts untouched; it has
      // to be caught separately here.
      EXPECT_FALSE(e->range.empty()) << what;
      for (const auto h : e->range) ++covered[h.index()];
    }
  });
  for (const auto entry : f.expressions) {
    const auto leaf = leaf_of(types.inner(entry.handle, m.types));
    // A missing leaf makes this false, so an expression of array or struct type is held to the
    // ordinary emit rule.
    const bool abstract =
        leaf && (leaf->kind == ScalarKind::AbstractInt || leaf->kind == ScalarKind::AbstractFloat);
    // All three exemptions must be ruled out before one emit is expected. A call result, for
    // example, is expected to have a count of 0, and covering it by an emit is as much a failure
    // as leaving out an emit for a concrete computation.
    const bool needs = !entry.value.needs_no_emit() && !is_statement_result(entry.value) && !abstract;
    EXPECT_EQ(covered[entry.handle.index()], needs ? 1 : 0)
        << what << ": expression " << entry.handle.index();
  }
}

// Depth-first search in the order of `each_block`, so a match nested in an earlier statement wins
// over a later one at the top level. Returns null when nothing matches. The pointer refers into
// the block, so the module must outlive it.
template <class K>
const K* first_statement(const Block& b) {
  const K* found = nullptr;
  each_block(b, [&](const Statement& s) {
    // The guard keeps the first match: the walk cannot stop early and still visits the remaining
    // statements.
    if (!found) found = s.get_if<K>();
  });
  return found;
}

// Collects matches in arena order, which tests use to index the result. The pointers outlive the
// loop's `entry`, so `entry.value` has to refer into the arena and not hold a copy; the function
// must stay alive while they are used.
template <class K>
std::vector<const K*> expressions_of(const Function& f) {
  std::vector<const K*> out;
  for (const auto entry : f.expressions) {
    if (const auto* k = entry.value.get_if<K>()) out.push_back(k);
  }
  return out;
}

// Entry points are stored apart from `m.functions`, so they have their own index, starting at 0.
// `at` throws when the module has too few, for example the empty one `lowered` returns after an
// error.
const Function& entry(const Module& m, std::size_t i = 0) { return m.entry_points.at(i).function; }

// Several tests depend on the layout of this program. `SCALE` is its sole constant and is used by
// `helper` before it is declared; `vs` is entry point 0 and `fs` is 1; `fs` makes three texture
// sampling calls in a set order and one math call, `mix`. Adding a sampling or math call to `fs`,
// or moving the members of `VertexOut`, changes what BuiltInShapes and EntryPointInterface find.
const char* const VERTEX_FRAGMENT = R"(
struct Camera { view_proj: mat4x4<f32>, position: vec3<f32>, time: f32 }
struct VertexOut {
  @builtin(position) @invariant clip: vec4<f32>,
  @location(0) uv: vec2f,
  @location(1) @interpolate(flat) id: u32,
  @location(2) @interpolate(linear, centroid) w: f32,
}
@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var tex: texture_2d_array<f32>;
@group(0) @binding(2) var samp: sampler;
@group(0) @binding(3) var shadow: texture_depth_2d;
@group(0) @binding(4) var cmp: sampler_comparison;
fn helper(x: f32) -> f32 { return x * SCALE + 1; }
const SCALE = 2.0;
@vertex
fn vs(@builtin(vertex_index) vi: u32, @location(0) pos: vec3<f32>) -> VertexOut {
  var out: VertexOut;
  out.clip = camera.view_proj * vec4(pos, 1.0);
  out.uv = vec2(f32(vi & 1u), f32(vi >> 1u));
  out.id = vi;
  out.w = helper(pos.x);
  out.clip.x += out.w;
  return out;
}
@fragment
fn fs(in: VertexOut) -> @location(0) vec4<f32> {
  let c = textureSample(tex, samp, in.uv, 2);
  let lit = textureSampleCompareLevel(shadow, cmp, in.uv, 0.5);
  let g = textureGather(2, tex, samp, in.uv, 0);
  var acc = vec3(0.0);
  for (var i = 0; i < 4; i++) {
    if (i == 2) { continue; }
    acc += c.rgb * f32(i) * lit;
  }
  if (c.a < 0.1) { discard; }
  return vec4(mix(acc, g.xyz, 0.5), c.a);
}
)";

// ModuleScopeDeclarations and BuiltInShapes count what is declared here: two constants, two
// overrides, five module variables, two plain functions and one entry point. The order of the
// variables and overrides matters as well, since they are looked up by index. `weights` uses `N`
// and `@workgroup_size` uses `WG`, which covers a constant needed ahead of its declaration and an
// override as a size.
const char* const COMPUTE = R"(
enable f16;
struct Particle { pos: vec3<f32>, @align(16) vel: vec3<f32>, @size(8) life: f32 }
struct Particles { count: atomic<u32>, items: array<Particle> }
@group(0) @binding(0) var<storage, read_write> particles: Particles;
@group(0) @binding(1) var<storage> weights: array<f32, N>;
@group(0) @binding(2) var out_tex: texture_storage_2d<rgba8unorm, write>;
var<workgroup> shared_data: array<f32, 64>;
var<private> counter: i32 = 3;
override WG: u32 = 64;
@id(7) override gain: f32 = 1.5;
const N = 4u;
const ARR = array(1, 2, 3);
fn pick(i: i32) -> i32 {
  switch i {
    case 0, 1: { return 10; }
    case 2: { return ARR[1]; }
    default: { return -1; }
  }
}
fn mutate(p: ptr<function, vec3<f32>>) { (*p).x = 2.0; *p = *p * 2.0; }
@compute @workgroup_size(WG, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) li: u32) {
  let idx = atomicAdd(&particles.count, 1u);
  atomicStore(&particles.count, 0u);
  let old = atomicCompareExchangeWeak(&particles.count, 0u, 1u);
  if (old.exchanged) { counter++; }
  shared_data[li] = f32(gid.x) * gain;
  workgroupBarrier();
  let s = workgroupUniformLoad(&shared_data[0]);
  var v = vec3<f32>(1.0, 2.0, 3.0);
  mutate(&v);
  var total = 0.0;
  var k = 0u;
  while k < arrayLength(&particles.items) { total += particles.items[k].life; k = k + 1u; }
  loop {
    k -= 1u;
    if k == 0u { break; }
    continuing { break if k < 2u; }
  }
  let m = mat2x2<f32>(1.0, 2.0, 3.0, gain) * mat2x2(vec2(1.0, 0.0), vec2(0.0, 1.0));
  let h: f16 = 1.5h;
  let sel = select(1.0, 2.0, determinant(m) > 0.0);
  let fr = modf(sel);
  textureStore(out_tex, vec2<i32>(gid.xy),
               vec4(clamp(total, 0, 1), fr.fract, f32(bitcast<u32>(sel)), f32(pick(2)) + f32(h) + s));
  _ = weights[0];
}
)";

// The programs lower, every emit covers exactly what needs evaluating, and the writer's text of the
// module lowers again.
TEST(WgslLower, ProgramsRoundTripThroughTheWriter) {
  // The two large programs are followed by smaller ones for features they lack: multisampled, 3D
  // and cube textures, derivatives and bit operations, then subgroups, then the primitive index.
  // The last two need their `enable` line, as RejectsInvalidPrograms shows for the same features
  // without it.
  const char* const programs[] = {
      VERTEX_FRAGMENT,
      COMPUTE,
      R"(
@group(0) @binding(0) var ms: texture_multisampled_2d<f32>;
@group(0) @binding(1) var t3: texture_3d<u32>;
@group(0) @binding(2) var cube: texture_cube<f32>;
@group(0) @binding(3) var s: sampler;
@group(0) @binding(4) var rw: texture_storage_2d<r32float, read_write>;
@fragment fn fs(@location(0) uv: vec2<f32>, @builtin(front_facing) ff: bool) -> @location(0) vec4<f32> {
  let l = textureLoad(ms, vec2(0, 0), 1) + vec4<f32>(textureLoad(t3, vec3(1, 2, 3), 0));
  let dim = textureDimensions(cube, 0) + textureDimensions(ms);
  let n = textureNumLevels(cube) + textureNumSamples(ms);
  let c = textureSampleLevel(cube, s, vec3(uv, 1.0), 0.0) + textureSampleGrad(cube, s, vec3(uv, 1.0), vec3(dpdx(uv), 0), vec3(0.0));
  textureStore(rw, vec2(0u, 0u), textureLoad(rw, vec2(1, 1)));
  let w = fwidthFine(uv.x) + length(uv) + distance(uv, vec2(0.5)) + dot(uv, uv) + max(1.0, uv.y);
  let b = all(vec2(ff, false)) || any(uv > vec2(0.5));
  let bits = countOneBits(5u) + extractBits(7u, 1u, 2u) + firstLeadingBit(dim.x) + pack4x8unorm(c);
  let ex = ldexp(uv.x, 2) + sqrt(2) + pow(uv.x, 2.0) + frexp(uv).fract.y + transpose(mat2x3<f32>())[0].x;
  return l + c * (f32(n) + w + f32(bits) + ex) * f32(b) + vec4(f32(insertBits(1, 2, 3u, 4u)));
})",
      R"(
enable subgroups;
@group(0) @binding(0) var<storage, read_write> data: array<f32>;
@compute @workgroup_size(64)
fn main(@builtin(subgroup_invocation_id) sid: u32, @builtin(global_invocation_id) gid: vec3<u32>) {
  const K = 2;
  var local: array<f32, K>;
  let v = data[gid.x];
  let b = subgroupBallot(v > 0.0);
  local[1] = subgroupAdd(v) + subgroupExclusiveMul(v) + subgroupShuffle(v, sid ^ 1u) + quadSwapX(v);
  data[gid.x] = local[1] + f32(b.x) + select(0.0, 1.0, subgroupAll(v > 0.0) && bool(1));
})",
      R"(
enable primitive_index;
@fragment fn fs(@builtin(primitive_index) p: u32) -> @location(0) vec4<f32> {
  return vec4(f32(p & 1u));
})",
  };
  for (const char* source : programs) {
    const Module m = lowered(source);
    // Plain functions and entry points live in separate containers, so both need a pass. The
    // function's name is optional and is dereferenced here; each function in these programs has
    // one.
    for (const auto f : m.functions) expect_exact_emits(m, f.value, *f.value.name);
    for (const auto& ep : m.entry_points) expect_exact_emits(m, ep.function, ep.name);
    const auto text = wgsl::write_module(m);
    // Fatal because `*text` is read next; a writer failure therefore ends the test before the
    // remaining programs are tried.
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // The second parse has to succeed, but its module is not compared with the first. A writer
    // change that alters meaning yet still gives valid WGSL would pass here.
    const auto again = wgsl::parse_str(*text);
    EXPECT_TRUE(again.has_value()) << (again ? "" : again.error().message) << "\n" << *text;
  }
}

// Declarations may come after their uses; constants keep abstract types, overrides and variables get
// their ids, spaces and access defaults.
TEST(WgslLower, ModuleScopeDeclarations) {
  const Module m = lowered(COMPUTE);
  // The count is checked first because the lines below build handles from raw indices.
  ASSERT_EQ(m.constants.size(), 2U);
  const Constant& n = m.constants[Handle<Constant>::from_index(0)];
  EXPECT_EQ(n.name, "N");  // `weights` needs N first
  // The suffix in `4u` makes the constant a concrete 32-bit unsigned integer, in contrast to
  // `SCALE` below.
  EXPECT_EQ(m.types[n.ty].inner, (TypeInner{type::Scalar{{ScalarKind::Uint, 4}}}));
  const Constant& arr = m.constants[Handle<Constant>::from_index(1)];
  const auto* arr_ty = std::get_if<type::Array>(&m.types[arr.ty].inner);
  ASSERT_NE(arr_ty, nullptr);
  // `array(1, 2, 3)` states no size; the 3 comes from the number of arguments.
  EXPECT_EQ(arr_ty->size, ArraySize{3U});

  const Module vf = lowered(VERTEX_FRAGMENT);
  const Constant& scale = vf.constants[Handle<Constant>::from_index(0)];
  // `2.0` has no suffix and the constant no declared type, so it keeps the abstract float type, 8
  // bytes wide, instead of becoming f32.
  EXPECT_EQ(vf.types[scale.ty].inner, (TypeInner{type::Scalar{{ScalarKind::AbstractFloat, 8}}}));

  ASSERT_EQ(m.overrides.size(), 2U);
  // `WG` has no `@id`, so its id stays empty and no number is made up for it; `gain` carries
  // `@id(7)`.
  EXPECT_EQ(m.overrides[Handle<Override>::from_index(0)].id, std::nullopt);
  EXPECT_EQ(m.overrides[Handle<Override>::from_index(1)].id, 7);

  // The spaces come out in declaration order: `particles`, `weights`, `out_tex`, `shared_data`,
  // `counter`. The size check guards the indexing that follows.
  std::vector<AddressSpace> spaces;
  for (const auto g : m.global_variables) spaces.push_back(g.value.space);
  ASSERT_EQ(spaces.size(), 5U);
  EXPECT_EQ(spaces[0],
            (AddressSpace{AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}}));
  // `weights` is declared as `var<storage>` with no access mode, and WGSL's default for storage is
  // read, so just LOAD is set. `particles` names `read_write` and gets both bits.
  EXPECT_EQ(spaces[1], (AddressSpace{AddressSpaceKind::Storage, {StorageAccess::LOAD}}));
  EXPECT_EQ(spaces[1].access.bits, StorageAccess::LOAD);
  // A texture is declared without an address space in the source; the lowering gives it the Handle
  // space.
  EXPECT_EQ(spaces[2].kind, AddressSpaceKind::Handle);
  EXPECT_EQ(spaces[3].kind, AddressSpaceKind::WorkGroup);
  EXPECT_EQ(spaces[4].kind, AddressSpaceKind::Private);
  EXPECT_EQ(m.global_variables[Handle<GlobalVariable>::from_index(2)].binding, (ResourceBinding{0, 2}));
  EXPECT_TRUE(m.global_variables[Handle<GlobalVariable>::from_index(4)].init.has_value());

  ASSERT_EQ(m.functions.size(), 2U);  // entry points are kept apart
  ASSERT_EQ(m.entry_points.size(), 1U);
  const EntryPoint& ep = m.entry_points[0];
  EXPECT_EQ(ep.stage, ShaderStage::Compute);
  // `@workgroup_size(WG, 1)` has an override as its first size, so that slot holds 0 and the real
  // size is found through `workgroup_size_overrides`. The second slot is the literal 1, and the
  // third was left out and defaults to 1.
  EXPECT_EQ(ep.workgroup_size, (std::array<std::uint32_t, 3>{0, 1, 1}));
  ASSERT_TRUE(ep.workgroup_size_overrides.has_value());
  const auto wg = (*ep.workgroup_size_overrides)[0];
  ASSERT_TRUE(wg.has_value());
  // The slot's handle points into the module's global expressions, not into the entry point's own
  // arena, so it must be looked up there.
  EXPECT_NE(m.global_expressions[*wg].get_if<expr::Override>(), nullptr);
  EXPECT_FALSE((*ep.workgroup_size_overrides)[1].has_value());
}

// Member offsets follow alignment, @align and @size; array strides round the element size up to its
// alignment; the struct span is rounded to the struct alignment.
TEST(WgslLower, StructLayout) {
  const Module m = lowered(R"(
struct Inner { a: vec3<f32>, b: f32 }
struct S {
  x: f32,
  v: vec3<f32>,
  @align(32) m: mat3x3<f32>,
  arr: array<vec3<f32>, 2>,
  @size(32) inner: Inner,
  last: vec2<f32>,
}
@group(0) @binding(0) var<storage> s: S;)");
  // The struct is found by name because its position among the types depends on which types were
  // registered before it.
  const Type* st = nullptr;
  for (const auto t : m.types) {
    if (t.value.name == "S") st = &t.value;
  }
  ASSERT_NE(st, nullptr);
  const auto& s = std::get<type::Struct>(st->inner);
  std::vector<std::uint32_t> offsets;
  for (const auto& member : s.members) offsets.push_back(member.offset);
  // Traced: `x` takes 0 to 4; `v` aligns to 16 and ends at 28; `m` moves to 32 and its three
  // 16-byte columns end at 80; `arr` takes two strides of 16 and ends at 112; `inner` would need
  // 16 bytes but `@size(32)` carries it to 144; `last` aligns to 8, so it starts at 144 and ends
  // at 152.
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 16, 32, 80, 112, 144}));
  // The last member ends at 152, and the next multiple of 32 is 160.
  EXPECT_EQ(s.span, 160U);  // aligned to the 32 of `m`
  const auto& arr = std::get<type::Array>(m.types[s.members[3].ty].inner);
  // A `vec3<f32>` is 12 bytes with an alignment of 16, so each element takes up 16.
  EXPECT_EQ(arr.stride, 16U);
}

// Abstract numbers become i32 or f32 where a concrete type is needed, and the type the context wants
// where it wants one.
TEST(WgslLower, AbstractNumbersTakeTheTypeTheyMeet) {
  const Module m = lowered(R"(
const BIG = 1 + 2.5;
@compute @workgroup_size(1) fn main() {
  let a = 1;
  let b: f32 = 2;
  let c = 3u + 4;
  var d = vec2(1, 2);
  let e = d.x + 5;
})");
  // `1 + 2.5` mixes an abstract integer with an abstract float; the sum takes the float type and
  // stays abstract, since nothing asks for a concrete one.
  EXPECT_EQ(m.types[m.constants[Handle<Constant>::from_index(0)].ty].inner,
            (TypeInner{type::Scalar{{ScalarKind::AbstractFloat, 8}}}));
  const Function& f = entry(m);
  // Finds the expression bound to a `let` name. A missing name records a failure and falls back to
  // expression 0, because a reference has to be returned. The explicit reference return type
  // matters: without it the lambda would return a copy, and the pointer taken from `named("e")`
  // below would dangle.
  auto named = [&](const std::string& name) -> const Expression& {
    for (const auto& [h, n] : f.named_expressions) {
      if (n == name) return f.expressions[h];
    }
    ADD_FAILURE() << name;
    return f.expressions[Handle<Expression>::from_index(0)];
  };
  EXPECT_EQ(named("a"), Expression(expr::Literal{{Literal::I32{1}}}));
  EXPECT_EQ(named("b"), Expression(expr::Literal{{Literal::F32{2}}}));
  // `3u` makes the abstract 4 a u32, and the sum of two literals is folded during lowering, so one
  // literal 7 is left instead of a binary expression.
  EXPECT_EQ(named("c"), Expression(expr::Literal{{Literal::U32{7}}}));
  // `d.x` is read from a variable, so this addition cannot be folded and stays a binary
  // expression. Its right operand shows that the abstract 5 took on i32 from `d.x`.
  const auto* e = named("e").get_if<expr::Binary>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(f.expressions[e->right], Expression(expr::Literal{{Literal::I32{5}}}));
  // `d` is variable 0 because the `let` names before it create no local variables. A variable
  // needs a concrete type, so `vec2(1, 2)` settles on i32 components.
  const auto& d = f.local_variables[Handle<LocalVariable>::from_index(0)];
  EXPECT_EQ(m.types[d.ty].inner, (TypeInner{type::Vector{VectorSize::Bi, {ScalarKind::Sint, 4}}}));
  expect_exact_emits(m, f, "main");
}

// A function takes the values of abstract constants, never references to them, and evaluates no
// abstract value: what the SPIR-V writer receives has concrete types only.
TEST(WgslLower, FunctionsEvaluateNoAbstractValues) {
  const Module m = lowered(R"(
const LUMA = vec3(0.25, 0.5, 0.25);
const HALF = LUMA * 0.5;
@fragment fn main(@location(0) c: vec3<f32>) -> @location(0) vec4<f32> {
  let flipped = (1.0 - abs(c.yx)) * select(vec2(-1.0), vec2(1.0), c.xy >= vec2(0.0));
  return vec4(dot(c, LUMA) + HALF.x + flipped.x);
})");
  const Function& f = entry(m);
  // Both module constants are abstract here, so no constant expression at all may remain.
  // `HALF.x`, for instance, has to arrive as a value: 0.25 * 0.5 = 0.125.
  for (const auto e : f.expressions) EXPECT_EQ(e.value.get_if<expr::Constant>(), nullptr) << e.handle.index();
  expect_exact_emits(m, f, "main");
}

// A variable used as a value is loaded; `&v` passes the variable itself; a component assignment stores
// through an access; pointers are dereferenced with `*`.
TEST(WgslLower, ReferencesAndPointers) {
  const Module m = lowered(R"(
fn put(p: ptr<function, vec3<f32>>) { (*p).y = 2.0; }
@compute @workgroup_size(1) fn main() {
  var v = vec3<f32>();
  put(&v);
  v.x = 1.0;
  let w = v.zy;
})");
  const Function& put = m.functions[Handle<Function>::from_index(0)];
  // The one assignment in `put` is `(*p).y = 2.0`, so the store's pointer should be an access with
  // index 1, for `y`.
  const auto* store = first_statement<stmt::Store>(put.body);
  ASSERT_NE(store, nullptr);
  const auto* access = put.expressions[store->pointer].get_if<expr::AccessIndex>();
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->index, 1U);
  // The base is the argument itself, with no load in between: `*p` on a pointer argument names the
  // memory it points to, and loading it would give a value that cannot be stored through.
  EXPECT_NE(put.expressions[access->base].get_if<expr::FunctionArgument>(), nullptr);

  const Function& f = entry(m);
  const auto* call = first_statement<stmt::Call>(f.body);
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->arguments.size(), 1U);
  // The argument must be the variable expression. A load here would pass a copy of `v`, and what
  // `put` writes would not reach the caller.
  EXPECT_NE(f.expressions[call->arguments[0]].get_if<expr::LocalVariable>(), nullptr);
  EXPECT_FALSE(call->result.has_value());
  std::vector<const stmt::Store*> stores;
  each_block(f.body, [&](const Statement& s) {
    if (const auto* st = s.get_if<stmt::Store>()) stores.push_back(st);
  });
  // `v.x = 1.0` accounts for the single store. The starting value `vec3<f32>()` is not stored by a
  // statement, since `v` is declared outside any loop.
  ASSERT_EQ(stores.size(), 1U);
  // Handle 1 is the expression for `v` and index 0 is `x`. The handle is a fixed position in the
  // arena, so lowering that creates expressions in another order needs a new number here.
  EXPECT_EQ(f.expressions[stores[0]->pointer],
            Expression(expr::AccessIndex{Handle<Expression>::from_index(1), 0}));
  const auto swizzles = expressions_of<expr::Swizzle>(f);
  ASSERT_EQ(swizzles.size(), 1U);
  // `v.zy` reads a value, so the vector is loaded first and the swizzle applies to the loaded
  // value, not to the variable.
  EXPECT_NE(f.expressions[swizzles[0]->vector].get_if<expr::Load>(), nullptr);
  EXPECT_EQ(swizzles[0]->pattern[0], SwizzleComponent::Z);
}

// `for` and `while` become loops that test their condition first; switch clauses with several
// selectors fall through to one body; `x++` is load, add, store.
TEST(WgslLower, ControlFlowShapes) {
  const Module m = lowered(R"(
@fragment fn main(@location(0) @interpolate(flat) s: i32) {
  for (var i = 0u; i < 4u; i++) { if i == 2u { break; } }
  switch s { case 1, 2: { discard; } default: {} }
})");
  const Function& f = entry(m);
  // The `for` is wrapped in a block of its own, which keeps `i` in scope for the loop alone; the
  // loop is therefore searched for inside that block.
  const auto* outer = first_statement<stmt::Block>(f.body);
  ASSERT_NE(outer, nullptr);
  const auto* loop = first_statement<stmt::Loop>(outer->block);
  ASSERT_NE(loop, nullptr);
  // The comparison `i < 4u` has to be emitted before it can be tested, so leading emits are
  // skipped to reach the first statement that acts.
  std::size_t at = 0;
  while (at < loop->body.size() && loop->body[at].get_if<stmt::Emit>()) ++at;
  ASSERT_LT(at, loop->body.size());
  const auto* check = loop->body[at].get_if<stmt::If>();
  ASSERT_NE(check, nullptr);
  // The loop goes on when the condition holds and leaves when it does not: accept is empty and the
  // break sits in reject. The condition is thus used as written, without a negation.
  EXPECT_TRUE(check->accept.empty());
  ASSERT_EQ(check->reject.size(), 1U);
  EXPECT_NE(check->reject[0].get_if<stmt::Break>(), nullptr);
  // The update `i++` goes into the continuing block, so a `continue` in the body would still run
  // it.
  EXPECT_NE(first_statement<stmt::Store>(loop->continuing), nullptr);

  const auto* sw = first_statement<stmt::Switch>(f.body);
  ASSERT_NE(sw, nullptr);
  // `case 1, 2` becomes two cases, and `default` makes three. The case for 1 is empty and falls
  // through to the case for 2, which holds the shared body, so the `discard` appears once.
  ASSERT_EQ(sw->cases.size(), 3U);
  EXPECT_EQ(sw->cases[0].value, SwitchValue{1});
  EXPECT_TRUE(sw->cases[0].fall_through);
  EXPECT_TRUE(sw->cases[0].body.empty());
  EXPECT_EQ(sw->cases[1].value, SwitchValue{2});
  EXPECT_FALSE(sw->cases[1].fall_through);
  EXPECT_NE(first_statement<stmt::Kill>(sw->cases[1].body), nullptr);
  EXPECT_TRUE(std::holds_alternative<SwitchDefault>(sw->cases[2].value));
}

// A variable declared inside a loop starts from its initial value on every iteration: its constant
// value is stored where it is declared, not set once as the variable's initialiser. Outside loops the
// initialiser carries it.
TEST(WgslLower, LoopVariablesStartAfreshEachIteration) {
  const Module m = lowered(R"(
@compute @workgroup_size(1) fn main() {
  var once = 1;
  loop {
    var fresh = 0;
    fresh += once;
    continuing { var step = 2; break if fresh + step > 3; }
  }
})");
  const Function& f = entry(m);
  ASSERT_EQ(f.local_variables.size(), 3U);
  for (const auto entry : f.local_variables) {
    // `once` is the sole variable declared outside the loop, so it alone may keep an initialiser.
    // `step` counts as inside even though it is declared in the continuing block.
    const bool in_loop = entry.value.name != "once";
    EXPECT_EQ(entry.value.init.has_value(), !in_loop) << *entry.value.name;
  }
  const auto* loop = first_statement<stmt::Loop>(f.body);
  ASSERT_NE(loop, nullptr);
  // The first store in the body has to be the reset of `fresh`, and a literal value identifies it,
  // since `fresh += once` stores a sum. With the reset, `fresh` is 1 after the addition on each
  // pass; without it, the second pass would reach 2 and the exit test `2 + 2 > 3` would turn true.
  const auto* store = first_statement<stmt::Store>(loop->body);
  ASSERT_NE(store, nullptr);
  EXPECT_NE(f.expressions[store->value].get_if<expr::Literal>(), nullptr);
  EXPECT_NE(first_statement<stmt::Store>(loop->continuing), nullptr);
  expect_exact_emits(m, f, "main");
}

// The right side of `&&` and `||` runs only when the left does not decide: a call there is made in a
// branch, and the result goes through a variable.
TEST(WgslLower, ShortCircuitAroundCalls) {
  const Module m = lowered(R"(
var<private> hits: i32;
fn side(x: i32) -> bool { hits += x; return x > 0; }
fn f(a: bool) -> bool { return a && side(1); })");
  // `side` is function 0 and `f` is function 1. `side` changes `hits`, which makes it matter
  // whether the call runs at all.
  const Function& f = m.functions[Handle<Function>::from_index(1)];
  const auto* branch = first_statement<stmt::If>(f.body);
  ASSERT_NE(branch, nullptr);
  EXPECT_NE(f.expressions[branch->condition].get_if<expr::FunctionArgument>(), nullptr);
  EXPECT_NE(first_statement<stmt::Call>(branch->accept), nullptr);
  EXPECT_TRUE(branch->reject.empty());
  // Comparing pointers shows that the first call anywhere in `f` is the one inside the branch, so
  // none is made before `a` has been tested.
  EXPECT_EQ(first_statement<stmt::Call>(f.body), first_statement<stmt::Call>(branch->accept));
  const auto* ret = first_statement<stmt::Return>(f.body);
  ASSERT_NE(ret, nullptr);
  // The return value is a load because the two paths meet in a variable. With reject empty, the
  // result for a false `a` has to come from what the variable holds without the branch.
  EXPECT_NE(f.expressions[*ret->value].get_if<expr::Load>(), nullptr);
  expect_exact_emits(m, f, "f");
}

// Built-in calls take the IR's shapes: the layer of an arrayed texture, the level of a comparison,
// the gathered component, atomics with their result, split-float results with their predeclared type.
TEST(WgslLower, BuiltInShapes) {
  const Module vf = lowered(VERTEX_FRAGMENT);
  const Function& fs = entry(vf, 1);
  // The samples follow the order of the calls in `fs`: `textureSample` on the array texture,
  // `textureSampleCompareLevel` on the depth texture, `textureGather` on the array texture.
  const auto samples = expressions_of<expr::ImageSample>(fs);
  ASSERT_EQ(samples.size(), 3U);
  EXPECT_TRUE(samples[0]->array_index.has_value());
  EXPECT_TRUE(std::holds_alternative<SampleLevelAuto>(samples[0]->level));
  EXPECT_TRUE(samples[1]->depth_ref.has_value());
  // `textureSampleCompareLevel` takes no level argument in WGSL and reads level 0, which the IR
  // spells out; plain `textureSample` leaves the level to be chosen automatically.
  EXPECT_TRUE(std::holds_alternative<SampleLevelZero>(samples[1]->level));
  // The leading 2 in `textureGather(2, ...)` selects the component, counted from 0, so it maps to
  // Z.
  EXPECT_EQ(samples[2]->gather, SwizzleComponent::Z);
  EXPECT_TRUE(samples[2]->array_index.has_value());
  const auto maths = expressions_of<expr::Math>(fs);
  ASSERT_EQ(maths.size(), 1U);
  ASSERT_TRUE(maths[0]->arg2.has_value());
  EXPECT_NE(fs.expressions[*maths[0]->arg2].get_if<expr::Splat>(), nullptr);  // mix(vec3, vec3, f32)

  const Module m = lowered(COMPUTE);
  const Function& main = entry(m);
  std::vector<const stmt::Atomic*> atomics;
  each_block(main.body, [&](const Statement& s) {
    if (const auto* a = s.get_if<stmt::Atomic>()) atomics.push_back(a);
  });
  // `atomicAdd` and `atomicCompareExchangeWeak` make up the two; the `atomicStore` between them
  // does not become an atomic statement. The second carries a `compare` operand, which marks it as
  // an exchange.
  ASSERT_EQ(atomics.size(), 2U);
  EXPECT_EQ(atomics[0]->fun.op, AtomicOperation::Add);
  ASSERT_TRUE(atomics[0]->result.has_value());
  // The result type is looked up in the module by its structure, as an unnamed u32. The lookup is
  // dereferenced at once, so that type must already be registered.
  EXPECT_EQ(main.expressions[*atomics[0]->result],
            Expression(expr::AtomicResult{
                *m.types.get_handle(Type{std::nullopt, type::Scalar{{ScalarKind::Uint, 4}}}), false}));
  EXPECT_TRUE(atomics[1]->fun.compare.has_value());
  EXPECT_EQ(m.special_types.predeclared_types.size(), 2U);  // modf and compare-exchange results
  EXPECT_NE(first_statement<stmt::WorkGroupUniformLoad>(main.body), nullptr);
  const auto* barrier = first_statement<stmt::ControlBarrier>(main.body);
  ASSERT_NE(barrier, nullptr);
  EXPECT_EQ(barrier->barrier.bits, Barrier::WORK_GROUP);
}

// Bindings of arguments, results and members; stage attributes.
TEST(WgslLower, EntryPointInterface) {
  const Module m = lowered(VERTEX_FRAGMENT);
  ASSERT_EQ(m.entry_points.size(), 2U);
  const EntryPoint& vs = m.entry_points[0];
  EXPECT_EQ(vs.stage, ShaderStage::Vertex);
  // The flag is false because `vi` has no `@invariant`; the position member of `VertexOut` has it
  // and is expected with true.
  EXPECT_EQ(vs.function.arguments[0].binding,
            (std::optional<Binding>{BuiltIn{BuiltInKind::VertexIndex, false}}));
  EXPECT_EQ(vs.function.arguments[1].binding, (std::optional<Binding>{Location{0, {}, {}, {}}}));
  const auto& out = std::get<type::Struct>(m.types[vs.function.result->ty].inner);
  EXPECT_EQ(out.members[0].binding, (std::optional<Binding>{BuiltIn{BuiltInKind::Position, true}}));
  // `@interpolate(flat)` names no sampling, so that field stays empty and no default is filled in;
  // `linear, centroid` on the next member sets both.
  EXPECT_EQ(out.members[2].binding, (std::optional<Binding>{Location{1, Interpolation::Flat, {}, {}}}));
  EXPECT_EQ(out.members[3].binding,
            (std::optional<Binding>{Location{2, Interpolation::Linear, Sampling::Centroid, {}}}));
  EXPECT_EQ(m.entry_points[1].function.result->binding, (std::optional<Binding>{Location{0, {}, {}, {}}}));

  const Module early = lowered(R"(
enable dual_source_blending;
struct Out { @location(0) @blend_src(0) a: vec4f, @location(0) @blend_src(1) b: vec4f }
@fragment fn main() -> Out { return Out(vec4f(), vec4f()); })");
  ASSERT_EQ(early.entry_points.size(), 1U);
  const auto& blend = std::get<type::Struct>(early.types[early.entry_points[0].function.result->ty].inner);
  // Both members use location 0 and differ in their blend source, so the last field must keep the
  // 1 for the second one.
  EXPECT_EQ(blend.members[1].binding, (std::optional<Binding>{Location{0, {}, {}, 1U}}));
}

// Directives: diagnostic filters chain at module scope, a function's @diagnostic hangs below them.
TEST(WgslLower, DirectivesAndFilters) {
  const Module m = lowered(R"(
diagnostic(off, derivative_uniformity);
diagnostic(warning, tool.rule);
requires readonly_and_readwrite_storage_textures;
@diagnostic(info, other_rule) fn f() {})");
  ASSERT_TRUE(m.diagnostic_filter_leaf.has_value());
  // The leaf is the latest directive, and following parents leads back to earlier ones:
  // `tool.rule` first, then `derivative_uniformity`, the reverse of the source order.
  const auto& leaf = m.diagnostic_filters[*m.diagnostic_filter_leaf];
  EXPECT_EQ(leaf.inner, (DiagnosticFilter{Severity::Warning, UserRule{"tool", "rule"}}));
  ASSERT_TRUE(leaf.parent.has_value());
  EXPECT_EQ(m.diagnostic_filters[*leaf.parent].inner,
            (DiagnosticFilter{Severity::Off, StandardRule::DerivativeUniformity}));
  const auto& f = m.functions[Handle<Function>::from_index(0)];
  ASSERT_TRUE(f.diagnostic_filter_leaf.has_value());
  const auto& own = m.diagnostic_filters[*f.diagnostic_filter_leaf];
  // A plain rule name that is not known is kept by name instead of being rejected, while a dotted
  // name such as `tool.rule` is split into its two parts.
  EXPECT_EQ(own.inner, (DiagnosticFilter{Severity::Info, UnknownRule{"other_rule"}}));
  // The function's filter hangs on the module's leaf, so a walk from it meets the function's own
  // rule before the module's. The module leaf itself still points at the last directive.
  EXPECT_EQ(own.parent, m.diagnostic_filter_leaf);
}

// Invalid programs: the message, the first label's text and the source text under it.
TEST(WgslLower, RejectsInvalidPrograms) {
  // `under` is the exact text that the first label's span covers. Text alone is compared, so where
  // it occurs more than once in the source, the case does not tell which occurrence was marked.
  struct Case {
    const char* source;
    const char* message;
    const char* label;
    const char* under;
  };
  // Each source is meant to trip on the problem its row names, and the full message is compared,
  // so rewording a diagnostic in the parser means editing the row. Messages spell types the WGSL
  // way, with abstract ones as `abstract-int` and `abstract-float`.
  const Case cases[] = {
      {"fn f() -> f32 { return x; }", "unknown identifier `x`", "unknown identifier", "x"},
      {"fn f() { let a: u32 = 1.5; }", "expected `u32`, found `abstract-float`",
       "expected `u32`, found `abstract-float`", "1.5"},
      {"fn f() { let a = 1i + 1u; }", "cannot apply `+` to `i32` and `u32`",
       "cannot apply `+` to `i32` and `u32`", "1i + 1u"},
      {"fn f() { var a: f32; a = 1i; }", "expected `f32`, found `i32`", "expected `f32`, found `i32`", "1i"},
      {"struct S { a: f32 } fn g() { let b = S(1.0).c; }", "no member `c` in `S`", "unknown member", "c"},
      {"fn f() { let w = vec3(1.0).xq; }", "invalid swizzle `xq` of `vec3<abstract-float>`",
       "invalid swizzle", "xq"},
      {"const a = b; const b = c; const c = a;", "cyclic declaration: `a` -> `b` -> `c` -> `a`",
       "this use closes the cycle", "a"},
      {"fn f() -> i32 { return f(); }", "cyclic declaration: `f` -> `f`", "this use closes the cycle", "f"},
      {"fn f() {} fn f() {}", "redefinition of `f`", "redefined here", "f"},
      {"enable bogus;", "unknown extension `bogus`", "unknown extension", "bogus"},
      {"requires bogus_feature;", "unknown language feature `bogus_feature`", "unknown language feature",
       "bogus_feature"},
      {"fn f() { let a = sqrt(1i); }",
       "`sqrt` expects a floating-point scalar or vector as argument 1, found `i32`",
       "expected a floating-point scalar or vector as argument 1", "sqrt(1i)"},
      {"fn f() { let a = min(1.0); }", "`min` takes 2 arguments, found 1", "expected 2 arguments",
       "min(1.0)"},
      {"var<private> x: vec5<f32>;", "unknown type `vec5`", "unknown type", "vec5"},
      {"fn f() { let a = array<f32, 0>(); }", "an array size must be positive, found 0", "not positive", "0"},
      {"@group(0) @binding(0) var<uniform> u: f32; fn f() { u = 1.0; }", "cannot assign to read-only memory",
       "read-only", "u"},
      {"fn f() { break; }", "`break` outside a loop or switch", "nothing to break out of", "break;"},
      {"fn g() -> i32 { return 1; } fn f() { const c = g(); }", "a const needs a constant value",
       "not a constant expression", "g()"},
      {"fn f() { if 1 { } }", "expected `bool`, found `abstract-int`", "not a bool", "1"},
      {"fn f() { let x = 1; x = 2; }", "cannot assign to a value", "not a reference", "x"},
      {"const_assert 1 > 2;", "const assertion failed", "this is false", "1 > 2"},
      {"@fragment fn main() -> @location(0) @builtin(position) vec4<f32> { return vec4(1.0); }",
       "a result has both `@builtin` and `@location`", "conflicting attributes", "@location(0)"},
      {"@compute fn main() {}", "a compute entry point needs `@workgroup_size`", "no workgroup size", "main"},
      {"fn f() { let a: f16 = 1.0; }", "`f16` needs the f16 extension", "f16 is not enabled", "f16"},
      {"fn f() { textureSample(1, 2, 3); }",
       "`textureSample` expects a texture as argument 1, found `abstract-int`",
       "expected a texture as argument 1", "textureSample(1, 2, 3)"},
      {"fn f() { switch 1 { case 1: {} } }", "a switch needs a `default` clause", "no default",
       "switch 1 { case 1: {} }"},
      {"fn f() { let m = mat2x2<f32>(1.0, 2.0, 3.0); }",
       "`mat2x2<f32>` takes 2 columns or 4 scalars, found 3 arguments", "wrong number of arguments",
       "mat2x2<f32>(1.0, 2.0, 3.0)"},
      {"fn f() { let a = vec3<f32>(1.0, 2.0); }", "`vec3<f32>` needs 3 components, found 2",
       "wrong number of components", "vec3<f32>(1.0, 2.0)"},
      {"fn f() { let a = unknown_fn(1); }", "unknown function `unknown_fn`", "unknown function",
       "unknown_fn"},
      {"fn g(a: i32) {} fn f() { g(1.5); }", "expected `i32`, found `abstract-float`",
       "expected `i32`, found `abstract-float`", "1.5"},
      {"var<private> a: array<f32, 4>; fn f() { let x = a[4]; }",
       "index 4 is out of bounds for `array<f32, 4>`", "out of bounds", "4"},
      {"var<private> b: u32; fn f() { atomicAdd(&b, 1u); }",
       "`atomicAdd` expects a pointer to an atomic as argument 1, found `ptr<private, u32>`",
       "expected a pointer to an atomic as argument 1", "atomicAdd(&b, 1u)"},
      {"fn f(n: u32) { var a: array<f32, n>; }",
       "an array size must be a constant or an override, and `n` is neither", "not a constant", "n"},
      {"fn f() { let a = subgroupAdd(1.0); }", "`subgroupAdd` needs the subgroups extension",
       "subgroups is not enabled", "subgroupAdd"},
      {"@fragment fn main(@builtin(primitive_index) p: u32) -> @location(0) vec4f { return vec4f(); }",
       "`primitive_index` needs the primitive_index extension", "primitive_index is not enabled",
       "primitive_index"},
      {"struct In { @builtin(primitive_index) p: u32 }\n"
       "@fragment fn main(i: In) -> @location(0) vec4f { return vec4f(); }",
       "`primitive_index` needs the primitive_index extension", "primitive_index is not enabled",
       "primitive_index"},
      {"enable primitive_indices;", "unknown extension `primitive_indices`", "unknown extension",
       "primitive_indices"},
      {"@group(0) @binding(0) var t: texture_2d<f32>; @group(0) @binding(1) var s: sampler;\n"
       "fn f() -> vec4f { return textureSample(t, s, 0.5); }",
       "`textureSample` expects `vec2` coordinates as argument 3, found `f32`",
       "expected `vec2` coordinates as argument 3", "textureSample(t, s, 0.5)"},
      {"@vertex fn main(@binding(0) i: u32) -> @builtin(position) vec4f { return vec4f(); }",
       "unknown attribute `@binding` on a parameter", "unknown attribute", "binding"},
      {"struct S { a: f32, a: f32 }", "member `a` is declared twice", "redeclared member", "a"},
      {"@vertex fn main() -> @location(0) vec4f { return 1; }", "expected `vec4<f32>`, found `abstract-int`",
       "expected `vec4<f32>`, found `abstract-int`", "1"},
      {"fn f() { let a = 1 / 0; }", "1 / 0: integer division by zero", "1 / 0: integer division by zero",
       "1 / 0"},
      {"alias A = f32; fn f() { let a = A; }", "`A` is a type, not a value", "a type", "A"},
      {"fn f() { let a = 1 << -1; }", "a shift amount must be a non-negative integer",
       "a shift amount must be a non-negative integer", "1 << -1"},
  };
  for (const auto& c : cases) {
    const std::string source = c.source;
    const auto m = wgsl::parse_str(source);
    // Fatal, since the error is read next; a case that parses ends the test and leaves the later
    // rows unchecked. Mismatched text below is non-fatal and lets the other rows run.
    ASSERT_FALSE(m.has_value()) << source;
    const ParseError& e = m.error();
    EXPECT_EQ(e.message, c.message) << source;
    ASSERT_FALSE(e.labels.empty()) << source;
    EXPECT_EQ(e.labels[0].text, c.label) << source;
    const Span s = e.labels[0].span;
    ASSERT_LE(s.end, source.size()) << source;
    // Spans are half-open byte offsets into the source. In the first case `x` is at offset 23, so
    // the span 23 to 24 gives a substring of length 1. The bound on `end` is checked first,
    // because `substr` would quietly shorten a range that runs past the end.
    EXPECT_EQ(source.substr(s.start, s.end - s.start), c.under) << source;
  }
}

// Hostile trees: long dependency chains, deep nesting and huge sizes end in a value or an error.
TEST(WgslLower, HostileInput) {
  std::string chain;
  // Each line is put in front of the earlier ones, so the text starts with `c1999 = c2000` and
  // runs down to `c0 = c1`. `c2000` is added last, which makes the very first declaration depend
  // on the final line, and `c0` rest on a chain of 2000 links.
  for (int i = 0; i < 2000; ++i)
    chain = "const c" + std::to_string(i) + " = c" + std::to_string(i + 1) + ";\n" + chain;
  chain += "const c2000 = 1;\n";
  EXPECT_TRUE(wgsl::parse_str(chain).has_value());

  // Builds 120 nested parentheses around a 1, each adding 1 before it closes: `((1 + 1) + 1)` for
  // two levels. This depth has to be accepted, so a nesting limit in the parser must stay above
  // it.
  std::string deep = "fn f() { let a = ";
  for (int i = 0; i < 120; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 120; ++i) deep += " + 1)";
  deep += "; }";
  EXPECT_TRUE(wgsl::parse_str(deep).has_value());

  // The sizes aim at 32-bit limits: 4294967296 is 2^32, one more than a u32 holds; three nested
  // arrays of 65536 f32 values come to 2^50 bytes; and two members of 4294967295 bytes overflow
  // when added.
  const char* const bad[] = {
      "var<private> a: array<f32, 4294967296>;",
      "var<private> a: array<array<array<f32, 65536>, 65536>, 65536>;",
      "struct S { @size(4294967295) a: f32, @size(4294967295) b: f32 }",
      "fn f() { let a = vec4(vec4(1.0)).xyzwx; }",
      "fn f() { for (;;) { continuing {} } }",
      "fn f() { loop { continuing { break; } } }",
      "fn f() { let p = &1; }",
      "fn f() { let x = *1; }",
      "@compute @workgroup_size(0) fn main() {}",
      "@group(0) @binding(0) var t: texture_2d<f32>; fn f() { let a = textureGather(5, t, t, 1.0); }",
      "fn f() { _ = bitcast<u32>(vec2(1.0)); }",
  };
  for (const char* source : bad) {
    const auto m = wgsl::parse_str(source);
    // Success is accepted too: what counts is that the parser returns. If it reports an error,
    // that error needs a message and at least one label.
    if (m) continue;
    EXPECT_FALSE(m.error().message.empty()) << source;
    EXPECT_FALSE(m.error().labels.empty()) << source;
  }
}

}  // namespace wgsl_lower_test
