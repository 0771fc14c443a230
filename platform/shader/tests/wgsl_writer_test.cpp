/*
 * Builds shader modules in the IR by hand, runs them through the WGSL writer and compares the
 * result with the exact expected text. Small helpers append types and expressions to the module's
 * arenas, mark which expressions a block evaluates, and turn a module into text while reporting
 * writer errors. Expression handles are arena positions, and generated names such as `_e6` carry
 * that position, so the order in which a test adds expressions is part of what it expects. Two
 * further tests go another way: one parses WGSL source, writes it and parses it again to compare
 * the modules, and the last feeds in modules the writer must refuse and checks the error message.
 */
#include "platform/shader/wgsl/writer.hpp"

#include <gtest/gtest.h>

#include "ir_compare.hpp"
#include "platform/shader/wgsl/parser.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wgsl_writer_test {

using namespace platform::shader::ir;
using platform::shader::wgsl::write_module;
using platform::shader::wgsl::WriterOptions;

// The second field is the width in bytes, so 4 gives the 32-bit types; later tests use 2 for f16
// and 8 for f64 and i64.
const Scalar F32{ScalarKind::Float, 4};
const Scalar U32{ScalarKind::Uint, 4};
const Scalar I32{ScalarKind::Sint, 4};

// The type goes in with an empty span, since hand-built IR has no source position. Unnamed types
// are spelt from their structure, as in `vec4<f32>`; the structs in these tests pass a name
// because WGSL can refer to a struct by name alone.
Handle<Type> add_type(Module& m, TypeInner inner, std::optional<std::string> name = std::nullopt) {
  return m.types.insert(Type{std::move(name), std::move(inner)}, Span{});
}

// The returned handle's index is the expression's place in this function's arena, counting from 0.
// The tests name their variables e0, e1 and so on to match, so inserting an expression in the
// middle shifts every later `_eN` in the expected text.
Handle<Expression> add(Function& f, Expression e) { return f.expressions.append(std::move(e), Span{}); }

// The C++ type of the argument picks the literal kind: 1.0F becomes `1.0f`, 0 becomes `0i` and 1U
// becomes `1u`. Passing a double does not compile, because the three overloads are then equally
// good.
Handle<Expression> lit(Function& f, float v) { return add(f, expr::Literal{{Literal::F32{v}}}); }
Handle<Expression> lit(Function& f, std::int32_t v) { return add(f, expr::Literal{{Literal::I32{v}}}); }
Handle<Expression> lit(Function& f, std::uint32_t v) { return add(f, expr::Literal{{Literal::U32{v}}}); }

// Both ends are inclusive here while the range takes an exclusive end, hence the + 1: emit(b, e5,
// e9) covers expressions 5 to 9, and passing the same handle twice covers just that one. The place
// of the statement in the block decides when a load among them reads memory.
void emit(Block& b, Handle<Expression> first, Handle<Expression> last) {
  b.push(stmt::Emit{Range<Expression>::from_indices(first.index(), last.index() + 1)}, Span{});
}

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. On failure the
// writer's message is recorded and an empty string returned, so the caller carries on and its own
// text comparison fails too.
std::string written(const Module& m, WriterOptions options = {}) {
  auto text = write_module(m, options);
  EXPECT_TRUE(text.has_value()) << (text.has_value() ? "" : text.error().message);
  return text.has_value() ? *text : std::string();
}

