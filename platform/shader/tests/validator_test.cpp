/*
 * Builds shader modules by hand and checks what the validator makes of them: a few must pass,
 * while most break one rule and must fail with a known message. The Shader helper owns a module
 * and hands out index handles, and free helpers append expressions and emit ranges to a function.
 * Rejection tests list small build steps in tables; a shared check runs them on a fresh module,
 * validates it and looks for the expected text in the innermost message. The texts quote arena
 * indices, so the order in which a test adds types, expressions and globals is part of what it
 * expects. Further tests cover error spans, uniformity filters, capability flags and damaged
 * handles.
 */
#include "platform/shader/valid/validator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace validator_test {

using namespace platform::shader::ir;
using platform::shader::valid::Capabilities;
using platform::shader::valid::validate;
using platform::shader::valid::ValidationError;
using platform::shader::valid::ValidationFlags;

// The second field is the width in bytes: 4 gives the 32-bit scalars here, and the tests that need
// 64-bit types write 8 in the same place.
const Scalar F32{ScalarKind::Float, 4};
const Scalar U32{ScalarKind::Uint, 4};
const Scalar I32{ScalarKind::Sint, 4};
const Scalar BOOL{ScalarKind::Bool, 1};

// Builds modules by hand: types, globals and functions with helpers that keep the handles.
struct Shader {
  // Tests reach into the module directly for whatever has no helper below, such as constants,
  // overrides, global expressions and diagnostic filters.
  Module m;

  // The returned handle is an index into the type arena, and expected messages quote it. In a
  // fresh module the first type is [0] and a different second one is [1], so a type inserted ahead
  // of the others shifts the numbers in the expected texts.
  Handle<Type> ty(TypeInner inner, std::optional<std::string> name = std::nullopt, Span span = {}) {
    return m.types.insert(Type{std::move(name), std::move(inner)}, span);
  }
  Handle<Type> f32() { return ty(type::Scalar{F32}); }
  Handle<Type> u32() { return ty(type::Scalar{U32}); }
  Handle<Type> i32() { return ty(type::Scalar{I32}); }
  Handle<Type> vec(VectorSize size, Scalar s = F32) { return ty(type::Vector{size, s}); }
  Handle<Type> vec4() { return vec(VectorSize::Quad); }

  // Binding and access have defaults that suit a lone read-only resource. Variables outside the
  // resource spaces pass nullopt to drop the binding, and modules with several resources give each
  // its own binding number, as the first test does.
  Handle<GlobalVariable> global(const char* name, AddressSpaceKind space, Handle<Type> t,
                                std::optional<ResourceBinding> binding = ResourceBinding{0, 0},
                                std::uint8_t access = StorageAccess::LOAD) {
    return m.global_variables.append(GlobalVariable{name, {space, {access}}, binding, t, std::nullopt},
                                     Span{});
  }

  // A new function of the module, filled in place.
  Function& function(const char* name, Span span = {}) {
    // The function is appended empty and then filled through the reference, so its handle exists
    // before its body does. That is how a test can make a function call itself by index.
    const auto h = m.functions.append(Function{}, span);
    Function& f = m.functions[h];
    f.name = name;
    return f;
  }

  // A fragment entry point writing vec4 at location 0; `body` fills in the function.
  EntryPoint& fragment(const char* name = "main") {
    EntryPoint ep;
    ep.name = name;
    ep.stage = ShaderStage::Fragment;
    ep.function.result = FunctionResult{vec4(), Location{0, {}, {}, {}}};
    m.entry_points.push_back(std::move(ep));
    // The reference points into the module's list of entry points. Finish filling one before
    // adding the next, since a push_back can move the elements of a growing container.
    return m.entry_points.back();
  }
  EntryPoint& compute(const char* name = "main") {
    EntryPoint ep;
    ep.name = name;
    ep.stage = ShaderStage::Compute;
    // A size with no zero dimension, so a compute test fails on its own rule and not on the
    // workgroup size. There is no result either, which lets an empty body stand as a complete
    // shader.
    ep.workgroup_size = {64, 1, 1};
    m.entry_points.push_back(std::move(ep));
    return m.entry_points.back();
  }
  // A vertex entry point returning a position built from a zero value.
  EntryPoint& vertex(const char* name = "main") {
    EntryPoint ep;
    ep.name = name;
    ep.stage = ShaderStage::Vertex;
    // The position built-in is set by default because a vertex entry point without it is rejected.
    // Tests of other vertex outputs replace the whole result.
    ep.function.result = FunctionResult{vec4(), BuiltIn{BuiltInKind::Position, false}};
    m.entry_points.push_back(std::move(ep));
    return m.entry_points.back();
  }
};

// Expressions are numbered in the order they are added, and operands must have a lower index than
// the expression using them. Adding does not evaluate anything: operators, loads and accesses also
// need an emit in a block before a statement may use them.
Handle<Expression> add(Function& f, Expression e, Span span = {}) {
  return f.expressions.append(std::move(e), span);
}
Handle<Expression> lit(Function& f, float v) { return add(f, expr::Literal{{Literal::F32{v}}}); }
Handle<Expression> lit(Function& f, std::uint32_t v) { return add(f, expr::Literal{{Literal::U32{v}}}); }

void emit(Function& f, Handle<Expression> first, Handle<Expression> last) {
  // The range is half-open, so the last index is raised by one. emit(f, vp, m) with indices 1 and
  // 2 makes [1, 3), and passing the same handle twice emits a single expression.
  f.body.push(stmt::Emit{Range<Expression>::from_indices(first.index(), last.index() + 1)}, Span{});
}

// Returns a zero vec4 from a fragment or vertex entry point.
void return_zero(Shader& s, EntryPoint& ep) {
  // The zero value goes to the end of the arena, so calling this last leaves the indices of
  // earlier expressions unchanged. It needs no emit, and its type matches the vec4 result that the
  // entry point helpers set up.
  const auto z = add(ep.function, expr::ZeroValue{s.vec4()});
  ep.function.body.push(stmt::Return{z}, Span{});
}

std::string chain_text(const ValidationError& e) { return e.describe(); }

