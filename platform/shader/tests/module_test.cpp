/*
 * Builds one small vertex shader module by hand and checks that its arenas, handles, spans and
 * statement blocks give back what was put in. The fixture's constructor fills the module from the
 * bottom up, types first and the entry point last, and keeps the handle each insertion returns.
 * One test follows those handles from the globals and the entry point down to single operands and
 * nested statements. The other changes its own instance, adding near copies of constants, globals
 * and overrides to see which are matched to an existing item. Many expected numbers are spans,
 * indices and sizes set in the constructor, so an edit there usually needs one in the tests.
 */
#include "platform/shader/ir/module.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

namespace module_test {

using namespace platform::shader::ir;

// A vertex shader: a uniform camera block, a position output, and a body whose if and loop nest
// blocks inside blocks. Each item is kept by handle, as a front end would hand them out.
struct CameraShader {
  Module module;
  Handle<Type> f32, u32, vec4, mat4, camera_type, ptr_mat4;
  Handle<GlobalVariable> camera;
  // Has the same handle type as the e_ handles below but indexes module.global_expressions, not
  // the entry point's expressions, so the compiler won't catch a mix-up of the two.
  Handle<Expression> one;  // a global expression
  Handle<Constant> scale;
  Handle<Function> helper;

  // Function expressions, in the order they are appended.
  Handle<Expression> e_camera, e_view_proj, e_matrix, e_index, e_zero, e_is_first, e_local, e_splat, e_moved,
      e_scale, e_limit, e_done, e_result;
  Handle<LocalVariable> pos;