// A vertex and fragment pair reading a uniform block whose members need explicit placement.
TEST(WgslWriter, VertexFragmentPairWithUniformStruct) {
  Module m;
  const auto f32 = add_type(m, type::Scalar{F32});
  const auto vec3 = add_type(m, type::Vector{VectorSize::Tri, F32});
  const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
  // Four vec4<f32> columns take 64 bytes, which is why exposure sits at offset 64. From there to
  // hue at 96 is 32 bytes, and from hue to the struct's end at 128 is another 32; both exceed the
  // members' natural sizes of 4 and 16, so both are written with `@size(32)`.
  const auto mat4 = add_type(m, type::Matrix{VectorSize::Quad, VectorSize::Quad, F32});
  // exposure leaves a gap before hue, and the block is padded past its last member.
  const auto camera_ty = add_type(m,
                                  type::Struct{{StructMember{"view_proj", mat4, std::nullopt, 0},
                                                StructMember{"exposure", f32, std::nullopt, 64},
                                                StructMember{"hue", vec4, std::nullopt, 96}},
                                               128},
                                  "Camera");
  // Offsets 0 and 16 and a size of 32 are the natural layout of two vec4<f32>, so no size
  // attributes are expected here. The flag on the position built-in comes out as `@invariant`.
  const auto out_ty = add_type(
      m,
      type::Struct{
          {StructMember{"position", vec4, BuiltIn{BuiltInKind::Position, true}, 0},
           StructMember{"color", vec4, Location{0, Interpolation::Perspective, Sampling::Centroid, {}}, 16}},
          32},
      "VertexOutput");
  const auto camera = m.global_variables.append(
      GlobalVariable{
          "camera", {AddressSpaceKind::Uniform, {}}, ResourceBinding{0, 0}, camera_ty, std::nullopt},
      Span{});

  EntryPoint vs;
  vs.name = "vs_main";
  vs.stage = ShaderStage::Vertex;
  Function& f = vs.function;
  f.arguments.push_back(FunctionArgument{"pos", vec3, Location{0, {}, {}, {}}});
  f.result = FunctionResult{out_ty, std::nullopt};
  // A global variable expression stands for a pointer to the variable. Indexing it yields a
  // pointer to the member, and the Load is what reads the value, so e0 to e2 together become
  // `camera.view_proj`.
  const auto e0 = add(f, expr::GlobalVariable{camera});
  const auto e1 = add(f, expr::AccessIndex{e0, 0});
  const auto e2 = add(f, expr::Load{e1});
  const auto e3 = add(f, expr::FunctionArgument{0});
  const auto e4 = lit(f, 1.0F);
  const auto e5 = add(f, expr::Compose{vec4, {e3, e4}});
  const auto e6 = add(f, expr::Binary{BinaryOperator::Multiply, e2, e5});
  const auto e7 = add(f, expr::AccessIndex{e0, 2});
  const auto e8 = add(f, expr::Load{e7});
  const auto e9 = add(f, expr::Compose{out_ty, {e6, e8}});
  // The name forces a `let clip` for the product. The unnamed compose e5 is used once and is
  // folded into the expression that uses it, while the loads e2 and e8 get a `let` even without a
  // name, which fixes the moment they read memory.
  f.named_expressions.insert(e6, "clip");
  // Two ranges are needed because e3 and e4, an argument and a literal, lie between them. Those
  // need no evaluation, so they stay outside the emits and are written in place as `pos` and
  // `1.0f`.
  emit(f.body, e1, e2);
  emit(f.body, e5, e9);
  f.body.push(stmt::Return{e9}, Span{});
  m.entry_points.push_back(std::move(vs));

  EntryPoint fs;
  fs.name = "fs_main";
  fs.stage = ShaderStage::Fragment;
  fs.early_depth_test = EarlyDepthTestForce{};
  // With no interpolation or sampling set, the binding is written as a bare `@location(0)`, unlike
  // the vertex output above.
  fs.function.arguments.push_back(FunctionArgument{"color", vec4, Location{0, {}, {}, {}}});
  fs.function.result = FunctionResult{vec4, Location{0, {}, {}, {}}};
  const auto c0 = add(fs.function, expr::FunctionArgument{0});
  fs.function.body.push(stmt::Return{c0}, Span{});
  m.entry_points.push_back(std::move(fs));

  EXPECT_EQ(written(m), R"(struct Camera {
    view_proj: mat4x4<f32>,
    @size(32) exposure: f32,
    @size(32) hue: vec4<f32>,
}

struct VertexOutput {
    @builtin(position) @invariant position: vec4<f32>,
    @location(0) @interpolate(perspective, centroid) color: vec4<f32>,
}

@group(0) @binding(0) var<uniform> camera: Camera;

@vertex
fn vs_main(@location(0) pos: vec3<f32>) -> VertexOutput {
    let _e2: mat4x4<f32> = camera.view_proj;
    let clip: vec4<f32> = (_e2 * vec4<f32>(pos, 1.0f));
    let _e8: vec4<f32> = camera.hue;
    return VertexOutput(clip, _e8);
}

@early_depth_test(force)
@fragment
fn fs_main(@location(0) color: vec4<f32>) -> @location(0) vec4<f32> {
    return color;
}

)");
}