// A vertex and fragment pair reading a uniform camera and a texture: valid, and the information for
// the writers names the globals each entry point uses.
TEST(Validator, AcceptsVertexFragmentPairAndReportsUses) {
  Shader s;
  const auto mat4 = s.ty(type::Matrix{VectorSize::Quad, VectorSize::Quad, F32});
  const auto vec4 = s.vec4();
  const auto f32 = s.f32();
  // The matrix takes bytes 0 to 64 and the float ends at 68; the span is 80, the next multiple of
  // 16, which the alignment of the matrix columns calls for.
  const auto camera_ty = s.ty(type::Struct{{StructMember{"view_proj", mat4, std::nullopt, 0},
                                            StructMember{"exposure", f32, std::nullopt, 64}},
                                           80},
                              "Camera");
  const auto tex_ty =
      s.ty(type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, false}});
  const auto sampler_ty = s.ty(type::Sampler{false});
  const auto vec2 = s.vec(VectorSize::Bi);
  // The three globals get handles 0, 1 and 2 in this order. The use lists checked at the end of
  // the test are indexed by these handles, not by binding number.
  const auto camera = s.global("camera", AddressSpaceKind::Uniform, camera_ty, ResourceBinding{0, 0});
  const auto tex = s.global("tex", AddressSpaceKind::Handle, tex_ty, ResourceBinding{0, 1});
  const auto smp = s.global("smp", AddressSpaceKind::Handle, sampler_ty, ResourceBinding{0, 2});

  // The vertex function is filled completely before the fragment entry point is added, because
  // adding it may invalidate this reference.
  EntryPoint& vs = s.vertex("vs");
  vs.function.arguments.push_back(FunctionArgument{"pos", vec4, Location{0, {}, {}, {}}});
  {
    Function& f = vs.function;
    const auto cam = add(f, expr::GlobalVariable{camera});
    const auto vp = add(f, expr::AccessIndex{cam, 0});
    const auto m = add(f, expr::Load{vp});
    const auto pos = add(f, expr::FunctionArgument{0});
    const auto clip = add(f, expr::Binary{BinaryOperator::Multiply, m, pos});
    // Two emits are needed to step around the function argument at index 3: the access and the
    // load are 1 and 2, the product is 4. Globals and arguments are used without being emitted.
    emit(f, vp, m);
    emit(f, clip, clip);
    f.body.push(stmt::Return{clip}, Span{});
  }
  EntryPoint& fs = s.fragment("fs");
  fs.function.arguments.push_back(
      FunctionArgument{"uv", vec2, Location{0, Interpolation::Perspective, {}, {}}});
  {
    Function& f = fs.function;
    const auto t = add(f, expr::GlobalVariable{tex});
    const auto sm = add(f, expr::GlobalVariable{smp});
    const auto uv = add(f, expr::FunctionArgument{0});
    // Automatic level selection derives the mip level from how the coordinates change between
    // neighbouring pixels, so this sample counts as a derivative although the function has no
    // derivative expression.
    expr::ImageSample sample{
        t, sm, std::nullopt, uv, std::nullopt, std::nullopt, SampleLevelAuto{}, std::nullopt, false};
    const auto c = add(f, sample);
    emit(f, c, c);
    f.body.push(stmt::Return{c}, Span{});
  }

  const auto info = validate(s.m);
  // The streamed text is evaluated only when the assertion fails, so reading error() here never
  // happens on a successful result.
  ASSERT_TRUE(info.has_value()) << chain_text(info.error());
  ASSERT_EQ(info->entry_points.size(), 2U);
  // One flag per global in handle order: the vertex shader touches the camera alone, the fragment
  // shader the texture and the sampler.
  EXPECT_EQ(info->entry_points[0].global_uses, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(info->entry_points[1].global_uses, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(info->entry_points[0].uses_derivatives);
  EXPECT_TRUE(info->entry_points[1].uses_derivatives);
  // Expression information covers the whole arena, not just what was emitted: the camera, its
  // member pointer, the loaded matrix, the argument and the product make five.
  EXPECT_EQ(info->entry_points[0].expressions.size(), 5U);
}

// The chain runs from the item to the root cause, and the spans end with the offending expression.
TEST(Validator, ErrorChainsAndSpansRunOutermostFirst) {
  Shader s;
  EntryPoint& fs = s.fragment();
  // Inserted after the entry point's vec4, so the matrix is type [1] in the last message of the
  // chain.
  const auto mat = s.ty(type::Matrix{VectorSize::Bi, VectorSize::Bi, F32});
  fs.function.arguments.push_back(FunctionArgument{"m", mat, Location{0, {}, {}, {}}});
  return_zero(s, fs);
  auto result = validate(s.m);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().chain, (std::vector<std::string>{"Entry point 'main' (Fragment stage) is invalid",
                                                            "Argument 0 does not fit the stage interface",
                                                            "Type [1] cannot pass between pipeline stages"}));

  Shader t;
  const auto f32 = t.f32();
  Function& f = t.function("shade", Span{1, 40});
  f.result = FunctionResult{f32, std::nullopt};
  const auto v = t.vec(VectorSize::Bi);
  const auto a = add(f, expr::ZeroValue{v}, Span{10, 14});
  // The vec2 has components 0 and 1, so index 4 is out of bounds. The access itself is expression
  // [1], while the message's last number, [0], names the value being indexed.
  const auto x = add(f, expr::AccessIndex{a, 4}, Span{20, 26});
  emit(f, x, x);
  f.body.push(stmt::Return{x}, Span{});
  result = validate(t.m);
  ASSERT_FALSE(result.has_value());
  // This refers to the error held by result, so the checks using it must come before result is
  // assigned again below.
  const auto& e = result.error();
  EXPECT_EQ(e.chain, (std::vector<std::string>{"Function [0] 'shade' is invalid", "Expression [1] is invalid",
                                               "Index 4 lies outside expression [0]"}));
  // Two spans are expected, the function's and that of the failing access. The operand's span, 10
  // to 14, is not reported although the message mentions that expression.
  ASSERT_EQ(e.spans.size(), 2U);
  EXPECT_EQ(e.spans[0].span, (Span{1, 40}));
  EXPECT_EQ(e.spans[0].text, "function 'shade'");
  EXPECT_EQ(e.spans[1].span, (Span{20, 26}));
  // message() gives just the outermost line, while describe() joins the whole chain with line
  // breaks, outermost first.
  EXPECT_EQ(e.message(), "Function [0] 'shade' is invalid");
  EXPECT_EQ(
      e.describe(),
      "Function [0] 'shade' is invalid\nExpression [1] is invalid\nIndex 4 lies outside expression [0]");

  // An expression the typifier cannot type.
  Shader u;
  EntryPoint& ep = u.fragment();
  const auto one = lit(ep.function, 1.0F);
  // A swizzle picks components of a vector, and its operand here is a scalar literal, so no result
  // type can be worked out.
  const auto sw = add(ep.function, expr::Swizzle{VectorSize::Bi, one, {}}, Span{3, 8});
  emit(ep.function, sw, sw);
  return_zero(u, ep);
  result = validate(u.m);
  ASSERT_FALSE(result.has_value());
  // Four levels: entry point, expression, the missing type and the reason for it. The reason's
  // wording is left open, and the count is asserted first so that the indexed reads after it stay
  // in bounds.
  ASSERT_EQ(result.error().chain.size(), 4U) << chain_text(result.error());
  EXPECT_EQ(result.error().chain[1], "Expression [1] is invalid");
  EXPECT_EQ(result.error().chain[2], "The expression has no type");
  EXPECT_EQ(result.error().spans.back().span, (Span{3, 8}));
}

// One row of a rejection table. Aggregate initialisation lets a row stop after the expected text
// and take the default flags and capabilities; the row with two push constant blocks is the one
// that sets them.
struct Case {
  const char* name;
  std::function<void(Shader&)> build;
  std::string root;  // the innermost message of the chain, or a part of it
  std::uint8_t flags = ValidationFlags::ALL;
  std::uint32_t capabilities = Capabilities::DEFAULT;
};

void expect_invalid(const Case& c) {
  // A fresh module per case keeps handles starting at 0, so the indices in the expected text
  // depend on that case's steps alone.
  Shader s;
  c.build(s);
  const auto result = validate(s.m, ValidationFlags{c.flags}, Capabilities{c.capabilities});
  // A fatal assertion inside a helper leaves the helper and not the test, so the remaining cases
  // of the table still run. The case name is streamed because all cases share this line.
  ASSERT_FALSE(result.has_value()) << c.name;
  // The last chain entry is the root cause. Searching for a part of it, instead of comparing the
  // whole, lets a case leave out text around the rule it is about.
  EXPECT_NE(result.error().chain.back().find(c.root), std::string::npos) << c.name << ":\n"
                                                                         << chain_text(result.error());
}