  // The order matters: a handle exists only once its item is inserted, so operands come before the
  // expressions that use them, and the helper before the call to it.
  CameraShader() {
    f32 = module.types.insert(Type{std::nullopt, type::Scalar{{ScalarKind::Float, 4}}}, Span{1, 4});
    u32 = module.types.insert(Type{std::nullopt, type::Scalar{{ScalarKind::Uint, 4}}}, Span{5, 8});
    vec4 = module.types.insert(Type{std::nullopt, type::Vector{VectorSize::Quad, {ScalarKind::Float, 4}}},
                               Span{});
    mat4 = module.types.insert(
        Type{std::nullopt, type::Matrix{VectorSize::Quad, VectorSize::Quad, {ScalarKind::Float, 4}}}, Span{});
    // The single member sits at offset 0 and the structure takes 64 bytes: 4 columns of 4 floats
    // of 4 bytes.
    camera_type = module.types.insert(
        Type{"Camera", type::Struct{{StructMember{"view_proj", mat4, std::nullopt, 0}}, 64}}, Span{20, 60});
    ptr_mat4 =
        module.types.insert(Type{std::nullopt, type::Pointer{mat4, {AddressSpaceKind::Uniform, {}}}}, Span{});

    camera = module.global_variables.append(
        GlobalVariable{
            "camera", {AddressSpaceKind::Uniform, {}}, ResourceBinding{0, 1}, camera_type, std::nullopt},
        Span{70, 100});
    one = module.global_expressions.append(expr::Literal{Literal{Literal::F32{1.0f}}}, Span{110, 113});
    scale = module.constants.append(Constant{"SCALE", f32, one}, Span{104, 120});

    helper = module.functions.append(Function{}, Span{125, 145});
    // The function is appended empty and filled in place through this reference; no other function
    // is appended while it is in use.
    Function& helper_fn = module.functions[helper];
    helper_fn.name = "unit";
    helper_fn.result = FunctionResult{f32, std::nullopt};
    // A function body can't name a global expression by its handle, so it reaches the value 1.0
    // through the constant, with an expression in its own arena.
    const auto h_one = helper_fn.expressions.append(expr::Constant{scale}, Span{});
    helper_fn.body.push(stmt::Return{h_one}, Span{130, 140});

    EntryPoint vs;
    vs.name = "vs_main";
    vs.stage = ShaderStage::Vertex;
    Function& f = vs.function;
    f.name = "vs_main";
    f.arguments.push_back(FunctionArgument{"index", u32, BuiltIn{BuiltInKind::VertexIndex, false}});
    f.result = FunctionResult{vec4, BuiltIn{BuiltInKind::Position, true}};
    pos = f.local_variables.append(LocalVariable{"pos", vec4, std::nullopt}, Span{200, 210});

    // The ranges emitted below are written as plain indices into this append order: e_camera 0,
    // e_view_proj 1, e_matrix 2, e_index 3, e_zero 4, e_is_first 5, e_local 6, e_scale 7, e_splat
    // 8, e_moved 9, e_limit 10, e_done 11, e_result 12. Inserting or moving an append shifts the
    // later ones, and the ranges must follow.
    auto& e = f.expressions;
    e_camera = e.append(expr::GlobalVariable{camera}, Span{});
    e_view_proj = e.append(expr::AccessIndex{e_camera, 0}, Span{220, 236});
    e_matrix = e.append(expr::Load{e_view_proj}, Span{220, 236});
    e_index = e.append(expr::FunctionArgument{0}, Span{});
    e_zero = e.append(expr::Literal{Literal{Literal::U32{0}}}, Span{250, 252});
    e_is_first = e.append(expr::Binary{BinaryOperator::Equal, e_index, e_zero}, Span{240, 252});
    e_local = e.append(expr::LocalVariable{pos}, Span{});
    e_scale = e.append(expr::Constant{scale}, Span{});
    e_splat = e.append(expr::Splat{VectorSize::Quad, e_scale}, Span{260, 270});
    e_moved = e.append(expr::Binary{BinaryOperator::Multiply, e_matrix, e_splat}, Span{260, 280});
    e_limit = e.append(expr::Literal{Literal{Literal::U32{4}}}, Span{});
    e_done = e.append(expr::Binary{BinaryOperator::GreaterEqual, e_index, e_limit}, Span{300, 310});
    e_result = e.append(expr::Load{e_local}, Span{320, 323});
    // Named against arena order, index 9 before index 5, so that the test can tell insertion order
    // from handle order.
    f.named_expressions.insert(e_moved, "moved");
    f.named_expressions.insert(e_is_first, "is_first");

    // The end is exclusive: 1 to 3 covers e_view_proj and e_matrix, and leaves out e_index at 3.
    // Arguments, literals, constants and references to variables are in none of the emitted
    // ranges.
    f.body.push(stmt::Emit{Range<Expression>::from_indices(1, 3)}, Span{220, 236});
    f.body.push(stmt::Emit{Range<Expression>::from_indices(5, 6)}, Span{240, 252});

    Block accept;
    // Covers e_splat and e_moved, which must be evaluated before the store that follows uses
    // e_moved.
    accept.push(stmt::Emit{Range<Expression>::from_indices(8, 10)}, Span{260, 280});
    accept.push(stmt::Store{e_local, e_moved}, Span{255, 281});
    f.body.push(stmt::If{e_is_first, std::move(accept), Block{}}, Span{238, 290});

    Block loop_body;
    loop_body.push(stmt::Call{helper, {}, std::nullopt}, Span{292, 298});
    Block continuing;
    // The break condition is evaluated here, in the continuing block, because the loop tests
    // e_done at that block's end.
    continuing.push(stmt::Emit{Range<Expression>::from_indices(11, 12)}, Span{300, 310});
    f.body.push(stmt::Loop{std::move(loop_body), std::move(continuing), e_done}, Span{291, 315});

    // The load of pos is emitted only after the if and the loop, so it sees the value the accept
    // block stored.
    f.body.push(stmt::Emit{Range<Expression>::from_indices(12, 13)}, Span{320, 323});
    f.body.push(stmt::Return{e_result}, Span{316, 324});
    // f and e refer into vs and must not be used past this move. The handles stay good, as they
    // are looked up in the moved function's arenas.
    module.entry_points.push_back(std::move(vs));
  }
};

TEST(ShaderModule, HandBuiltVertexShaderIsFoundByHandle) {
  const CameraShader shader;
  const Module& m = shader.module;

  // The uniform block and its structure.
  const GlobalVariable& camera = m.global_variables[shader.camera];
  EXPECT_EQ(camera.name, "camera");
  EXPECT_EQ(camera.space.kind, AddressSpaceKind::Uniform);
  EXPECT_EQ(camera.binding, (ResourceBinding{0, 1}));
  const Type& camera_type = m.types[camera.ty];
  EXPECT_EQ(camera_type.name, "Camera");
  const auto& members = std::get<type::Struct>(camera_type.inner).members;
  // Fatal, as are the null checks further down, because the next lines index or dereference what
  // was found.
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<type::Matrix>(m.types[members[0].ty].inner));
  EXPECT_EQ(m.types.get_span(camera.ty), (Span{20, 60}));
  EXPECT_EQ(m.global_expressions[m.constants[shader.scale].init],
            Expression(expr::Literal{Literal{Literal::F32{1.0f}}}));

  // The entry point and its function.
  ASSERT_EQ(m.entry_points.size(), 1u);
  const EntryPoint& vs = m.entry_points[0];
  EXPECT_EQ(vs.stage, ShaderStage::Vertex);
  const Function& f = vs.function;
  EXPECT_EQ(std::get<BuiltIn>(*f.result->binding).kind, BuiltInKind::Position);
  EXPECT_EQ(m.types[f.arguments[0].ty], m.types[shader.u32]);
  EXPECT_EQ(f.local_variables[shader.pos].name, "pos");