// Atomics on a storage buffer, workgroup memory around a barrier, and a workgroup size set by an
// override.
TEST(WgslWriter, ComputeWithStorageAtomicsAndWorkgroupMemory) {
  Module m;
  const auto u32 = add_type(m, type::Scalar{U32});
  const auto f32 = add_type(m, type::Scalar{F32});
  const auto atomic = add_type(m, type::Atomic{U32});
  // The last number is the stride in bytes. It equals the size of f32, so plain `array<f32>`
  // expresses it; a larger stride is refused, as the padded array case in the last test shows.
  const auto data = add_type(m, type::Array{f32, ArraySizeDynamic{}, 4});
  const auto tile_ty = add_type(m, type::Array{f32, std::uint32_t{64}, 4});
  const auto particles_ty = add_type(
      m,
      type::Struct{
          {StructMember{"count", atomic, std::nullopt, 0}, StructMember{"data", data, std::nullopt, 4}}, 4},
      "Particles");
  // The literal must be in the module's arena before the override can take it as its default. The
  // override is then wrapped in an expression of its own, because the workgroup size refers to an
  // expression handle and not to the override directly.
  const auto g64 = m.global_expressions.append(expr::Literal{{Literal::U32{64}}}, Span{});
  const auto block = m.overrides.append(Override{"block", 0, u32, g64}, Span{});
  const auto g_block = m.global_expressions.append(expr::Override{block}, Span{});
  // Load and store access together are spelt `read_write`.
  const auto particles = m.global_variables.append(
      GlobalVariable{"particles",
                     {AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}},
                     ResourceBinding{0, 1},
                     particles_ty,
                     std::nullopt},
      Span{});
  const auto tile = m.global_variables.append(
      GlobalVariable{"tile", {AddressSpaceKind::WorkGroup, {}}, std::nullopt, tile_ty, std::nullopt}, Span{});

  EntryPoint cs;
  cs.name = "main";
  cs.stage = ShaderStage::Compute;
  // The override in the first slot wins over the number 64, so the attribute reads
  // `@workgroup_size(block)`. The two trailing sizes of 1 are left out of the text.
  cs.workgroup_size = {64, 1, 1};
  cs.workgroup_size_overrides =
      std::array<std::optional<Handle<Expression>>, 3>{g_block, std::nullopt, std::nullopt};
  Function& f = cs.function;
  f.arguments.push_back(FunctionArgument{"index", u32, BuiltIn{BuiltInKind::LocalInvocationIndex, false}});
  const auto e0 = add(f, expr::GlobalVariable{particles});
  const auto e1 = add(f, expr::AccessIndex{e0, 0});
  const auto e2 = lit(f, 1U);
  // This is a placeholder for the old value returned by the atomic add. It is appended now so that
  // e5 can index with it, but it gets its value from the Atomic statement below and must not be
  // part of an emit range.
  const auto e3 = add(f, expr::AtomicResult{u32, false});
  const auto e4 = add(f, expr::AccessIndex{e0, 1});
  const auto e5 = add(f, expr::Access{e4, e3});
  const auto e6 = add(f, expr::Load{e5});
  const auto e7 = add(f, expr::GlobalVariable{tile});
  const auto e8 = add(f, expr::FunctionArgument{0});
  const auto e9 = add(f, expr::Access{e7, e8});
  const auto e10 = add(f, expr::Load{e9});
  const auto e11 = add(f, expr::ArrayLength{e4});
  // Covers the pointer alone: e2 is a literal and e3 belongs to the statement that follows.
  emit(f.body, e1, e1);
  // Here e1 is written with a leading `&`, since atomicAdd takes a pointer while `particles.count`
  // in the text is a reference. Giving e3 as the result turns the call into `let _e3`.
  f.body.push(stmt::Atomic{e1, AtomicFunction{AtomicOperation::Add, std::nullopt}, e2, e3}, Span{});
  emit(f.body, e4, e6);
  emit(f.body, e9, e9);
  f.body.push(stmt::Store{e9, e6}, Span{});
  f.body.push(stmt::ControlBarrier{Barrier{Barrier::WORK_GROUP}}, Span{});
  // The load e10 is emitted after the barrier, which places its `let` after `workgroupBarrier()`.
  // Emitting it together with e9 would read the tile before the other invocations had passed the
  // barrier.
  emit(f.body, e10, e11);
  f.body.push(stmt::Store{e5, e10}, Span{});
  // Without a result handle the call stands as a statement of its own, with no `let`.
  f.body.push(stmt::Atomic{e1, AtomicFunction{AtomicOperation::Max, std::nullopt}, e11, std::nullopt},
              Span{});
  m.entry_points.push_back(std::move(cs));

  EXPECT_EQ(written(m), R"(struct Particles {
    count: atomic<u32>,
    data: array<f32>,
}

@id(0) override block: u32 = 64u;
@group(0) @binding(1) var<storage, read_write> particles: Particles;
var<workgroup> tile: array<f32, 64>;

@compute @workgroup_size(block)
fn main(@builtin(local_invocation_index) index: u32) {
    let _e3: u32 = atomicAdd(&particles.count, 1u);
    let _e6: f32 = particles.data[_e3];
    tile[index] = _e6;
    workgroupBarrier();
    let _e10: f32 = tile[index];
    let _e11: u32 = arrayLength(&particles.data);
    particles.data[_e3] = _e10;
    atomicMax(&particles.count, _e11);
}

)");
}