// Handles out of range, forward references and cycles are errors, never a crash.
TEST(Validator, RejectsBadHandles) {
  const std::vector<Case> cases = {
      {"struct member type out of range",
       [](Shader& s) {
         // The structure is type [0] and alone in the arena, so index 9 does not exist. The same
         // message serves for missing types and for types that come later.
         s.ty(type::Struct{{StructMember{"a", Handle<Type>::from_index(9), std::nullopt, 0}}, 4});
       },
       "refers to type [9], which does not come before it"},
      {"pointer to itself",
       [](Shader& s) {
         // In an empty module this pointer itself becomes type [0], so its base refers back to it.
         // Requiring a base with a lower index rules out such cycles without a separate search.
         s.ty(type::Pointer{Handle<Type>::from_index(0), {AddressSpaceKind::Function, {}}});
       },
       "Type [0] refers to type [0]"},
      {"expression forward reference",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // The negation is expression [0], and [1] is the zero value that return_zero adds next.
         // The operand therefore exists by the time of validation, and its order alone is wrong.
         add(fs.function, expr::Unary{UnaryOperator::Negate, Handle<Expression>::from_index(1)});
         return_zero(s, fs);
       },
       "refers to expression [1], which does not come before it"},
      {"global variable out of range",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         add(fs.function, expr::GlobalVariable{Handle<GlobalVariable>::from_index(3)});
         return_zero(s, fs);
       },
       "Global variable handle [3] is out of range"},
      {"emit past the arena",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // By validation the arena holds one expression, the zero value for the return, so a range
         // ending at 5 runs past it.
         fs.function.body.push(stmt::Emit{Range<Expression>::from_indices(0, 5)}, Span{});
         return_zero(s, fs);
       },
       "Emitted range [0, 5) is out of range"},
      {"call of a missing function",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // Entry points are kept apart from ordinary functions, so the function arena is empty
         // here and no call target exists.
         fs.function.body.push(stmt::Call{Handle<Function>::from_index(2), {}, std::nullopt}, Span{});
         return_zero(s, fs);
       },
       "Function handle [2] is out of range"},
      {"constant initialised by a later expression",
       [](Shader& s) {
         const auto u = s.u32();
         // A cycle across two arenas: constant [0] is initialised by global expression [0], and
         // that expression reads constant [0]. Comparing the initialiser's index with the reading
         // expression's index catches it, as 0 is not below 0.
         const auto c = s.m.constants.append(Constant{"c", u, Handle<Expression>::from_index(0)}, Span{});
         s.m.global_expressions.append(expr::Constant{c}, Span{});
       },
       "Constant [0] is initialised by an expression that does not come before expression [0]"},
      {"recursion",
       [](Shader& s) {
         Function& f = s.function("again");
         // The function is the first in its arena, so index 0 makes it call itself.
         f.body.push(stmt::Call{Handle<Function>::from_index(0), {}, std::nullopt}, Span{});
       },
       "The call of function [0] 'again' is recursive"},
      {"diagnostic filter cycle",
       [](Shader& s) {
         // The node is its own parent. A walk from a filter towards its root would never end on
         // such a chain, so a parent has to come earlier in the arena.
         s.m.diagnostic_filters.append(DiagnosticFilterNode{{}, Handle<DiagnosticFilterNode>::from_index(0)},
                                       Span{});
       },
       "has parent [0], which does not come before it"},
  };
  for (const Case& c : cases) expect_invalid(c);
}

// The element rules of types and the layouts of the address spaces.
TEST(Validator, RejectsBadTypesAndLayouts) {
  const std::vector<Case> cases = {
      {"matrix of integers",
       [](Shader& s) {
         s.ty(type::Matrix{VectorSize::Bi, VectorSize::Bi, I32});
       },
       "Matrix elements must be floats, not i32"},
      {"atomic of bool", [](Shader& s) { s.ty(type::Atomic{BOOL}); }, "Atomics of bool are not supported"},
      {"array stride below the element size",
       [](Shader& s) {
         const auto v = s.vec4();
         // A vec4 of floats takes 16 bytes, so with stride 8 the elements would overlap.
         s.ty(type::Array{v, 4U, 8});
       },
       "Array stride 8 is smaller than the element size 16"},
      {"array stride misaligned",
       [](Shader& s) {
         const auto v = s.vec(VectorSize::Bi);
         // The vec2 takes 8 bytes, so stride 12 is large enough and passes the size rule. It fails
         // because 12 is not a multiple of 8, which would put the second element at a misaligned
         // offset.
         s.ty(type::Array{v, 4U, 12});
       },
       "Array stride 12 is not a multiple of the element alignment 8"},
      {"runtime array not last",
       [](Shader& s) {
         const auto u = s.u32();
         const auto rt = s.ty(type::Array{u, ArraySizeDynamic{}, 4});
         // A runtime-sized array has no fixed end, so no offset for a following member can be
         // known to lie behind it.
         s.ty(type::Struct{{StructMember{"a", rt, std::nullopt, 0}, StructMember{"b", u, std::nullopt, 4}},
                           8});
       },
       "Member 0 'a' is runtime-sized but not the last member"},
      {"structure ending in a runtime array nested as the last member",
       [](Shader& s) {
         const auto u = s.u32();
         const auto rt = s.ty(type::Array{u, ArraySizeDynamic{}, 4});
         const auto inner = s.ty(
             type::Struct{{StructMember{"n", u, std::nullopt, 0}, StructMember{"data", rt, std::nullopt, 4}},
                          8},
             "Inner");
         // Here the member that ends in the runtime array is the last one, so the rule of the case
         // above is met. Nesting such a structure is an error of its own.
         s.ty(type::Struct{
             {StructMember{"a", u, std::nullopt, 0}, StructMember{"inner", inner, std::nullopt, 4}}, 12});
       },
       "Member 1 'inner' has type [2] 'Inner', a structure ending in a runtime-sized array, which cannot be "
       "nested "
       "in another structure"},
      {"member offsets descend",
       [](Shader& s) {
         const auto u = s.u32();
         // Member 'a' covers bytes 4 to 8, so the next member may start at 8 at the earliest.
         // Offsets have to rise in declaration order, even though bytes 0 to 4 are free.
         s.ty(
             type::Struct{{StructMember{"a", u, std::nullopt, 4}, StructMember{"b", u, std::nullopt, 0}}, 8});
       },
       "Member 1 'b' at offset 0 overlaps the member before it, which ends at 8"},
      {"member misaligned",
       [](Shader& s) {
         const auto u = s.u32();
         const auto v = s.vec4();
         // The first member ends at 4, so nothing overlaps; the vec4 fails because it needs a
         // multiple of 16.
         s.ty(type::Struct{{StructMember{"a", u, std::nullopt, 0}, StructMember{"b", v, std::nullopt, 4}},
                           32});
       },
       "Member 1 'b' at offset 4 is not aligned to 16"},
      {"uniform array stride",
       [](Shader& s) {
         const auto f = s.f32();
         // Stride 4 is right for floats in general, so the array and the structure are valid as
         // types. The error comes up when a uniform variable uses them, because that space wants
         // array strides in multiples of 16.
         const auto arr = s.ty(type::Array{f, 4U, 4});
         const auto st = s.ty(type::Struct{{StructMember{"values", arr, std::nullopt, 0}}, 16}, "Block");
         s.global("block", AddressSpaceKind::Uniform, st);
       },
       "Array type [1] has stride 4, which the uniform address space needs to be a multiple of 16"},
      {"uniform member after a structure",
       [](Shader& s) {
         const auto f = s.f32();
         const auto inner = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4}, "Inner");
         // The inner structure spans 4 bytes, and the float at offset 4 would be fine under the
         // general rules. In uniform memory a structure's size is rounded up to 16 for whatever
         // follows it, so the float may start at 16 at the earliest.
         const auto outer = s.ty(
             type::Struct{{StructMember{"a", inner, std::nullopt, 0}, StructMember{"b", f, std::nullopt, 4}},
                          16},
             "Outer");
         s.global("u", AddressSpaceKind::Uniform, outer);
       },
       "Member 1 'b' of [2] 'Outer' at offset 4 follows a structure member and needs to start at 16"},
      {"uniform member alignment",
       [](Shader& s) {
         const auto f = s.f32();
         const auto inner = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4}, "Inner");
         // The order is reversed from the case above: the structure comes second. Its own
         // alignment of 4, taken from its float, is raised to 16 in uniform memory, which offset 4
         // does not meet.
         const auto outer = s.ty(
             type::Struct{{StructMember{"a", f, std::nullopt, 0}, StructMember{"b", inner, std::nullopt, 4}},
                          16},
             "Outer");
         s.global("u", AddressSpaceKind::Uniform, outer);
       },
       "Member 1 'b' of [2] 'Outer' at offset 4 needs alignment 16 in the uniform address space"},
      {"abstract type of a variable",
       [](Shader& s) {
         // An abstract integer is accepted as a type in itself and fails as the type of a
         // variable, since values of abstract type have no memory representation.
         const auto abstract = s.ty(type::Scalar{{ScalarKind::AbstractInt, 8}});
         s.global("x", AddressSpaceKind::Private, abstract, std::nullopt);
       },
       "Type [0] is abstract and cannot be the type of a variable"},
      {"array of pointers",
       [](Shader& s) {
         const auto f = s.f32();
         const auto p = s.ty(type::Pointer{f, {AddressSpaceKind::Function, {}}});
         s.ty(type::Array{p, 2U, 8});
       },
       "Array elements of type [1] must be sized data"},
      {"vector of five",
       [](Shader& s) {
         // The cast makes a value that no enumerator has. The compiler accepts it, so the size has
         // to be checked when the module is validated.
         s.ty(type::Vector{static_cast<VectorSize>(5), F32});
       },
       "Vector size 5 is not 2, 3 or 4"},
      {"storage cube image",
       [](Shader& s) {
         s.ty(type::Image{ImageDimension::Cube, false, ImageClassStorage{StorageFormat::R32Float, {}}});
       },
       "Storage images cannot be cube images"},
  };
  for (const Case& c : cases) expect_invalid(c);

  // The uniform layout rules are skipped without the layout flag.
  Shader s;
  // The same module as the uniform stride case, validated twice. It passes without the layout
  // flag, which shows that no other rule rejects it, and fails with all flags.
  const auto f = s.f32();
  const auto arr = s.ty(type::Array{f, 4U, 4});
  const auto st = s.ty(type::Struct{{StructMember{"values", arr, std::nullopt, 0}}, 16});
  s.global("block", AddressSpaceKind::Uniform, st);
  EXPECT_TRUE(
      validate(s.m, ValidationFlags{ValidationFlags::ALL & ~ValidationFlags::STRUCT_LAYOUTS}).has_value());
  const auto full = validate(s.m);
  ASSERT_FALSE(full.has_value());
  // The middle of the chain names the structure, type [2], while the root cause names the array
  // inside it, type [1]. The outer link thus tells which variable type led to the failing member.
  EXPECT_EQ(full.error().chain[1],
            "Alignment requirements for address space Uniform are not met by type [2]");
}