  // Expressions reach their operands by handle, down to the global they read.
  const auto* moved = f.expressions[shader.e_moved].get_if<expr::Binary>();
  ASSERT_NE(moved, nullptr);
  const auto* load = f.expressions[moved->left].get_if<expr::Load>();
  ASSERT_NE(load, nullptr);
  const auto* access = f.expressions[load->pointer].get_if<expr::AccessIndex>();
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(f.expressions[access->base].get_if<expr::GlobalVariable>()->variable, shader.camera);
  const auto* splat = f.expressions[moved->right].get_if<expr::Splat>();
  EXPECT_EQ(f.expressions[splat->value].get_if<expr::Constant>()->constant, shader.scale);

  // Named expressions keep the order they were named in.
  ASSERT_EQ(f.named_expressions.size(), 2u);
  // e_moved comes first although its arena index is the higher one.
  EXPECT_EQ(f.named_expressions.at_index(0).first, shader.e_moved);
  EXPECT_EQ(*f.named_expressions.get(shader.e_is_first), "is_first");

  // The body: emits, an if whose accept block stores, a loop calling the helper, a return.
  ASSERT_EQ(f.body.size(), 6u);
  const auto* emit = f.body[0].get_if<stmt::Emit>();
  ASSERT_NE(emit, nullptr);
  EXPECT_TRUE(emit->range.contains(shader.e_view_proj));
  EXPECT_TRUE(emit->range.contains(shader.e_matrix));
  EXPECT_FALSE(emit->range.contains(shader.e_index));

  const auto* branch = f.body[2].get_if<stmt::If>();
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->condition, shader.e_is_first);
  EXPECT_TRUE(branch->reject.empty());
  ASSERT_EQ(branch->accept.size(), 2u);
  // Statement 1 of the block is the store, after the emit at 0; each statement has its own span.
  EXPECT_EQ(branch->accept.span(1), (Span{255, 281}));
  const auto* store = branch->accept[1].get_if<stmt::Store>();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(f.expressions[store->pointer].get_if<expr::LocalVariable>()->variable, shader.pos);

  const auto* loop = f.body[3].get_if<stmt::Loop>();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->break_if, shader.e_done);
  const auto* call = loop->body[0].get_if<stmt::Call>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(m.functions[call->function].name, "unit");
  EXPECT_EQ(m.functions.get_span(call->function), (Span{125, 145}));
  EXPECT_EQ(f.body.span(3), (Span{291, 315}));

  const auto* ret = f.body[5].get_if<stmt::Return>();
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->value, shader.e_result);
}

// Constants, overrides and globals deduplicate on every field, so a second import of the same item
// finds the first and a renamed or rebound one does not.
TEST(ShaderModule, ItemsDeduplicateOnAllFields) {
  CameraShader shader;
  Module& m = shader.module;
  // Found although the span passed here is empty and the constant was appended with 104 to 120:
  // spans take no part in the match.
  EXPECT_EQ(m.constants.fetch_or_append(Constant{"SCALE", shader.f32, shader.one}, Span{}), shader.scale);
  EXPECT_NE(m.constants.fetch_or_append(Constant{"OTHER", shader.f32, shader.one}, Span{}), shader.scale);
  EXPECT_NE(m.constants.fetch_or_append(Constant{std::nullopt, shader.f32, shader.one}, Span{}),
            shader.scale);

  // A copy, not a reference, since the calls below may grow the arena it comes from.
  const GlobalVariable camera = m.global_variables[shader.camera];
  EXPECT_EQ(m.global_variables.fetch_or_append(camera, Span{}), shader.camera);
  GlobalVariable rebound = camera;
  rebound.binding = ResourceBinding{0, 2};
  EXPECT_NE(m.global_variables.fetch_or_append(rebound, Span{}), shader.camera);
  GlobalVariable unbound = camera;
  unbound.binding.reset();
  EXPECT_NE(m.global_variables.fetch_or_append(unbound, Span{}), shader.camera);

  // The fixture adds no overrides, so this first call appends.
  const auto with_id =
      m.overrides.fetch_or_append(Override{"GAIN", std::uint16_t{3}, shader.f32, shader.one}, Span{});
  EXPECT_EQ(m.overrides.fetch_or_append(Override{"GAIN", std::uint16_t{3}, shader.f32, shader.one}, Span{}),
            with_id);
  EXPECT_NE(m.overrides.fetch_or_append(Override{"GAIN", std::nullopt, shader.f32, shader.one}, Span{}),
            with_id);
  EXPECT_NE(m.overrides.fetch_or_append(Override{"GAIN", std::uint16_t{3}, shader.f32, std::nullopt}, Span{}),
            with_id);
  // Four calls leave three items: the repeated one added nothing, while the ones lacking the id or
  // the initial value each added their own.
  EXPECT_EQ(m.overrides.size(), 3u);
}

}  // namespace module_test