// if / else, a switch whose first case falls into the next, and a loop with a continuing block that
// reads a value of the body.
TEST(WgslWriter, ControlFlow) {
  Module m;
  const auto i32 = add_type(m, type::Scalar{I32});
  const auto fh = m.functions.append(Function{}, Span{});
  Function& f = m.functions[fh];
  f.name = "classify";
  f.arguments.push_back(FunctionArgument{"x", i32, std::nullopt});
  f.result = FunctionResult{i32, std::nullopt};
  const auto e0 = add(f, expr::FunctionArgument{0});
  const auto local = f.local_variables.append(LocalVariable{"result", i32, std::nullopt}, Span{});
  const auto e1 = add(f, expr::LocalVariable{local});
  const auto e2 = lit(f, 0);
  // The initial value is filled in once the literal exists. The local itself had to come first,
  // because e1 refers to it and takes index 1.
  f.local_variables[local].init = e2;
  const auto e3 = add(f, expr::Binary{BinaryOperator::Less, e0, e2});
  const auto e4 = lit(f, -1);
  const auto e5 = lit(f, 10);
  const auto e6 = add(f, expr::Load{e1});
  const auto e7 = lit(f, 2);
  const auto e8 = add(f, expr::Binary{BinaryOperator::Multiply, e6, e7});
  const auto e9 = lit(f, 100);
  const auto e10 = add(f, expr::Binary{BinaryOperator::GreaterEqual, e8, e9});
  const auto e11 = add(f, expr::Load{e1});
  f.named_expressions.insert(e8, "doubled");
  // Names of values no emit evaluates: a pointer to the local and a literal.
  f.named_expressions.insert(e1, "slot");
  // With no emit to mark their place, both names are declared at the top of the function. Later
  // uses then go through them, giving `*slot = -1i` and `doubled >= limit`, while the unnamed
  // literals are still written by value.
  f.named_expressions.insert(e9, "limit");

  // The comparison has to be emitted before the If that tests it. As an unnamed value used once,
  // it is folded into the condition.
  emit(f.body, e3, e3);
  stmt::If branch{e3, {}, {}};
  branch.accept.push(stmt::Store{e1, e4}, Span{});
  stmt::Switch sw{e0, {}};
  // An empty case that falls through is joined to the next one's selectors, giving `case 1i, 2i`.
  // WGSL has no fall-through between bodies, so the same flag on a case with statements is an
  // error, covered in the last test.
  sw.cases.push_back(SwitchCase{std::int32_t{1}, {}, true});
  SwitchCase two{std::int32_t{2}, {}, false};
  two.body.push(stmt::Store{e1, e5}, Span{});
  sw.cases.push_back(std::move(two));
  // WGSL requires a default clause in a switch, so it is written even though its body is empty.
  sw.cases.push_back(SwitchCase{SwitchDefault{}, {}, false});
  branch.reject.push(std::move(sw), Span{});
  f.body.push(std::move(branch), Span{});
  // The third field is the break condition, written as `break if` at the end of the continuing
  // block. With x = 2 the result starts the loop at 10 and doubles to 20, 40, 80 and 160, where
  // the test against 100 ends it.
  stmt::Loop loop{{}, {}, e10};
  // The load is emitted in the body and used in the continuing block, which works because WGSL
  // keeps the body's declarations in scope there.
  emit(loop.body, e6, e6);
  emit(loop.continuing, e8, e8);
  loop.continuing.push(stmt::Store{e1, e8}, Span{});
  // The break condition is emitted last in the continuing block, after the store, so that it is in
  // place when the loop's end tests it.
  emit(loop.continuing, e10, e10);
  f.body.push(std::move(loop), Span{});
  // A second Load of the same pointer is needed: e6 holds the value read inside the loop, while
  // this one reads what the last store left behind.
  emit(f.body, e11, e11);
  f.body.push(stmt::Return{e11}, Span{});

  EXPECT_EQ(written(m), R"(fn classify(x: i32) -> i32 {
    var result: i32 = 0i;
    let slot: ptr<function, i32> = &result;
    let limit: i32 = 100i;
    if (x < 0i) {
        *slot = -1i;
    } else {
        switch x {
            case 1i, 2i: {
                *slot = 10i;
            }
            default: {
            }
        }
    }
    loop {
        let _e6: i32 = *slot;
        continuing {
            let doubled: i32 = (_e6 * 2i);
            *slot = doubled;
            break if (doubled >= limit);
        }
    }
    let _e11: i32 = *slot;
    return _e11;
}

)");
}