// Constants, overrides and global variables against their types and address spaces.
TEST(Validator, RejectsBadGlobals) {
  const std::vector<Case> cases = {
      {"constant initialiser type",
       [](Shader& s) {
         const auto u = s.u32();
         // The initialiser is a float and the constant is declared u32. There is no implicit
         // conversion, so the types have to be equal.
         const auto init = s.m.global_expressions.append(expr::Literal{{Literal::F32{1.0F}}}, Span{});
         s.m.constants.append(Constant{"c", u, init}, Span{});
       },
       "The initialiser [0] does not have the constant's type [0]"},
      {"override ids repeat",
       [](Shader& s) {
         const auto u = s.u32();
         // The names differ and the ids do not. An id has to pick out one override when a value is
         // supplied for it.
         s.m.overrides.append(Override{"a", 3, u, std::nullopt}, Span{});
         s.m.overrides.append(Override{"b", 3, u, std::nullopt}, Span{});
       },
       "Override id 3 is used twice"},
      {"runtime array in a uniform",
       [](Shader& s) {
         const auto u = s.u32();
         const auto rt = s.ty(type::Array{u, ArraySizeDynamic{}, 4});
         s.global("u", AddressSpaceKind::Uniform, rt);
       },
       "is not constructible and host-shareable and cannot be used in the Uniform address space"},
      {"atomic in read-only storage",
       [](Shader& s) {
         const auto a = s.ty(type::Atomic{U32});
         // The default access of the helper is read-only, and atomic operations write, so the
         // variable is refused before any shader uses it.
         s.global("counter", AddressSpaceKind::Storage, a);
       },
       "Storage buffers holding atomics need read_write access"},
      {"texture outside the handle space",
       [](Shader& s) {
         const auto t = s.ty(type::Sampler{false});
         s.global("smp", AddressSpaceKind::Private, t, std::nullopt);
       },
       "is not constructible and cannot be used in the Private address space"},
      {"missing binding",
       [](Shader& s) {
         const auto f = s.f32();
         const auto st = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4});
         // The explicit nullopt replaces the helper's default binding of group 0, binding 0. The
         // layout is valid for storage, so the missing binding is the single cause.
         s.global("u", AddressSpaceKind::Storage, st, std::nullopt);
       },
       "A resource variable needs a group and binding"},
      {"workgroup memory in a fragment shader",
       [](Shader& s) {
         const auto f = s.f32();
         const auto g = s.global("shared", AddressSpaceKind::WorkGroup, f, std::nullopt);
         EntryPoint& fs = s.fragment();
         // The variable is valid on its own; an error arises because a fragment entry point refers
         // to it. The expression is neither emitted nor read, so the mere reference counts as a
         // use.
         add(fs.function, expr::GlobalVariable{g});
         return_zero(s, fs);
       },
       "Workgroup memory is not available in the Fragment stage"},
  };
  for (const Case& c : cases) expect_invalid(c);

  // Without the bindings flag a resource needs no binding.
  Shader s;
  // The module of the missing binding case again, now accepted because the flag for that rule is
  // cleared.
  const auto f = s.f32();
  const auto st = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4});
  s.global("u", AddressSpaceKind::Storage, st, std::nullopt);
  EXPECT_TRUE(validate(s.m, ValidationFlags{ValidationFlags::ALL & ~ValidationFlags::BINDINGS}).has_value());
}