// Filtered, biased, depth-compared and gathered samples of handle-space globals.
TEST(WgslWriter, TextureSampling) {
  Module m;
  const auto vec2 = add_type(m, type::Vector{VectorSize::Bi, F32});
  const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
  // The boolean after the dimension selects an arrayed texture, which is why the depth image below
  // becomes `texture_depth_2d_array`. For samplers the boolean selects the comparison kind.
  const auto tex_ty =
      add_type(m, type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, false}});
  const auto shadow_ty = add_type(m, type::Image{ImageDimension::D2, true, ImageClassDepth{false}});
  const auto sampler_ty = add_type(m, type::Sampler{false});
  const auto compare_ty = add_type(m, type::Sampler{true});
  // Handle-space variables are written as a bare `var`, without an address space in angle
  // brackets.
  const auto global = [&](const char* name, std::uint32_t binding, Handle<Type> ty) {
    return m.global_variables.append(
        GlobalVariable{name, {AddressSpaceKind::Handle, {}}, ResourceBinding{1, binding}, ty, std::nullopt},
        Span{});
  };
  const auto tex = global("tex", 0, tex_ty);
  const auto samp = global("samp", 1, sampler_ty);
  const auto shadow = global("shadow", 2, shadow_ty);
  const auto cmp = global("cmp", 3, compare_ty);

  EntryPoint fs;
  fs.name = "fs_main";
  fs.stage = ShaderStage::Fragment;
  Function& f = fs.function;
  f.arguments.push_back(FunctionArgument{"uv", vec2, Location{0, {}, {}, {}}});
  f.result = FunctionResult{vec4, Location{0, {}, {}, {}}};
  const auto e0 = add(f, expr::GlobalVariable{tex});
  const auto e1 = add(f, expr::GlobalVariable{samp});
  const auto e2 = add(f, expr::FunctionArgument{0});
  const auto e3 = lit(f, 2.5F);
  const auto e4 = lit(f, 0.5F);
  const auto e5 = add(f, expr::GlobalVariable{shadow});
  const auto e6 = add(f, expr::GlobalVariable{cmp});
  const auto e7 = lit(f, 3);
  // Gives the ordinary filtered sample with the remaining fields at their defaults, so that the
  // variants below differ from it in a single field.
  const auto plain = [&] {
    expr::ImageSample s;
    s.image = e0;
    s.sampler = e1;
    s.coordinate = e2;
    return s;
  };
  const auto e8 = add(f, plain());
  auto biased = plain();
  biased.level = SampleLevelBias{e3};
  const auto e9 = add(f, biased);
  // e7 is the array layer and e4 the depth reference. Level zero selects
  // `textureSampleCompareLevel`, and the result is a single f32, not a vector.
  expr::ImageSample compared{e5, e6, std::nullopt, e2, e7, std::nullopt, SampleLevelZero{}, e4, false};
  const auto e10 = add(f, compared);
  auto gathered = plain();
  // The component becomes the leading index of the call: Y is written as 1.
  gathered.gather = SwizzleComponent::Y;
  const auto e11 = add(f, gathered);
  const auto e12 = add(f, expr::Binary{BinaryOperator::Multiply, e9, e10});
  const auto e13 = add(f, expr::Binary{BinaryOperator::Add, e8, e12});
  const auto e14 = add(f, expr::Binary{BinaryOperator::Add, e13, e11});
  // The operands e0 to e7 need no emit. Within the range, the four samples each get a `let`
  // although they are used once, while the unnamed arithmetic e12 and e13 is folded into the
  // return.
  emit(f.body, e8, e14);
  f.body.push(stmt::Return{e14}, Span{});
  m.entry_points.push_back(std::move(fs));

  EXPECT_EQ(written(m), R"(@group(1) @binding(0) var tex: texture_2d<f32>;
@group(1) @binding(1) var samp: sampler;
@group(1) @binding(2) var shadow: texture_depth_2d_array;
@group(1) @binding(3) var cmp: sampler_comparison;

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let _e8: vec4<f32> = textureSample(tex, samp, uv);
    let _e9: vec4<f32> = textureSampleBias(tex, samp, uv, 2.5f);
    let _e10: f32 = textureSampleCompareLevel(shadow, cmp, uv, 3i, 0.5f);
    let _e11: vec4<f32> = textureGather(1, tex, samp, uv);
    return ((_e8 + (_e9 * _e10)) + _e11);
}

)");
}

// A small module with a helper call, written whole and as header stubs.
struct HelperModule {
  Module m;
  HelperModule() {
    const auto f32 = add_type(m, type::Scalar{F32});
    const auto g1 = m.global_expressions.append(expr::Literal{{Literal::F32{1.5F}}}, Span{});
    const auto scale = m.constants.append(Constant{"SCALE", f32, g1}, Span{});
    // An abstract constant: its type has no spelling, so it is left to inference.
    const auto int_ty = add_type(m, type::Scalar{{ScalarKind::AbstractInt, 8}});
    // An abstract integer is written without a suffix, giving `-4` and not `-4i`.
    const auto g4 = m.global_expressions.append(expr::Literal{{Literal::AbstractInt{-4}}}, Span{});
    m.constants.append(Constant{"COUNT", int_ty, g4}, Span{});
    const auto h = m.functions.append(Function{}, Span{});
    Function& helper = m.functions[h];
    helper.name = "scaled";
    helper.arguments.push_back(FunctionArgument{"a", f32, std::nullopt});
    helper.result = FunctionResult{f32, std::nullopt};
    const auto a = add(helper, expr::FunctionArgument{0});
    // Referring to the constant through its handle writes its name, `SCALE`, where the literal's
    // handle would have written the value.
    const auto s = add(helper, expr::Constant{scale});
    const auto product = add(helper, expr::Binary{BinaryOperator::Multiply, a, s});
    emit(helper.body, product, product);
    helper.body.push(stmt::Return{product}, Span{});

    const auto v = m.functions.append(Function{}, Span{});
    Function& caller = m.functions[v];
    caller.name = "run";
    const auto two = lit(caller, 2.0F);
    // The call statement fills this expression, so it is never emitted. Its name makes the text
    // read `let value` in place of a generated name.
    const auto result = add(caller, expr::CallResult{h});
    caller.body.push(stmt::Call{h, {two}, result}, Span{});
    caller.named_expressions.insert(result, "value");
  }
};

TEST(WgslWriter, HeaderModeWritesStubs) {
  // Writing takes the module as const, so the same fixture can be written three times with
  // different options and the texts compared against one input.
  const HelperModule fixture;
  EXPECT_EQ(written(fixture.m), R"(const SCALE: f32 = 1.5f;
const COUNT = -4;

fn scaled(a: f32) -> f32 {
    return (a * SCALE);
}

fn run() {
    let value: f32 = scaled(2.0f);
}

)");
  // The first option spells out types on declarations, the second replaces bodies with stubs. A
  // function with a result must still return something, so its stub returns the zero value
  // `f32()`, while one without a result gets empty braces. With both options off, constants and
  // lets lose their types, but parameters and results keep them because WGSL requires those.
  EXPECT_EQ(written(fixture.m, WriterOptions{true, true}), R"(const SCALE: f32 = 1.5f;
const COUNT = -4;

fn scaled(a: f32) -> f32 {
    return f32();
}

fn run() {}

)");
  // Without explicit types the declarations leave the type to be inferred.
  EXPECT_EQ(written(fixture.m, WriterOptions{false, false}), R"(const SCALE = 1.5f;
const COUNT = -4;

fn scaled(a: f32) -> f32 {
    return (a * SCALE);
}

fn run() {
    let value = scaled(2.0f);
}

)");
}