// Operand rules of expressions and the rules of statements.
TEST(Validator, RejectsBadExpressionsAndStatements) {
  const std::vector<Case> cases = {
      {"adding a bool",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto a = lit(f, 1.0F);
         const auto b = add(f, expr::Literal{{Literal::Bool{true}}});
         // Both operands are valid expressions, so the check falls to the operator: arithmetic
         // needs matching numeric operands, and f32 with bool has no common type.
         const auto sum = add(f, expr::Binary{BinaryOperator::Add, a, b});
         emit(f, sum, sum);
         return_zero(s, fs);
       },
       "does not match the other operand of the arithmetic"},
      {"constant index out of range",
       [](Shader& s) {
         const auto f32 = s.f32();
         const auto arr = s.ty(type::Array{f32, 2U, 4});
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto z = add(f, expr::ZeroValue{arr});
         // An array of 2 has elements 0 and 1, so 2 is the first index past the end. It can be
         // judged ahead of execution because the index is a literal.
         const auto i = lit(f, 2U);
         const auto x = add(f, expr::Access{z, i});
         emit(f, x, x);
         return_zero(s, fs);
       },
       "Index 2 lies outside expression [0]"},
      {"swizzle past four components",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto v = add(f, expr::ZeroValue{s.vec4()});
         // The source vector is valid and the number of components asked for is not. It has to be
         // checked before any pattern entries are read by that count.
         const auto sw = add(f, expr::Swizzle{static_cast<VectorSize>(9), v, {}});
         emit(f, sw, sw);
         return_zero(s, fs);
       },
       "A swizzle picks 2, 3 or 4 components"},
      {"named constant index out of range",
       [](Shader& s) {
         const auto f32 = s.f32();
         const auto u32 = s.u32();
         const auto arr = s.ty(type::Array{f32, 2U, 4});
         // The value 7 is two steps away from the access: expression [1] names constant K, whose
         // initialiser is a global literal. The validator follows that path to find the bound
         // error at validation time.
         const auto init = s.m.global_expressions.append(expr::Literal{{Literal::U32{7}}}, Span{});
         const auto k = s.m.constants.append(Constant{"K", u32, init}, Span{});
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto z = add(f, expr::ZeroValue{arr});
         const auto i = add(f, expr::Constant{k});
         const auto x = add(f, expr::Access{z, i});
         emit(f, x, x);
         return_zero(s, fs);
       },
       "Index 7 lies outside expression [0]"},
      {"used before emitted",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto a = lit(f, 1.0F);
         // The splat is expression [1] and no statement emits it. Its literal operand at [0] has
         // no emit either but is not the one reported, because literals are available without one.
         const auto v = add(f, expr::Splat{VectorSize::Quad, a});
         f.body.push(stmt::Return{v}, Span{});
       },
       "Expression [1] is used before it is evaluated"},
      {"emitted twice",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto a = lit(f, 1.0F);
         const auto v = add(f, expr::Splat{VectorSize::Quad, a});
         // Emitting marks an expression as evaluated at that point of the block, so a second emit
         // of the same range would make the moment of its evaluation ambiguous.
         emit(f, v, v);
         emit(f, v, v);
         f.body.push(stmt::Return{v}, Span{});
       },
       "Expression [1] is emitted twice"},
      {"emitted in a closed block",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         const auto a = lit(f, 1.0F);
         const auto v = add(f, expr::Splat{VectorSize::Quad, a});
         Block inner;
         // What a nested block emits is visible up to the end of that block. The return stands
         // outside it, so the splat counts as not evaluated there, just as if it had never been
         // emitted.
         inner.push(stmt::Emit{Range<Expression>::from_indices(v.index(), v.index() + 1)}, Span{});
         f.body.push(stmt::Block{std::move(inner)}, Span{});
         f.body.push(stmt::Return{v}, Span{});
       },
       "Expression [1] is used before it is evaluated"},
      {"break outside a loop",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         fs.function.body.push(stmt::Break{}, Span{});
         return_zero(s, fs);
       },
       "Break is only allowed in a loop or switch"},
      {"return in continuing",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         stmt::Loop loop;
         // The return carries no value although the entry point has a result, yet the expected
         // message is about the continuing block: the place of the statement is what gets
         // reported.
         loop.continuing.push(stmt::Return{std::nullopt}, Span{});
         fs.function.body.push(std::move(loop), Span{});
         return_zero(s, fs);
       },
       "A continuing block cannot return"},
      {"break_if not a bool",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         const auto one = lit(fs.function, 1U);
         stmt::Loop loop;
         // The condition is a literal and thus available without an emit, leaving its u32 type as
         // the fault.
         loop.break_if = one;
         fs.function.body.push(std::move(loop), Span{});
         return_zero(s, fs);
       },
       "must be a boolean condition"},
      {"store of the wrong type",
       [](Shader& s) {
         const auto u = s.u32();
         EntryPoint& fs = s.fragment();
         Function& f = fs.function;
         // The local's expression is a pointer to u32, and the stored value is f32. A store
         // compares the value with the type behind the pointer, not with the pointer type.
         const auto local = f.local_variables.append(LocalVariable{"x", u, std::nullopt}, Span{});
         const auto p = add(f, expr::LocalVariable{local});
         const auto v = lit(f, 1.0F);
         f.body.push(stmt::Store{p, v}, Span{});
         return_zero(s, fs);
       },
       "does not have the type the pointer points at"},
      {"call with too few arguments",
       [](Shader& s) {
         const auto u = s.u32();
         Function& callee = s.function("take");
         callee.arguments.push_back(FunctionArgument{"x", u, std::nullopt});
         // The callee is the first function of the module, so its handle can be rebuilt from index
         // 0. The entry point added next lives in another list and does not disturb it.
         const auto h = Handle<Function>::from_index(0);
         EntryPoint& fs = s.fragment();
         fs.function.body.push(stmt::Call{h, {}, std::nullopt}, Span{});
         return_zero(s, fs);
       },
       "Function [0] 'take' takes 1 arguments, but the call passes 0"},
      {"return type",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         const auto one = lit(fs.function, 1.0F);
         // The declared result is the vec4 made by the fragment helper, type [0], and the value
         // returned is a plain f32.
         fs.function.body.push(stmt::Return{one}, Span{});
       },
       "does not have the result type [0]"},
      {"discard in a vertex shader",
       [](Shader& s) {
         EntryPoint& vs = s.vertex();
         // Discarding drops a fragment, so it has a meaning in the fragment stage alone. The
         // normal return after it keeps the rest of the shader valid.
         vs.function.body.push(stmt::Kill{}, Span{});
         return_zero(s, vs);
       },
       "Discarding is only available in the Fragment stage, not Vertex"},
      {"barrier in a fragment shader",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // A workgroup barrier makes the invocations of a compute workgroup wait for one another,
         // and fragment shaders have no workgroups.
         fs.function.body.push(stmt::ControlBarrier{{Barrier::WORK_GROUP}}, Span{});
         return_zero(s, fs);
       },
       "Barriers and workgroup uniform loads are only available in the Compute stage, not Fragment"},
      {"float store to an integer image",
       [](Shader& s) {
         // Store access is given, so access is not the reason for the failure. The image holds
         // unsigned integers, and the value stored below is a vec4 of floats.
         const auto img = s.ty(type::Image{
             ImageDimension::D2, false, ImageClassStorage{StorageFormat::R32Uint, {StorageAccess::STORE}}});
         const auto g = s.global("img", AddressSpaceKind::Handle, img);
         const auto coord_ty = s.vec(VectorSize::Bi, I32);
         EntryPoint& cs = s.compute();
         Function& f = cs.function;
         const auto i = add(f, expr::GlobalVariable{g});
         const auto c = add(f, expr::ZeroValue{coord_ty});
         const auto v = add(f, expr::ZeroValue{s.vec4()});
         f.body.push(stmt::ImageStore{i, c, std::nullopt, v}, Span{});
       },
       "holds f32 components, which the image's format does not store"},
      {"switch without default",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         const auto sel = lit(fs.function, 1U);
         stmt::Switch sw;
         sw.selector = sel;
         // The case value is a u32 like the selector, which leaves the missing default as the one
         // rule broken. With selector values other than 1 no case would be chosen.
         sw.cases.push_back(SwitchCase{std::uint32_t{1}, Block{}, false});
         fs.function.body.push(std::move(sw), Span{});
         return_zero(s, fs);
       },
       "A switch needs a default case"},
  };
  for (const Case& c : cases) expect_invalid(c);

  // A loop inside a continuing block breaks out of itself, not out of the continuing block.
  {
    Shader s;
    EntryPoint& fs = s.fragment();
    stmt::Loop inner;
    // If the ban on leaving a continuing block carried over into loops nested in it, this break
    // would be rejected. Entering the inner loop has to start a new context for break.
    inner.body.push(stmt::Break{}, Span{});
    stmt::Loop outer;
    outer.continuing.push(std::move(inner), Span{});
    outer.break_if = add(fs.function, expr::Literal{{Literal::Bool{true}}});
    fs.function.body.push(std::move(outer), Span{});
    return_zero(s, fs);
    const auto nested = validate(s.m);
    EXPECT_TRUE(nested.has_value()) << chain_text(nested.error());
  }

  // Without the block checks the unemitted use passes.
  Shader s;
  // The same shader as the case 'used before emitted', which fails with all flags.
  EntryPoint& fs = s.fragment();
  const auto a = lit(fs.function, 1.0F);
  const auto v = add(fs.function, expr::Splat{VectorSize::Quad, a});
  fs.function.body.push(stmt::Return{v}, Span{});
  EXPECT_TRUE(validate(s.m, ValidationFlags{ValidationFlags::ALL & ~ValidationFlags::BLOCKS}).has_value());
}