// Keywords, reserved words, invalid spellings and repeats get suffixes; locals avoid module names and
// generated names avoid the source's.
TEST(WgslWriter, NameClashes) {
  Module m;
  const auto f32 = add_type(m, type::Scalar{F32});
  // `loop` and `type` are reserved, so neither can be used bare. The two members also clash with
  // each other, which is why the suffix counts up to `type_1` and `type_2`.
  add_type(m,
           type::Struct{
               {StructMember{"type", f32, std::nullopt, 0}, StructMember{"type", f32, std::nullopt, 4}}, 8},
           "loop");
  const auto g = m.global_expressions.append(expr::Literal{{Literal::F32{0.0F}}}, Span{});
  m.constants.append(Constant{"let", f32, g}, Span{});
  // WGSL identifiers cannot begin with two underscores, so one is dropped.
  m.constants.append(Constant{"__x", f32, g}, Span{});
  // An identifier cannot begin with a digit, so an underscore is put in front.
  m.constants.append(Constant{"2d", f32, g}, Span{});
  // The constant keeps the plain name `f`. The function of the same name then becomes `f_1`, and
  // its argument, which must avoid both, becomes `f_2`.
  m.constants.append(Constant{"f", f32, g}, Span{});
  // `vec4` is a predeclared name in WGSL, and a constant taking it over would break the type
  // spellings that rely on it.
  m.constants.append(Constant{"vec4", f32, g}, Span{});
  const auto h = m.functions.append(Function{}, Span{});
  Function& f = m.functions[h];
  f.name = "f";
  f.arguments.push_back(FunctionArgument{"f", f32, std::nullopt});
  f.result = FunctionResult{f32, std::nullopt};
  const auto a = add(f, expr::FunctionArgument{0});
  const auto e1 = add(f, expr::Binary{BinaryOperator::Add, a, a});
  // Using e1 twice gives it a `let` of its own, so it needs a generated name; used once, it would
  // be folded in.
  const auto e2 = add(f, expr::Binary{BinaryOperator::Multiply, e1, e1});
  // This name from the source is exactly the one that would be generated for e1. The source name
  // wins, and the generated one moves aside to `_e1_1`.
  f.named_expressions.insert(e2, "_e1");
  emit(f.body, e1, e2);
  f.body.push(stmt::Return{e2}, Span{});

  EXPECT_EQ(written(m), R"(struct loop_1 {
    type_1: f32,
    type_2: f32,
}

const let_1: f32 = 0.0f;
const _x: f32 = 0.0f;
const _2d: f32 = 0.0f;
const f: f32 = 0.0f;
const vec4_1: f32 = 0.0f;

fn f_1(f_2: f32) -> f32 {
    let _e1_1: f32 = (f_2 + f_2);
    let _e1: f32 = (_e1_1 * _e1_1);
    return _e1;
}

)");
}

// Extensions the module uses are enabled first, then the module's diagnostic filters outermost first;
// a function's own filters become attributes.
TEST(WgslWriter, DirectivesAndFilters) {
  Module m;
  const auto f16 = add_type(m, type::Scalar{{ScalarKind::Float, 2}});
  const auto g = m.global_expressions.append(expr::Literal{{Literal::F16{0.5F}}}, Span{});
  m.constants.append(Constant{"half", f16, g}, Span{});
  // Filters form a chain in which a node points to its parent, the next filter outwards; the
  // outermost has none. The chain is therefore reached from its innermost node, the reverse of the
  // order in which the directives are written.
  const auto outer = m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Off, StandardRule::DerivativeUniformity}, std::nullopt}, Span{});
  const auto inner = m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Info, UnknownRule{"unknown_rule"}}, outer}, Span{});
  const auto own = m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Warning, UserRule{"tool", "rule"}}, inner}, Span{});
  // The module's leaf is `inner`, so `outer` and `inner` become directives. The function's chain
  // runs on into the same two nodes, and only `own`, the part before the module's leaf, is written
  // as an attribute.
  m.diagnostic_filter_leaf = inner;
  const auto h = m.functions.append(Function{}, Span{});
  m.functions[h].name = "quiet";
  m.functions[h].diagnostic_filter_leaf = own;

  EXPECT_EQ(written(m), R"(enable f16;
diagnostic(off, derivative_uniformity);
diagnostic(info, unknown_rule);

const half: f16 = 0.5h;

@diagnostic(warning, tool.rule)
fn quiet() {
}

)");
}