// Entry point interface rules.
TEST(Validator, RejectsBadEntryPointInterfaces) {
  const std::vector<Case> cases = {
      {"position as a vertex input",
       [](Shader& s) {
         EntryPoint& vs = s.vertex();
         // The type is the right one for a position; the direction is wrong. Position is what a
         // vertex shader outputs, as the helper's default result does.
         vs.function.arguments.push_back(
             FunctionArgument{"p", s.vec4(), BuiltIn{BuiltInKind::Position, false}});
         return_zero(s, vs);
       },
       "Built-in position cannot be used as a Vertex input"},
      {"global invocation id in a fragment shader",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // Three unsigned components are the proper type for this built-in, so the stage is what
         // the validator objects to.
         const auto v = s.vec(VectorSize::Tri, U32);
         fs.function.arguments.push_back(
             FunctionArgument{"id", v, BuiltIn{BuiltInKind::GlobalInvocationId, false}});
         return_zero(s, fs);
       },
       "Built-in global_invocation_id cannot be used as a Fragment input"},
      {"frag depth of the wrong type",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // The vec4 from the helper is type [0], so u32 is type [1]. The function returns a
         // matching u32 literal, which keeps the return statement valid and leaves the built-in's
         // type as the fault.
         fs.function.result = FunctionResult{s.u32(), BuiltIn{BuiltInKind::FragDepth, false}};
         const auto z = lit(fs.function, 0U);
         fs.function.body.push(stmt::Return{z}, Span{});
       },
       "Built-in frag_depth cannot have type [1]"},
      {"repeated location",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // Both arguments are inputs. The result at location 0 does not matter here, since inputs
         // and outputs are counted apart: the first test uses location 0 for a fragment input and
         // for its result and passes.
         fs.function.arguments.push_back(FunctionArgument{"a", s.vec4(), Location{1, {}, {}, {}}});
         fs.function.arguments.push_back(FunctionArgument{"b", s.vec4(), Location{1, {}, {}, {}}});
         return_zero(s, fs);
       },
       "Location 1 is bound twice"},
      {"integer location without flat interpolation",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         // Integers cannot be blended between vertices, so perspective interpolation is refused
         // for them. The capability test passes a u32 the same way with flat interpolation.
         fs.function.arguments.push_back(
             FunctionArgument{"id", s.u32(), Location{1, Interpolation::Perspective, {}, {}}});
         return_zero(s, fs);
       },
       "Location 1 has integer type [1] and needs flat interpolation"},
      {"zero workgroup size",
       [](Shader& s) {
         EntryPoint& cs = s.compute();
         // A single zero is enough: 8 by 0 by 1 makes a workgroup without invocations.
         cs.workgroup_size = {8, 0, 1};
       },
       "Workgroup size 8 0 1 has a zero dimension"},
      {"missing binding",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         fs.function.arguments.push_back(FunctionArgument{"a", s.vec4(), std::nullopt});
         return_zero(s, fs);
       },
       "The binding is missing"},
      {"two push constant blocks",
       [](Shader& s) {
         const auto f = s.f32();
         const auto st = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4});
         // Each block is allowed by itself, and it is the use of both in one entry point that
         // fails. The row turns on all capabilities, because push constants need one and its
         // absence would be reported instead.
         const auto a = s.global("a", AddressSpaceKind::PushConstant, st, std::nullopt);
         const auto b = s.global("b", AddressSpaceKind::PushConstant, st, std::nullopt);
         EntryPoint& cs = s.compute();
         add(cs.function, expr::GlobalVariable{a});
         add(cs.function, expr::GlobalVariable{b});
       },
       "The entry point already uses push constants from global variable [0]", ValidationFlags::ALL,
       Capabilities::ALL},
      {"workgroup size from a float",
       [](Shader& s) {
         EntryPoint& cs = s.compute();
         const auto size = s.m.global_expressions.append(expr::Literal{{Literal::F32{8.0F}}}, Span{});
         // The first dimension is 0 but also has an override expression. The expected message is
         // about that expression's type, so with an override present the zero is not what gets
         // reported.
         cs.workgroup_size = {0, 1, 1};
         cs.workgroup_size_overrides =
             std::array<std::optional<Handle<Expression>>, 3>{size, std::nullopt, std::nullopt};
       },
       "Workgroup size expression [0] is not an integer scalar"},
      {"vertex without position",
       [](Shader& s) {
         EntryPoint& vs = s.vertex();
         // Replacing the result keeps the vec4 type, so the zero return stays valid, and removes
         // the position built-in.
         vs.function.result = FunctionResult{s.vec4(), Location{0, {}, {}, {}}};
         return_zero(s, vs);
       },
       "A vertex entry point must output the position built-in"},
  };
  for (const Case& c : cases) expect_invalid(c);
}

// A fragment shader taking a derivative inside a branch on a fragment input.
Shader derivative_under_branch() {
  Shader s;
  EntryPoint& fs = s.fragment();
  const auto f32 = s.f32();
  fs.function.arguments.push_back(
      FunctionArgument{"x", f32, Location{0, Interpolation::Perspective, {}, {}}});
  Function& f = fs.function;
  // Indices are fixed by this order: argument 0, literal 1, condition 2, derivative 3 and the
  // returned zero value 4. The expected message names condition [2], and the mangling test
  // addresses these positions directly.
  const auto x = add(f, expr::FunctionArgument{0});
  const auto zero = lit(f, 0.0F);
  const auto cond = add(f, expr::Binary{BinaryOperator::Less, x, zero}, Span{30, 35});
  const auto d = add(f, expr::Derivative{DerivativeAxis::X, DerivativeControl::None, x}, Span{50, 57});
  // The condition is emitted ahead of the branch that tests it. The derivative is emitted inside
  // the accept block instead, and the place of the emit, not its place in the arena, puts it under
  // the condition.
  emit(f, cond, cond);
  Block accept;
  accept.push(stmt::Emit{Range<Expression>::from_indices(d.index(), d.index() + 1)}, Span{45, 60});
  f.body.push(stmt::If{cond, std::move(accept), Block{}}, Span{25, 70});
  return_zero(s, fs);
  return s;
}

TEST(Validator, UniformityOfDerivativesAndBarriers) {
  Shader s = derivative_under_branch();
  const auto result = validate(s.m);
  ASSERT_FALSE(result.has_value());
  const auto& e = result.error();
  EXPECT_EQ(e.chain.back(), "Derivative requires uniform control flow, but the condition [2] is non-uniform")
      << chain_text(e);
  ASSERT_GE(e.spans.size(), 2U);
  // The spans end with the operation that needs uniform control flow, followed by the condition
  // that breaks it, so the last two are the derivative at 50 to 57 and the comparison at 30 to 35.
  EXPECT_EQ(e.spans[e.spans.size() - 2].span, (Span{50, 57}));
  EXPECT_EQ(e.spans.back().span, (Span{30, 35}));
  EXPECT_EQ(e.spans.back().text, "non-uniform condition");

  // Without the uniformity flag, or with the rule turned off by a filter, the shader passes.
  EXPECT_TRUE(validate(s.m, ValidationFlags{ValidationFlags::ALL & ~ValidationFlags::CONTROL_FLOW_UNIFORMITY})
                  .has_value());
  Shader module_off = derivative_under_branch();
  // Filters form a chain from a leaf through its parents, and this chain has one node. Appending
  // the node has no effect by itself: it applies once the module's leaf handle points to it.
  module_off.m.diagnostic_filter_leaf = module_off.m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Off, StandardRule::DerivativeUniformity}, std::nullopt}, Span{});
  EXPECT_TRUE(validate(module_off.m).has_value());
  Shader function_off = derivative_under_branch();
  const auto node = function_off.m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Off, StandardRule::DerivativeUniformity}, std::nullopt}, Span{});
  // Now the leaf is set on the entry point's function and the module has none, so a rule can be
  // turned off for one function.
  function_off.m.entry_points[0].function.diagnostic_filter_leaf = node;
  EXPECT_TRUE(validate(function_off.m).has_value());
  // A function filter at error severity wins over a module filter turning the rule off.
  Shader both = derivative_under_branch();
  both.m.diagnostic_filter_leaf = both.m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Off, StandardRule::DerivativeUniformity}, std::nullopt}, Span{});
  // The function's node has no parent linking it to the module's node, yet its severity decides.
  // The rule is therefore an error again and validation fails.
  both.m.entry_points[0].function.diagnostic_filter_leaf = both.m.diagnostic_filters.append(
      DiagnosticFilterNode{{Severity::Error, StandardRule::DerivativeUniformity}, std::nullopt}, Span{});
  EXPECT_FALSE(validate(both.m).has_value());

  // A barrier after a loop that reads read_write storage to decide when to leave.
  Shader c;
  const auto u = c.u32();
  const auto st = c.ty(type::Struct{{StructMember{"flag", u, std::nullopt, 0}}, 4});
  // Read_write access matters for this case: other invocations may write the flag, so two
  // invocations can load different values and the comparison built on it is non-uniform.
  const auto g = c.global("data", AddressSpaceKind::Storage, st, ResourceBinding{0, 0},
                          StorageAccess::LOAD | StorageAccess::STORE);
  EntryPoint& cs = c.compute();
  Function& f = cs.function;
  const auto gp = add(f, expr::GlobalVariable{g});
  const auto fp = add(f, expr::AccessIndex{gp, 0});
  const auto flag = add(f, expr::Load{fp});
  const auto zero = lit(f, 0U);
  const auto cond = add(f, expr::Binary{BinaryOperator::Equal, flag, zero}, Span{5, 9});
  Block accept;
  // The return sits in the accept branch and the barrier comes after the if. Invocations for which
  // the condition holds leave early, so whether the barrier is reached depends on the condition
  // although it is not nested in it.
  accept.push(stmt::Return{std::nullopt}, Span{});
  // The body gets its statements in execution order: pointer and load (1 and 2), comparison (4),
  // branch, barrier. The literal at index 3 lies between the two ranges and needs no emit.
  emit(f, fp, flag);
  emit(f, cond, cond);
  f.body.push(stmt::If{cond, std::move(accept), Block{}}, Span{});
  f.body.push(stmt::ControlBarrier{{Barrier::WORK_GROUP}}, Span{12, 30});
  const auto barrier = validate(c.m);
  ASSERT_FALSE(barrier.has_value());
  EXPECT_EQ(barrier.error().chain.back(),
            "Barrier requires uniform control flow, but the condition [4] is non-uniform");
  // The last span is that of the condition, 5 to 9, and not the barrier's own 12 to 30.
  EXPECT_EQ(barrier.error().spans.back().span, (Span{5, 9}));
}

// Each capability has a module that needs it: valid with every capability, invalid without that one,
// and the error names it.
TEST(Validator, EveryCapabilityHasAModuleThatNeedsIt) {
  using C = Capabilities;
  // A fragment shader indexing a binding array of `element` with a fragment input.
  const auto non_uniform_index = [](Shader& s, TypeInner element, AddressSpaceKind space,
                                    std::uint8_t access) {
    const auto el = s.ty(std::move(element));
    const auto arr = s.ty(type::BindingArray{el, 4U});
    const auto g = s.global("arr", space, arr, ResourceBinding{0, 0}, access);
    EntryPoint& fs = s.fragment();
    // Flat interpolation is required for an integer input; without it the module would fail for
    // that reason and not for a capability. A fragment input can differ between fragments, which
    // makes the index non-uniform.
    fs.function.arguments.push_back(FunctionArgument{"i", s.u32(), Location{0, Interpolation::Flat, {}, {}}});
    Function& f = fs.function;
    const auto base = add(f, expr::GlobalVariable{g});
    const auto i = add(f, expr::FunctionArgument{0});
    // The element is accessed and emitted but not used further. The index of the access is what
    // calls for the capability, so no load or sample has to follow.
    const auto x = add(f, expr::Access{base, i});
    emit(f, x, x);
    return_zero(s, fs);
  };
  const auto buffer = [](Shader& s) {
    const auto f = s.f32();
    // Returns the description of the type and not a handle, because the indexing helper inserts
    // the element type itself.
    return TypeInner(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4});
  };
  const auto fragment_input = [](Shader& s, Handle<Type> ty, Binding binding) {
    EntryPoint& fs = s.fragment();
    fs.function.arguments.push_back(FunctionArgument{"in", ty, std::move(binding)});
    return_zero(s, fs);
  };
  const auto atomic_op = [](Shader& s, Scalar scalar, AtomicOperation op) {
    const auto a = s.ty(type::Atomic{scalar});
    const auto value_ty = s.ty(type::Scalar{scalar});
    // Load and store access is needed for storage that holds atomics. The variable's type is the
    // atomic itself, so the global's expression already is the pointer that the operation takes.
    const auto g = s.global("counter", AddressSpaceKind::Storage, a, ResourceBinding{0, 0},
                            StorageAccess::LOAD | StorageAccess::STORE);
    EntryPoint& cs = s.compute();
    Function& f = cs.function;
    const auto p = add(f, expr::GlobalVariable{g});
    // The operand has the same scalar type as the atomic, so the operation and the width decide
    // which capability is missing.
    const auto v = add(f, expr::ZeroValue{value_ty});
    cs.function.body.push(stmt::Atomic{p, {op, std::nullopt}, v, std::nullopt}, Span{});
  };
  const auto image_atomic = [](Shader& s, StorageFormat format) {
    const auto img = s.ty(type::Image{
        ImageDimension::D2, false, ImageClassStorage{format, {StorageAccess::LOAD | StorageAccess::STORE}}});
    const auto g = s.global("img", AddressSpaceKind::Handle, img);
    const auto coord_ty = s.vec(VectorSize::Bi, I32);
    // The value has to match the image's texels: a 64-bit unsigned integer for R64Uint and u32 for
    // the other format used here, R32Uint.
    const auto value_ty =
        s.ty(type::Scalar{format == StorageFormat::R64Uint ? Scalar{ScalarKind::Uint, 8} : U32});
    EntryPoint& cs = s.compute();
    Function& f = cs.function;
    const auto i = add(f, expr::GlobalVariable{g});
    const auto c = add(f, expr::ZeroValue{coord_ty});
    const auto v = add(f, expr::ZeroValue{value_ty});
    f.body.push(stmt::ImageAtomic{i, c, std::nullopt, {AtomicOperation::Max, std::nullopt}, v}, Span{});
  };
  const auto compute_builtin = [](Shader& s, BuiltInKind kind) {
    EntryPoint& cs = s.compute();
    cs.function.arguments.push_back(FunctionArgument{"b", s.u32(), BuiltIn{kind, false}});
  };

  // Pairs a capability bit with the name expected in the error text and a module that cannot do
  // without it. The name has to be spelled as the validator prints it after the word 'Capability'.
  struct Need {
    std::uint32_t flag;
    const char* name;
    std::function<void(Shader&)> build;
  };
  const std::vector<Need> needs = {
      {C::PUSH_CONSTANT, "PUSH_CONSTANT",
       [](Shader& s) {
         const auto f = s.f32();
         const auto st = s.ty(type::Struct{{StructMember{"x", f, std::nullopt, 0}}, 4});
         s.global("pc", AddressSpaceKind::PushConstant, st, std::nullopt);
       }},
      {C::FLOAT64, "FLOAT64",
       [](Shader& s) {
         // Declaring the type is enough; no expression has to use it.
         s.ty(type::Scalar{{ScalarKind::Float, 8}});
       }},
      {C::PRIMITIVE_INDEX, "PRIMITIVE_INDEX",
       [&](Shader& s) {
         fragment_input(s, s.u32(), BuiltIn{BuiltInKind::PrimitiveIndex, false});
       }},
      {C::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING,
       "SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING",
       [&](Shader& s) {
         non_uniform_index(s, type::Image{ImageDimension::D2, false, ImageClassSampled{}},
                           AddressSpaceKind::Handle, StorageAccess::LOAD);
       }},
      {C::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING, "STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING",
       [&](Shader& s) {
         non_uniform_index(
             s, type::Image{ImageDimension::D2, false, ImageClassStorage{StorageFormat::R32Float, {}}},
             AddressSpaceKind::Handle, StorageAccess::LOAD);
       }},
      {C::UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING, "UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING",
       [&](Shader& s) { non_uniform_index(s, buffer(s), AddressSpaceKind::Uniform, StorageAccess::LOAD); }},
      {C::SAMPLER_NON_UNIFORM_INDEXING, "SAMPLER_NON_UNIFORM_INDEXING",
       [&](Shader& s) {
         non_uniform_index(s, type::Sampler{false}, AddressSpaceKind::Handle, StorageAccess::LOAD);
       }},
      {C::CLIP_DISTANCE, "CLIP_DISTANCE",
       [](Shader& s) {
         const auto f = s.f32();
         const auto arr = s.ty(type::Array{f, 2U, 4});
         // Position fills bytes 0 to 16 and the two clip distances 16 to 24; the span is rounded
         // up to 32 for the vec4's alignment. The bindings are on the members, so the result
         // itself gets none.
         const auto out =
             s.ty(type::Struct{{StructMember{"pos", s.vec4(), BuiltIn{BuiltInKind::Position, false}, 0},
                                StructMember{"clip", arr, BuiltIn{BuiltInKind::ClipDistance, false}, 16}},
                               32});
         EntryPoint& vs = s.vertex();
         vs.function.result = FunctionResult{out, std::nullopt};
         const auto z = add(vs.function, expr::ZeroValue{out});
         vs.function.body.push(stmt::Return{z}, Span{});
       }},
      {C::CULL_DISTANCE, "CULL_DISTANCE",
       [](Shader& s) {
         const auto f = s.f32();
         // Built like the clip distance module, with an array of one float that ends at byte 20.
         // The span is still 32.
         const auto arr = s.ty(type::Array{f, 1U, 4});
         const auto out =
             s.ty(type::Struct{{StructMember{"pos", s.vec4(), BuiltIn{BuiltInKind::Position, false}, 0},
                                StructMember{"cull", arr, BuiltIn{BuiltInKind::CullDistance, false}, 16}},
                               32});
         EntryPoint& vs = s.vertex();
         vs.function.result = FunctionResult{out, std::nullopt};
         const auto z = add(vs.function, expr::ZeroValue{out});
         vs.function.body.push(stmt::Return{z}, Span{});
       }},
      {C::STORAGE_TEXTURE_16BIT_NORM_FORMATS, "STORAGE_TEXTURE_16BIT_NORM_FORMATS",
       [](Shader& s) {
         s.ty(type::Image{ImageDimension::D2, false, ImageClassStorage{StorageFormat::Rg16Unorm, {}}});
       }},
      {C::MULTIVIEW, "MULTIVIEW",
       [&](Shader& s) {
         fragment_input(s, s.u32(), BuiltIn{BuiltInKind::ViewIndex, false});
       }},
      {C::EARLY_DEPTH_TEST, "EARLY_DEPTH_TEST",
       [](Shader& s) {
         EntryPoint& fs = s.fragment();
         fs.early_depth_test = EarlyDepthTestForce{};
         return_zero(s, fs);
       }},
      {C::MULTISAMPLED_SHADING, "MULTISAMPLED_SHADING",
       [&](Shader& s) {
         fragment_input(s, s.vec4(), Location{0, Interpolation::Perspective, Sampling::Sample, std::nullopt});
       }},
      {C::RAY_QUERY, "RAY_QUERY", [](Shader& s) { s.ty(type::RayQuery{false}); }},
      {C::DUAL_SOURCE_BLENDING, "DUAL_SOURCE_BLENDING",
       [](Shader& s) {
         const auto v = s.vec4();
         // Both members use location 0, which would count as a repeat if they did not have
         // different blend sources, 0 and 1.
         const auto out = s.ty(type::Struct{{StructMember{"a", v, Location{0, {}, {}, 0U}, 0},
                                             StructMember{"b", v, Location{0, {}, {}, 1U}, 16}},
                                            32});
         EntryPoint& fs = s.fragment();
         fs.function.result = FunctionResult{out, std::nullopt};
         const auto z = add(fs.function, expr::ZeroValue{out});
         fs.function.body.push(stmt::Return{z}, Span{});
       }},
      {C::CUBE_ARRAY_TEXTURES, "CUBE_ARRAY_TEXTURES",
       [](Shader& s) {
         s.ty(type::Image{ImageDimension::Cube, true, ImageClassSampled{}});
       }},
      {C::SHADER_INT64, "SHADER_INT64",
       [](Shader& s) {
         s.ty(type::Scalar{{ScalarKind::Sint, 8}});
       }},
      {C::SUBGROUP, "SUBGROUP", [&](Shader& s) { compute_builtin(s, BuiltInKind::SubgroupSize); }},
      {C::SUBGROUP_BARRIER, "SUBGROUP_BARRIER",
       [](Shader& s) {
         EntryPoint& cs = s.compute();
         cs.function.body.push(stmt::ControlBarrier{{Barrier::SUB_GROUP}}, Span{});
       }},
      {C::SUBGROUP_VERTEX_STAGE, "SUBGROUP_VERTEX_STAGE",
       [](Shader& s) {
         EntryPoint& vs = s.vertex();
         // The built-in is the one used for SUBGROUP, here in a vertex shader. That capability
         // stays enabled when this one is removed, so the stage is what fails.
         vs.function.arguments.push_back(
             FunctionArgument{"size", s.u32(), BuiltIn{BuiltInKind::SubgroupSize, false}});
         return_zero(s, vs);
       }},
      {C::SHADER_INT64_ATOMIC_MIN_MAX, "SHADER_INT64_ATOMIC_MIN_MAX",
       [&](Shader& s) {
         atomic_op(s, Scalar{ScalarKind::Uint, 8}, AtomicOperation::Min);
       }},
      {C::SHADER_INT64_ATOMIC_ALL_OPS, "SHADER_INT64_ATOMIC_ALL_OPS",
       [&](Shader& s) {
         // Addition needs the wider capability. When it is removed, the one for minimum and
         // maximum is still present and must not be enough.
         atomic_op(s, Scalar{ScalarKind::Uint, 8}, AtomicOperation::Add);
       }},
      {C::SHADER_FLOAT32_ATOMIC, "SHADER_FLOAT32_ATOMIC",
       [&](Shader& s) { atomic_op(s, F32, AtomicOperation::Add); }},
      {C::TEXTURE_ATOMIC, "TEXTURE_ATOMIC", [&](Shader& s) { image_atomic(s, StorageFormat::R32Uint); }},
      {C::TEXTURE_INT64_ATOMIC, "TEXTURE_INT64_ATOMIC",
       [&](Shader& s) { image_atomic(s, StorageFormat::R64Uint); }},
  };

  std::uint32_t covered = 0;
  for (const Need& need : needs) {
    // One module is built and validated twice, so the difference between passing and failing can
    // come from the capabilities alone.
    Shader s;
    need.build(s);
    const auto with_all = validate(s.m, {}, Capabilities{C::ALL});
    EXPECT_TRUE(with_all.has_value()) << need.flag << ": " << (with_all ? "" : chain_text(with_all.error()));
    // SHADER_INT64_ATOMIC_MIN_MAX is also met by the wider all-operations capability.
    std::uint32_t without = C::ALL & ~need.flag;
    // Removing the narrow bit alone would leave the wider one, which also permits Min, and the
    // module would still pass. Both are cleared, and the error must still name the narrow one.
    if (need.flag == C::SHADER_INT64_ATOMIC_MIN_MAX) without &= ~C::SHADER_INT64_ATOMIC_ALL_OPS;
    const auto missing = validate(s.m, {}, Capabilities{without});
    // Fatal here because the next check reads the error. Unlike in the table helper, this ends the
    // whole test, as the loop is in the test body.
    ASSERT_FALSE(missing.has_value()) << need.flag;
    EXPECT_NE(missing.error().chain.back().find(std::string("Capability ") + need.name), std::string::npos)
        << chain_text(missing.error());
    covered |= need.flag;
  }
  // Combining the flags of all rows must give the full set. A capability bit added to ALL without
  // a row here makes this fail, which keeps the table complete.
  EXPECT_EQ(covered, C::ALL);
}