// A double has no literal of its own: its value is spelt as the exact conversion of an abstract float.
TEST(WgslWriter, DoublesAreWrittenAsConversions) {
  Module m;
  const auto f64 = add_type(m, type::Scalar{{ScalarKind::Float, 8}});
  // The value is written with 17 significant digits, enough to recover any double exactly, so 0.1
  // appears as 0.10000000000000001.
  const auto g = m.global_expressions.append(expr::Literal{{Literal::F64{0.1}}}, Span{});
  m.constants.append(Constant{"wide", f64, g}, Span{});
  EXPECT_EQ(written(m), "const wide: f64 = f64(0.10000000000000001);\n\n");
}

// Programs the front end lowers come back as the same module, with `expected` in the written text, and
// writing that module again gives the same text.
TEST(WgslWriter, FrontEndProgramsComeBackTheSame) {
  // The expected text is checked besides the round trip because comparing modules alone does not
  // show which spelling the writer chose.
  const struct {
    const char* label;
    const char* source;
    const char* expected;
  } cases[] = {
      {"read-only storage pointer", R"(
struct Light { color: vec3<f32>, range: f32 }
@group(0) @binding(0) var<storage, read> lights: array<Light, 4>;
@fragment fn fs(@location(0) @interpolate(flat) i: u32) -> @location(0) vec4<f32> {
  let light = &lights[i];
  return vec4((*light).color * (*light).range, 1.0);
})",
       "ptr<storage, Light, read>"},
      {"read-write storage pointer", R"(
@group(0) @binding(0) var<storage, read_write> counts: array<u32>;
@compute @workgroup_size(1) fn main() {
  let slot = &counts[0];
  *slot = *slot + 1u;
})",
       "ptr<storage, u32, read_write>"},
      {"short-circuit temporaries", R"(
var<private> hits: i32;
fn f() -> bool { hits += 1; return hits > 1; }
fn g() -> bool { hits += 2; return hits > 2; }
fn either() -> bool { return f() || g(); }
fn both(a: bool) -> bool { return a && g(); }
fn nested() -> bool { return (f() || g()) && f(); })",
       "var _l0: bool;"},
      {"primitive index", R"(
enable primitive_index;
@fragment fn fs(@builtin(primitive_index) p: u32) -> @location(0) vec4<f32> { return vec4(f32(p)); })",
       "enable primitive_index;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // ASSERT ends the test here because the module is dereferenced right after; the trace above
    // adds the case's label to any failure.
    auto first = platform::shader::wgsl::parse_str(c.source);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    const std::string text = written(*first);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    auto again = platform::shader::wgsl::parse_str(text);
    ASSERT_TRUE(again.has_value()) << again.error().message << "\n" << text;
    // The comparison returns a description of the difference, empty when the modules match.
    EXPECT_EQ(platform::shader::test::compare_modules(*first, *again), "") << text;
    // Holds the writer to a fixed point: names and temporaries it introduced the first time must
    // not gain further suffixes when its own output is read back and written.
    EXPECT_EQ(written(*again), text);
  }
}