// Hostile modules: every handle of a valid module replaced by neighbouring and far-off indices gives
// an error or a pass, never a crash.
TEST(Validator, SurvivesMangledHandles) {
  for (std::uint32_t target = 0; target < 6; ++target) {
    for (const std::uint32_t bad : {0U, 1U, 2U, 5U, 1000U, 0xFFFF'FFFFU}) {
      // Built anew for every pair of target and index, because the mangling changes the module in
      // place and damage must not pile up.
      Shader s = derivative_under_branch();
      Function& f = s.m.entry_points[0].function;
      // The shader has five expressions, so target 5 is skipped. The bound lies one above what the
      // shader now needs.
      if (target >= f.expressions.size()) continue;
      const auto h = Handle<Expression>::from_index(bad);
      Expression& e = f.expressions[Handle<Expression>::from_index(target)];
      // Replaces one reference according to the kind of expression: target 0 is the argument
      // index, 2 the left side of the comparison, 3 the derivative's operand and 4 the type of the
      // zero value. The literal at 1 refers to nothing and stays as it is. Index 2 in target 2
      // makes the comparison its own operand.
      std::visit(
          [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, expr::Binary>) {
              k.left = h;
            } else if constexpr (std::is_same_v<K, expr::Derivative>) {
              k.operand = h;
            } else if constexpr (std::is_same_v<K, expr::FunctionArgument>) {
              k.index = bad;
            } else if constexpr (std::is_same_v<K, expr::ZeroValue>) {
              k.ty = Handle<Type>::from_index(bad);
            }
          },
          e.kind);
      (void)validate(s.m);
    }
  }
  // No result is checked, since a replaced index may happen to be valid: index 0 leaves the
  // comparison as it was. Getting here without a crash is the whole condition.
  SUCCEED();
}

}  // namespace validator_test