// IR the text cannot express, and broken IR, fail with a message naming the item instead of crashing.
TEST(WgslWriter, RejectsWhatItCannotWrite) {
  // The builders capture nothing, so plain function pointers can hold them. The message part is
  // matched as a substring, which leaves the rest of the wording free to change.
  struct Case {
    const char* label;
    void (*build)(Module&);
    const char* message_part;
  };
  const Case cases[] = {
      {"64-bit literal",
       [](Module& m) {
         const auto i64 = add_type(m, type::Scalar{{ScalarKind::Sint, 8}});
         const auto g = m.global_expressions.append(expr::Literal{{Literal::I64{1}}}, Span{});
         m.constants.append(Constant{"wide", i64, g}, Span{});
       },
       "const wide"},
      {"ray query type",
       [](Module& m) {
         const auto rq = add_type(m, type::RayQuery{false});
         m.global_variables.append(
             GlobalVariable{"query", {AddressSpaceKind::Private, {}}, std::nullopt, rq, std::nullopt},
             Span{});
       },
       "var query"},
      {"missing global expression",
       [](Module& m) {
         const auto f32 = add_type(m, type::Scalar{F32});
         // The arena of global expressions is still empty, so index 7 refers to nothing.
         m.constants.append(Constant{"dangling", f32, Handle<Expression>::from_index(7)}, Span{});
       },
       "const dangling: global expression 7 is missing"},
      {"missing type",
       [](Module& m) {
         m.global_variables.append(GlobalVariable{"ghost",
                                                  {AddressSpaceKind::Private, {}},
                                                  std::nullopt,
                                                  Handle<Type>::from_index(99),
                                                  std::nullopt},
                                   Span{});
       },
       "var ghost: type handle 99 is missing"},
      {"expression cycle",
       [](Module& m) {
         const auto f32 = add_type(m, type::Scalar{F32});
         // The handle is made before its expression exists. The first append takes index 0, so the
         // negation becomes its own operand, and only a limit on nesting stops the writer from
         // descending forever.
         const auto self = Handle<Expression>::from_index(0);
         m.global_expressions.append(expr::Unary{UnaryOperator::Negate, self}, Span{});
         m.constants.append(Constant{"loops", f32, self}, Span{});
       },
       "const loops: expressions nest too deeply"},
      {"outer product",
       [](Module& m) {
         const auto vec2 = add_type(m, type::Vector{VectorSize::Bi, F32});
         const auto h = m.functions.append(Function{}, Span{});
         Function& f = m.functions[h];
         f.name = "outer";
         f.arguments.push_back(FunctionArgument{"v", vec2, std::nullopt});
         const auto v = add(f, expr::FunctionArgument{0});
         const auto o = add(f, expr::Math{MathFunction::Outer, v, v, std::nullopt, std::nullopt});
         f.named_expressions.insert(o, "o");
         emit(f.body, o, o);
       },
       "function outer"},
      {"emit range past the arena",
       [](Module& m) {
         const auto h = m.functions.append(Function{}, Span{});
         m.functions[h].name = "broken";
         // The function has no expressions at all, so the range 0 to 3 already fails at its first
         // index, the one the message names.
         m.functions[h].body.push(stmt::Emit{Range<Expression>::from_indices(0, 3)}, Span{});
       },
       "function broken: emitted expression 0 is missing"},
      {"fall-through case with a body",
       [](Module& m) {
         const auto h = m.functions.append(Function{}, Span{});
         Function& f = m.functions[h];
         f.name = "sw";
         const auto sel = lit(f, 1);
         stmt::Switch sw{sel, {}};
         SwitchCase c{std::int32_t{1}, {}, true};
         c.body.push(stmt::Kill{}, Span{});
         sw.cases.push_back(std::move(c));
         sw.cases.push_back(SwitchCase{SwitchDefault{}, {}, false});
         f.body.push(std::move(sw), Span{});
       },
       "function sw: a switch case that falls through"},
      {"misplaced member",
       [](Module& m) {
         const auto vec4 = add_type(m, type::Vector{VectorSize::Quad, F32});
         // Member a fills bytes 0 to 15, so b at 8 would overlap it, and size attributes can only
         // push a member further back. No variable uses the struct, yet it is still checked
         // because it is declared in the text.
         add_type(
             m,
             type::Struct{
                 {StructMember{"a", vec4, std::nullopt, 0}, StructMember{"b", vec4, std::nullopt, 8}}, 32},
             "Packed");
       },
       "struct Packed: member b at offset 8"},
      {"shared subexpressions doubling the text",
       [](Module& m) {
         const auto f32 = add_type(m, type::Scalar{F32});
         auto e = m.global_expressions.append(expr::Literal{{Literal::F32{1.0F}}}, Span{});
         // Each step uses the previous sum twice, so 65 expressions would unfold into 2^64
         // literals. The nesting is shallow enough to pass, so a separate limit on text length has
         // to catch this.
         for (int i = 0; i < 64; ++i)
           e = m.global_expressions.append(expr::Binary{BinaryOperator::Add, e, e}, Span{});
         m.constants.append(Constant{"huge", f32, e}, Span{});
       },
       "const huge: an expression's text grows too large"},
      {"shared subexpressions inside a body, never emitted",
       [](Module& m) {
         const auto f32 = add_type(m, type::Scalar{F32});
         const auto h = m.functions.append(Function{}, Span{});
         Function& f = m.functions[h];
         f.name = "grow";
         f.result = FunctionResult{f32, std::nullopt};
         auto e = lit(f, 1.0F);
         // Emitting these sums would give the repeated ones a `let` and keep the text short. Left
         // out of any emit, they are expanded in full at the return, so the length limit must hold
         // inside function bodies too.
         for (int i = 0; i < 64; ++i) e = add(f, expr::Binary{BinaryOperator::Add, e, e});
         f.body.push(stmt::Return{e}, Span{});
       },
       "function grow: an expression's text grows too large"},
      {"zero workgroup size",
       [](Module& m) {
         EntryPoint cs;
         // The workgroup size is left at its default, which the writer reports as zero.
         cs.name = "empty";
         cs.stage = ShaderStage::Compute;
         m.entry_points.push_back(std::move(cs));
       },
       "entry point empty: a workgroup size of zero"},
      {"padded array stride",
       [](Module& m) {
         const auto f32 = add_type(m, type::Scalar{F32});
         // The elements take 4 bytes but are placed 16 apart. WGSL's array type has no way to
         // state a stride, so the padding cannot be expressed.
         const auto arr = add_type(m, type::Array{f32, std::uint32_t{4}, 16});
         m.global_variables.append(
             GlobalVariable{
                 "padded", {AddressSpaceKind::Uniform, {}}, ResourceBinding{0, 0}, arr, std::nullopt},
             Span{});
       },
       "var padded: an array stride of 16"},
  };
  for (const auto& c : cases) {
    // A fresh module per case keeps indices starting at 0, which the cycle and missing-handle
    // cases depend on.
    Module m;
    c.build(m);
    // Calls the writer directly, since the `written` helper would count the expected error as a
    // test failure.
    const auto text = write_module(m, {});
    // The text is dereferenced only when the assertion fails, that is, when the writer did produce
    // some; after it the error can be read.
    ASSERT_FALSE(text.has_value()) << c.label << " wrote:\n" << *text;
    EXPECT_NE(text.error().message.find(c.message_part), std::string::npos)
        << c.label << ": " << text.error().message;
  }
}

}  // namespace wgsl_writer_test
