/*
 * Checks which type the shader IR typifier gives an expression, and which error it gives for a
 * broken one. A case builds its expressions in a fresh Fixture, whose module and function supply
 * the types, globals and arguments, then grows a Typifier up to the handle the builder returned.
 * Success tables pass through run and expect_type, while the error table has its own loop that
 * checks the failing expression, part of the message and how much was typed before it. Operands
 * must sit in the arena ahead of the expression that uses them, so builders append from the leaves
 * up unless they break that order on purpose. The last test leaves the tables and drives Typifier
 * objects directly through repeated grow calls, resolve_type and a context that has no function.
 */
#include "platform/shader/ir/typifier.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace typifier_test {

using namespace platform::shader::ir;

// A Scalar is a kind plus a width in bytes, so Float with 4 is f32 and Float with 2 is f16.
// Expected types are compared on both parts, which is why a conversion case can fail on width
// alone.
const Scalar F32{ScalarKind::Float, 4};
const Scalar F16{ScalarKind::Float, 2};
const Scalar U32{ScalarKind::Uint, 4};
const Scalar I32{ScalarKind::Sint, 4};
const Scalar BOOL{ScalarKind::Bool, 1};
// The access set is left empty here and filled for STORAGE below. The pointer cases compare the
// whole address space, so a resolver that dropped the load and store bits of a storage global
// would no longer match.
const AddressSpace UNIFORM{AddressSpaceKind::Uniform, {}};
const AddressSpace STORAGE{AddressSpaceKind::Storage, {StorageAccess::LOAD | StorageAccess::STORE}};

// A module with one of each kind of type and resource, and a function with two arguments and a local
// whose expressions the cases build.
struct Fixture {
  Module m;
  // This function is never appended to the module's functions. The resolver reaches it only
  // through the pointer handed over by context(), and its expression arena starts out empty.
  Function f;
  // These handles are indices into this fixture's own module, so a case must take them from the
  // Fixture it is given and not keep them from another one.
  Handle<Type> f32, u32, vec3, vec4, mat4x3, mat2x4, arr, st, atomic, tex2d, texu, depth, depth_arr, tex1d,
      tex3d, cube, storage, samp, textures, modf_vec3, exchange, intersection, vertices, callee_result;
  Handle<GlobalVariable> uniform, counter, texture, texture_array;
  Handle<Constant> constant;
  Handle<Override> override_;
  Handle<Function> callee, procedure;

  // Order matters: a composite type holds the handles of its parts, so vec4 has to be inserted
  // before arr, and arr before st. Globals, constants and functions follow because they refer to
  // types in turn.
  Fixture() {
    f32 = add_type(type::Scalar{F32});
    u32 = add_type(type::Scalar{U32});
    vec3 = add_type(type::Vector{VectorSize::Tri, F32});
    vec4 = add_type(type::Vector{VectorSize::Quad, F32});
    // The first size counts columns and the second counts rows: four columns of three rows. The
    // accesses and products below depend on this, for example a column of this matrix is a vec3.
    mat4x3 = add_type(type::Matrix{VectorSize::Quad, VectorSize::Tri, F32});
    mat2x4 = add_type(type::Matrix{VectorSize::Bi, VectorSize::Quad, F32});
    // Four vec4 elements with a stride of 16 bytes take 64 bytes, which is the room member d gets
    // at the end of st.
    arr = add_type(type::Array{vec4, std::uint32_t{4}, 16});
    // The offsets follow from the alignment of 16 for vec3 and for matrix columns: b moves from 4
    // up to 16, c takes four columns of 16 bytes from 32 to 96, and d takes 64 more, giving 160.
    // Member indices run from 0 to 3, so 4 is the first one out of range.
    st = add_type(
        type::Struct{{StructMember{"a", f32, std::nullopt, 0}, StructMember{"b", vec3, std::nullopt, 16},
                      StructMember{"c", mat4x3, std::nullopt, 32}, StructMember{"d", arr, std::nullopt, 96}},
                     160});
    atomic = add_type(type::Atomic{U32});
    tex2d = add_type(type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Float, false}});
    texu = add_type(type::Image{ImageDimension::D2, false, ImageClassSampled{ScalarKind::Uint, false}});
    depth = add_type(type::Image{ImageDimension::D2, false, ImageClassDepth{false}});
    depth_arr = add_type(type::Image{ImageDimension::D2, true, ImageClassDepth{false}});
    // The sampled class is left at its defaults for this image and the next two, since they are
    // used only for size queries, whose answer depends on the dimension and not on the texel type.
    tex1d = add_type(type::Image{ImageDimension::D1, false, ImageClassSampled{}});
    tex3d = add_type(type::Image{ImageDimension::D3, false, ImageClassSampled{}});
    cube = add_type(type::Image{ImageDimension::Cube, true, ImageClassSampled{}});
    storage = add_type(type::Image{ImageDimension::D2, false,
                                   ImageClassStorage{StorageFormat::Rgba8Uint, {StorageAccess::STORE}}});
    samp = add_type(type::Sampler{false});
    textures = add_type(type::BindingArray{tex2d, std::uint32_t{8}});
    modf_vec3 = add_type(type::Struct{{StructMember{"fract", vec3, std::nullopt, 0},
                                       StructMember{"whole", vec3, std::nullopt, 16}},
                                      32},
                         "__modf_result_vec3_f32");
    // The structure is registered under a key made of vector size and scalar, and the modf case
    // expects the resolver to answer with this handle. No frexp result is registered, which the
    // error table uses to get the failure for a type that the module lacks.
    m.special_types.predeclared_types.insert(PredeclaredType{PredeclaredModfResult{VectorSize::Tri, F32}},
                                             modf_vec3);
    const auto boolean = add_type(type::Scalar{BOOL});
    // The u32 takes bytes 0 to 3 and the one-byte bool sits at 4. The end at 5 is rounded up to
    // the alignment of 4, hence the size of 8.
    exchange = add_type(type::Struct{{StructMember{"old_value", u32, std::nullopt, 0},
                                      StructMember{"exchanged", boolean, std::nullopt, 4}},
                                     8},
                        "__atomic_compare_exchange_result_u32");
    // The key holds only the scalar U32. A compare-exchange result asked for with f32 therefore
    // has no entry, and one of the error cases counts on that.
    m.special_types.predeclared_types.insert(PredeclaredType{PredeclaredAtomicCompareExchangeWeakResult{U32}},
                                             exchange);
    intersection = add_type(type::Struct{{StructMember{"t", f32, std::nullopt, 0}}, 4}, "RayIntersection");
    // Unlike the predeclared types, this one is a single optional slot. An error case resets it to
    // see the lookup fail, which does no harm to other cases because each has its own Fixture.
    m.special_types.ray_intersection = intersection;
    vertices = add_type(type::Array{vec3, std::uint32_t{3}, 16});
    m.special_types.ray_vertex_return = vertices;

    uniform = global("u", UNIFORM, st);
    counter = global("counter", STORAGE, atomic);
    // In the handle address space a global is expected to resolve to its type directly and not to
    // a pointer, unlike the uniform and storage globals above.
    texture = global("t", {AddressSpaceKind::Handle, {}}, tex2d);
    texture_array = global("ts", {AddressSpaceKind::Handle, {}}, textures);
    // The initializer lives in the module's global expression arena, not in the function's, and
    // takes index 0 there. Global expressions appended by a later test come after it and cause it
    // to be typed first.
    const auto k_init = m.global_expressions.append(expr::Literal{{Literal::U32{3}}}, Span{});
    constant = m.constants.append(Constant{"K", u32, k_init}, Span{});
    override_ = m.overrides.append(Override{"O", std::nullopt, f32, std::nullopt}, Span{});
    // The two functions differ only in having a result. A call to callee must answer vec4, while a
    // call to procedure has no value to type and must fail.
    Function with_result;
    with_result.result = FunctionResult{vec4, std::nullopt};
    callee = m.functions.append(std::move(with_result), Span{});
    procedure = m.functions.append(Function{}, Span{});

    // Arguments are addressed by position: 0 is the f32 and 1 is the vec3. Index 2 is thus the
    // first missing one, as the error table expects.
    f.arguments.push_back(FunctionArgument{"x", f32, std::nullopt});
    f.arguments.push_back(FunctionArgument{"v", vec3, std::nullopt});
    // This is the sole local, so a value-initialised handle, written LocalVariable{{}} in the
    // cases, refers to it.
    f.local_variables.append(LocalVariable{"l", vec4, std::nullopt}, Span{});
  }

  Handle<Type> add_type(TypeInner inner, std::optional<std::string> name = std::nullopt) {
    return m.types.insert(Type{std::move(name), std::move(inner)}, Span{});
  }
  Handle<GlobalVariable> global(const char* name, AddressSpace space, Handle<Type> ty) {
    return m.global_variables.append(GlobalVariable{name, space, std::nullopt, ty, std::nullopt}, Span{});
  }

  // Appends at the end of the arena and returns the new handle. Operands written as nested calls
  // are evaluated before this call runs, so they receive lower indices than their user. With two
  // operands in one argument list the compiler may pick either order, which does not matter, since
  // both still come before the parent.
  Handle<Expression> add(Expression e) { return f.expressions.append(std::move(e), Span{}); }
  // A fresh expression is appended on every call, so using x() twice gives two handles with the
  // same type and moves the indices of whatever follows.
  Handle<Expression> x() { return add(expr::FunctionArgument{0}); }
  Handle<Expression> v() { return add(expr::FunctionArgument{1}); }
  Handle<Expression> g(Handle<GlobalVariable> var) { return add(expr::GlobalVariable{var}); }
  Handle<Expression> u(std::uint32_t value) { return add(expr::Literal{{Literal::U32{value}}}); }
  // Appends two expressions, the uniform global and then the access into it. The result is a
  // pointer into the struct and not the member's value: member(2) points to the matrix c and needs
  // a Load to be read.
  Handle<Expression> member(std::uint32_t index) { return add(expr::AccessIndex{g(uniform), index}); }
  // A zero value names its type outright, so it yields an operand of a chosen arena type without a
  // variable or a load. The cases use it even for images and samplers, where only the type of the
  // operand matters.
  Handle<Expression> value_of(Handle<Type> ty) { return add(expr::ZeroValue{ty}); }
  Handle<Expression> math(MathFunction fun, Handle<Expression> arg,
                          std::optional<Handle<Expression>> arg1 = std::nullopt) {
    return add(expr::Math{fun, arg, arg1, std::nullopt, std::nullopt});
  }
  // The vec3 argument serves as coordinate whatever the image's dimension, and the optional
  // operands other than gather stay empty. The expected type rests on the image's class and on
  // whether gather is set.
  Handle<Expression> sample(Handle<Type> image, std::optional<SwizzleComponent> gather = std::nullopt) {
    return add(expr::ImageSample{value_of(image), value_of(samp), gather, v(), std::nullopt, std::nullopt,
                                 SampleLevelAuto{}, std::nullopt, false});
  }
  Handle<Expression> query(Handle<Type> image, ImageQuery q = ImageQuerySize{}) {
    return add(expr::ImageQuery{value_of(image), q});
  }

  // Holds the address of f, so the context must not outlive the fixture. The tests ask for a new
  // one at each grow call.
  ResolveContext context() const { return ResolveContext{m, &f}; }
};

// An expected arena type must be answered by that very handle; an expected structure may be answered
// inline or by any arena type of that structure.
void expect_type(const Fixture& fx, const TypeResolution& got, const TypeResolution& want,
                 const char* label) {
  // The expected value decides how strict the check is. Wanting fx.vec3 demands that exact handle,
  // whereas wanting vector(VectorSize::Tri, F32) accepts the same structure with or without a
  // handle.
  if (const auto h = want.handle()) {
    // Stops this function on failure, so that the next line does not dereference an empty
    // optional. It does not stop run, which goes on with the next case.
    ASSERT_TRUE(got.handle().has_value()) << label << ": expected an arena type";
    EXPECT_EQ(got.handle()->index(), h->index()) << label;
    return;
  }
  // inner_with looks a handle up in the arena and passes an inline structure through, so both
  // sides are compared as structures.
  EXPECT_TRUE(got.inner_with(fx.m.types) == want.inner_with(fx.m.types)) << label;
}

struct Case {
  const char* label;
  // A plain function pointer, so the lambdas in the tables cannot capture and reach handles only
  // through the Fixture parameter. It must return the expression under test, and in the success
  // tables that has to be the last one appended.
  Handle<Expression> (*build)(Fixture&);
  // The lambdas spell out TypeResolution as their return type because a lambda converts only to a
  // function pointer with the very same signature. Without it, one that returns fx.vec3 would have
  // the type Handle<Type> and would not fit this field.
  TypeResolution (*want)(const Fixture&);
};

void run(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // A new fixture for each case keeps expression indices starting at 0 and keeps changes to the
    // module from leaking into the next case.
    Fixture fx;
    const auto last = c->build(fx);
    Typifier types;
    const auto grown = types.grow(last, fx.f.expressions, fx.context());
    // Ends the whole run on failure, because types[last] below would have no answer to read. The
    // streamed text is evaluated only when the check fails, which is the only time error() may be
    // read. The assertion returns without a value, so this function has to stay void.
    ASSERT_TRUE(grown.has_value()) << c->label << ": " << grown.error().message;
    // Growing to the last expression must type its operands too. Pointing to a vector component,
    // for instance, takes three expressions: the global, the member access and the component
    // access.
    ASSERT_EQ(types.size(), fx.f.expressions.size()) << c->label;
    expect_type(fx, types[last], c->want(fx), c->label);
  }
}

// Deduces the length from the array, so a case can be added to a table without a count to keep in
// step.
template <std::size_t N>
void run(const Case (&cases)[N]) {
  run(cases, cases + N);
}

TypeInner scalar(Scalar s) { return type::Scalar{s}; }
TypeInner vector(VectorSize n, Scalar s) { return type::Vector{n, s}; }

// Covers expressions whose type comes from a literal, a declaration or the expression itself.
// Declared types are expected as arena handles, while literals, splats and swizzles have no
// declared type and are matched by structure.
TEST(Typifier, ValuesAndReferences) {
  const Case cases[] = {
      {"f32 literal", [](Fixture& fx) { return fx.add(expr::Literal{{Literal::F32{1}}}); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"f16 literal", [](Fixture& fx) { return fx.add(expr::Literal{{Literal::F16{1}}}); },
       [](const Fixture&) -> TypeResolution { return scalar(F16); }},
      {"i64 literal", [](Fixture& fx) { return fx.add(expr::Literal{{Literal::I64{1}}}); },
       [](const Fixture&) -> TypeResolution {
         return scalar({ScalarKind::Sint, 8});
       }},
      {"bool literal", [](Fixture& fx) { return fx.add(expr::Literal{{Literal::Bool{true}}}); },
       [](const Fixture&) -> TypeResolution { return scalar(BOOL); }},
      {"abstract int literal", [](Fixture& fx) { return fx.add(expr::Literal{{Literal::AbstractInt{1}}}); },
       [](const Fixture&) -> TypeResolution {
         return scalar({ScalarKind::AbstractInt, 8});
       }},
      {"abstract float literal",
       [](Fixture& fx) { return fx.add(expr::Literal{{Literal::AbstractFloat{1}}}); },
       [](const Fixture&) -> TypeResolution {
         return scalar({ScalarKind::AbstractFloat, 8});
       }},
      {"constant", [](Fixture& fx) { return fx.add(expr::Constant{fx.constant}); },
       [](const Fixture& fx) -> TypeResolution { return fx.u32; }},
      {"override", [](Fixture& fx) { return fx.add(expr::Override{fx.override_}); },
       [](const Fixture& fx) -> TypeResolution { return fx.f32; }},
      {"zero value", [](Fixture& fx) { return fx.value_of(fx.st); },
       [](const Fixture& fx) -> TypeResolution { return fx.st; }},
      {"compose",
       [](Fixture& fx) {
         return fx.add(expr::Compose{fx.vec4, {fx.v(), fx.x()}});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec4; }},
      {"splat",
       [](Fixture& fx) {
         return fx.add(expr::Splat{VectorSize::Bi, fx.x()});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Bi, F32); }},
      {"swizzle narrows",
       [](Fixture& fx) {
         // The width of the result comes from the size, here two, and not from the vec3 operand.
         // Only the first pattern entry is named, since the components picked do not affect the
         // type.
         return fx.add(expr::Swizzle{VectorSize::Bi, fx.v(), {SwizzleComponent::Z}});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Bi, F32); }},
      {"argument", [](Fixture& fx) { return fx.v(); },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"uniform global is a pointer", [](Fixture& fx) { return fx.g(fx.uniform); },
       [](const Fixture& fx) -> TypeResolution {
         return TypeInner{type::Pointer{fx.st, UNIFORM}};
       }},
      {"storage global keeps its access", [](Fixture& fx) { return fx.g(fx.counter); },
       [](const Fixture& fx) -> TypeResolution {
         return TypeInner{type::Pointer{fx.atomic, STORAGE}};
       }},
      {"handle global is its type", [](Fixture& fx) { return fx.g(fx.texture); },
       [](const Fixture& fx) -> TypeResolution { return fx.tex2d; }},
      {"local is a function pointer", [](Fixture& fx) { return fx.add(expr::LocalVariable{{}}); },
       [](const Fixture& fx) -> TypeResolution {
         // A value-initialised address space is the function space here, so a local resolves to a
         // pointer with no access flags to carry.
         return TypeInner{type::Pointer{fx.vec4, {}}};
       }},
  };
  run(cases);
}

// Follows pointers step by step. Indexing a pointer gives another pointer in the same address
// space, while indexing a value gives the element itself. Only Load turns a pointer back into a
// value.
TEST(Typifier, AccessesAndLoads) {
  const Case cases[] = {
      {"pointer to a struct member", [](Fixture& fx) { return fx.member(1); },
       [](const Fixture& fx) -> TypeResolution {
         return TypeInner{type::Pointer{fx.vec3, UNIFORM}};
       }},
      {"pointer to a vector component",
       [](Fixture& fx) {
         return fx.add(expr::AccessIndex{fx.member(1), 2});
       },
       [](const Fixture&) -> TypeResolution {
         // A component has no arena type of its own to point to, so the answer is a ValuePointer
         // that spells out the scalar. No size means it points to a single scalar, and the address
         // space of the base is kept.
         return TypeInner{type::ValuePointer{std::nullopt, F32, UNIFORM}};
       }},
      {"pointer to a matrix column",
       [](Fixture& fx) {
         return fx.add(expr::Access{fx.member(2), fx.u(1)});
       },
       [](const Fixture&) -> TypeResolution {
         // A matrix type stores no handle for its column, hence a ValuePointer again, now with a
         // size. The size is the row count, so a column of the 4 by 3 matrix has three components.
         return TypeInner{type::ValuePointer{VectorSize::Tri, F32, UNIFORM}};
       }},
      {"component of a pointer to a matrix column",
       [](Fixture& fx) {
         // Runs through three forms: Pointer to the matrix, ValuePointer of size three for the
         // column, then ValuePointer without a size for the component.
         return fx.add(expr::AccessIndex{fx.add(expr::AccessIndex{fx.member(2), 0}), 1});
       },
       [](const Fixture&) -> TypeResolution {
         return TypeInner{type::ValuePointer{std::nullopt, F32, UNIFORM}};
       }},
      {"pointer to an array element",
       [](Fixture& fx) {
         return fx.add(expr::Access{fx.member(3), fx.u(0)});
       },
       [](const Fixture& fx) -> TypeResolution {
         // The array records its element type as a handle, so unlike a matrix column the result
         // can be an ordinary Pointer to that handle.
         return TypeInner{type::Pointer{fx.vec4, UNIFORM}};
       }},
      {"pointer into a local",
       [](Fixture& fx) {
         return fx.add(expr::AccessIndex{fx.add(expr::LocalVariable{{}}), 3});
       },
       [](const Fixture&) -> TypeResolution {
         return TypeInner{type::ValuePointer{std::nullopt, F32, {}}};
       }},
      {"element of a binding array",
       [](Fixture& fx) {
         // The base is in the handle address space and thus not a pointer, so indexing it gives
         // the texture type itself.
         return fx.add(expr::Access{fx.g(fx.texture_array), fx.u(2)});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.tex2d; }},
      {"component of a vector value",
       [](Fixture& fx) {
         return fx.add(expr::Access{fx.v(), fx.u(0)});
       },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"column of a matrix value",
       [](Fixture& fx) {
         // Index 3 is the last of the four columns. Rows and columns confused here would show up
         // as a vec4 instead of a vec3.
         return fx.add(expr::AccessIndex{fx.value_of(fx.mat4x3), 3});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, F32); }},
      {"member of a struct value",
       [](Fixture& fx) {
         return fx.add(expr::AccessIndex{fx.value_of(fx.st), 3});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.arr; }},
      {"element of an array value",
       [](Fixture& fx) {
         return fx.add(expr::Access{fx.value_of(fx.arr), fx.u(0)});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec4; }},
      {"load of a struct", [](Fixture& fx) { return fx.add(expr::Load{fx.g(fx.uniform)}); },
       [](const Fixture& fx) -> TypeResolution { return fx.st; }},
      {"load of a member", [](Fixture& fx) { return fx.add(expr::Load{fx.member(0)}); },
       [](const Fixture& fx) -> TypeResolution { return fx.f32; }},
      {"load through a value pointer",
       [](Fixture& fx) {
         // The pointee has no handle, so the load has to rebuild the vector from the size and
         // scalar held in the ValuePointer.
         return fx.add(expr::Load{fx.add(expr::AccessIndex{fx.member(2), 0})});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, F32); }},
      {"load of an atomic is its scalar", [](Fixture& fx) { return fx.add(expr::Load{fx.g(fx.counter)}); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"array length", [](Fixture& fx) { return fx.add(expr::ArrayLength{fx.member(3)}); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
  };
  run(cases);
}

// Sampling and loading give four components of the texel's kind, except for depth images, which
// give one float unless gathered, when four texels supply one each. Size queries give one u32 for
// 1D, two for 2D and cube and three for 3D. Layers are never part of the size, so the arrayed
// depth image still answers two and its layer count needs a query of its own.
TEST(Typifier, Images) {
  const Case cases[] = {
      {"sample of a float texture", [](Fixture& fx) { return fx.sample(fx.tex2d); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, F32); }},
      {"gather of a uint texture", [](Fixture& fx) { return fx.sample(fx.texu, SwizzleComponent::Y); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, U32); }},
      {"sample of a depth texture", [](Fixture& fx) { return fx.sample(fx.depth); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"gather of a depth texture", [](Fixture& fx) { return fx.sample(fx.depth_arr, SwizzleComponent::X); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, F32); }},
      {"load of a depth texture",
       [](Fixture& fx) {
         return fx.add(expr::ImageLoad{fx.value_of(fx.depth), fx.v(), std::nullopt, std::nullopt, fx.u(0)});
       },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"load of a uint storage texture",
       [](Fixture& fx) {
         // The scalar has to come from the storage format: Rgba8Uint holds unsigned integers, so
         // the texel is four u32 even though each channel is stored in 8 bits.
         return fx.add(
             expr::ImageLoad{fx.value_of(fx.storage), fx.v(), std::nullopt, std::nullopt, std::nullopt});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, U32); }},
      {"size of a 1d texture", [](Fixture& fx) { return fx.query(fx.tex1d); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"size of an arrayed 2d texture leaves out the layers",
       [](Fixture& fx) { return fx.query(fx.depth_arr); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Bi, U32); }},
      {"size of an arrayed cube texture",
       [](Fixture& fx) { return fx.query(fx.cube, ImageQuerySize{fx.u(0)}); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Bi, U32); }},
      {"size of a 3d texture", [](Fixture& fx) { return fx.query(fx.tex3d); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, U32); }},
      {"layer count", [](Fixture& fx) { return fx.query(fx.depth_arr, ImageQueryNumLayers{}); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"sample count", [](Fixture& fx) { return fx.query(fx.tex2d, ImageQueryNumSamples{}); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
  };
  run(cases);
}

// When the result equals an operand's type the cases expect that operand's handle. When the shape
// or the scalar changes, as in comparisons and conversions, they expect a structure.
TEST(Typifier, Operators) {
  const Case cases[] = {
      {"negation keeps the type",
       [](Fixture& fx) {
         return fx.add(expr::Unary{UnaryOperator::Negate, fx.v()});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"vector comparison",
       [](Fixture& fx) {
         // Comparison works per component, so two vec3 operands give three bools and not a single
         // one.
         return fx.add(expr::Binary{BinaryOperator::Less, fx.v(), fx.v()});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, BOOL); }},
      {"scalar comparison",
       [](Fixture& fx) {
         return fx.add(expr::Binary{BinaryOperator::Equal, fx.x(), fx.x()});
       },
       [](const Fixture&) -> TypeResolution { return scalar(BOOL); }},
      {"scalar times vector",
       [](Fixture& fx) {
         // The vector type has to win whichever side it stands on. The subtraction below has the
         // operands the other way round, so taking always the left or always the right type would
         // fail one of the two.
         return fx.add(expr::Binary{BinaryOperator::Multiply, fx.x(), fx.v()});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"vector minus scalar",
       [](Fixture& fx) {
         return fx.add(expr::Binary{BinaryOperator::Subtract, fx.v(), fx.x()});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"scalar times matrix",
       [](Fixture& fx) {
         return fx.add(expr::Binary{BinaryOperator::Multiply, fx.x(), fx.value_of(fx.mat4x3)});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.mat4x3; }},
      {"matrix times vector",
       [](Fixture& fx) {
         // Four columns need a vector of four, and the product has one component per row, so vec4
         // goes in and vec3 comes out.
         return fx.add(expr::Binary{BinaryOperator::Multiply, fx.value_of(fx.mat4x3), fx.value_of(fx.vec4)});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, F32); }},
      {"vector times matrix",
       [](Fixture& fx) {
         // With the vector on the left the roles swap: its three components match the rows, and
         // the result has one component per column, which is four.
         return fx.add(expr::Binary{BinaryOperator::Multiply, fx.v(), fx.value_of(fx.mat4x3)});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, F32); }},
      {"matrix times matrix",
       [](Fixture& fx) {
         // The left matrix has 4 columns and 3 rows, the right one 2 columns and 4 rows. The inner
         // fours cancel, leaving the columns of the right and the rows of the left: 2 columns of 3
         // rows.
         return fx.add(
             expr::Binary{BinaryOperator::Multiply, fx.value_of(fx.mat4x3), fx.value_of(fx.mat2x4)});
       },
       [](const Fixture&) -> TypeResolution {
         return TypeInner{type::Matrix{VectorSize::Bi, VectorSize::Tri, F32}};
       }},
      {"shift",
       [](Fixture& fx) {
         return fx.add(expr::Binary{BinaryOperator::ShiftLeft, fx.u(1), fx.u(2)});
       },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"select answers the accepted value",
       [](Fixture& fx) {
         return fx.add(expr::Select{fx.add(expr::Literal{{Literal::Bool{true}}}), fx.v(), fx.v()});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"derivative",
       [](Fixture& fx) {
         return fx.add(expr::Derivative{DerivativeAxis::Width, DerivativeControl::Fine, fx.v()});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"any",
       [](Fixture& fx) {
         // Any folds the vector into one bool, while the nan test below answers per component. The
         // function decides the shape, not the operand alone.
         return fx.add(expr::Relational{RelationalFunction::Any, fx.v()});
       },
       [](const Fixture&) -> TypeResolution { return scalar(BOOL); }},
      {"nan test of a vector",
       [](Fixture& fx) {
         return fx.add(expr::Relational{RelationalFunction::IsNan, fx.v()});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, BOOL); }},
      {"conversion keeps the vector shape",
       [](Fixture& fx) {
         return fx.add(expr::As{fx.v(), ScalarKind::Sint, std::uint8_t{4}});
       },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Tri, I32); }},
      {"conversion of a matrix to f16",
       [](Fixture& fx) {
         // The width is in bytes, so 2 turns the f32 elements into f16 while the four columns and
         // three rows stay.
         return fx.add(expr::As{fx.value_of(fx.mat4x3), ScalarKind::Float, std::uint8_t{2}});
       },
       [](const Fixture&) -> TypeResolution {
         return TypeInner{type::Matrix{VectorSize::Quad, VectorSize::Tri, F16}};
       }},
      {"bitcast keeps the width",
       [](Fixture& fx) {
         // No width marks a bitcast: only the kind changes and the 4 bytes of the f32 operand are
         // kept, giving u32.
         return fx.add(expr::As{fx.x(), ScalarKind::Uint, std::nullopt});
       },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
  };
  run(cases);
}

// Groups the functions by how they find their type: from the first argument, from its scalar, from
// a reshaped matrix, from a predeclared structure, or from the function alone. The packed dot
// products show the last kind, since both take u32 operands and only the function says whether the
// result is signed.
TEST(Typifier, MathFunctions) {
  const Case cases[] = {
      {"abs keeps the type", [](Fixture& fx) { return fx.math(MathFunction::Abs, fx.v()); },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"clamp",
       [](Fixture& fx) {
         return fx.add(expr::Math{MathFunction::Clamp, fx.v(), fx.v(), fx.v(), {}});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"dot", [](Fixture& fx) { return fx.math(MathFunction::Dot, fx.v(), fx.v()); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"length", [](Fixture& fx) { return fx.math(MathFunction::Length, fx.v()); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"distance", [](Fixture& fx) { return fx.math(MathFunction::Distance, fx.v(), fx.v()); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"cross", [](Fixture& fx) { return fx.math(MathFunction::Cross, fx.v(), fx.v()); },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
      {"determinant", [](Fixture& fx) { return fx.math(MathFunction::Determinant, fx.value_of(fx.mat4x3)); },
       [](const Fixture&) -> TypeResolution { return scalar(F32); }},
      {"transpose", [](Fixture& fx) { return fx.math(MathFunction::Transpose, fx.value_of(fx.mat4x3)); },
       [](const Fixture&) -> TypeResolution {
         // Transposing swaps the two sizes, so 4 columns of 3 rows become 3 columns of 4 rows.
         return TypeInner{type::Matrix{VectorSize::Tri, VectorSize::Quad, F32}};
       }},
      {"outer product",
       [](Fixture& fx) { return fx.math(MathFunction::Outer, fx.v(), fx.value_of(fx.vec4)); },
       [](const Fixture&) -> TypeResolution {
         // The second vector sets the columns and the first sets the rows: a vec3 with a vec4
         // gives 4 columns of 3 rows. Two vectors of equal size would not reveal a swap.
         return TypeInner{type::Matrix{VectorSize::Quad, VectorSize::Tri, F32}};
       }},
      {"modf of a vector is the predeclared result",
       [](Fixture& fx) { return fx.math(MathFunction::Modf, fx.v()); },
       [](const Fixture& fx) -> TypeResolution { return fx.modf_vec3; }},
      {"count of bits", [](Fixture& fx) { return fx.math(MathFunction::CountOneBits, fx.u(7)); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"packed dot of signed bytes",
       [](Fixture& fx) { return fx.math(MathFunction::Dot4I8Packed, fx.u(1), fx.u(2)); },
       [](const Fixture&) -> TypeResolution { return scalar(I32); }},
      {"packed dot of unsigned bytes",
       [](Fixture& fx) { return fx.math(MathFunction::Dot4U8Packed, fx.u(1), fx.u(2)); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"pack", [](Fixture& fx) { return fx.math(MathFunction::Pack4x8Unorm, fx.value_of(fx.vec4)); },
       [](const Fixture&) -> TypeResolution { return scalar(U32); }},
      {"unpack to two floats", [](Fixture& fx) { return fx.math(MathFunction::Unpack2x16Float, fx.u(0)); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Bi, F32); }},
      {"unpack to four ints", [](Fixture& fx) { return fx.math(MathFunction::Unpack4xI8, fx.u(0)); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, I32); }},
      {"unpack to four uints", [](Fixture& fx) { return fx.math(MathFunction::Unpack4xU8, fx.u(0)); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, U32); }},
      {"unpack to four floats", [](Fixture& fx) { return fx.math(MathFunction::Unpack4x8Snorm, fx.u(0)); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, F32); }},
  };
  run(cases);
}

// These expressions stand for values produced by statements, so their type cannot be worked out
// from operands. It comes from a handle stored in the expression, from the called function, from
// the module's special types, or is fixed.
TEST(Typifier, StatementResults) {
  const Case cases[] = {
      {"call result", [](Fixture& fx) { return fx.add(expr::CallResult{fx.callee}); },
       [](const Fixture& fx) -> TypeResolution { return fx.vec4; }},
      {"atomic result",
       [](Fixture& fx) {
         return fx.add(expr::AtomicResult{fx.u32, false});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.u32; }},
      {"compare-exchange result given by its scalar",
       [](Fixture& fx) {
         // The flag marks a compare-exchange, so the scalar handle is not the answer but the key:
         // u32 leads to the structure registered for U32. The next case passes that structure
         // directly and must get it back unchanged.
         return fx.add(expr::AtomicResult{fx.u32, true});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.exchange; }},
      {"compare-exchange result given by its structure",
       [](Fixture& fx) {
         return fx.add(expr::AtomicResult{fx.exchange, true});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.exchange; }},
      {"workgroup uniform load", [](Fixture& fx) { return fx.add(expr::WorkGroupUniformLoadResult{fx.arr}); },
       [](const Fixture& fx) -> TypeResolution { return fx.arr; }},
      {"ray query proceed", [](Fixture& fx) { return fx.add(expr::RayQueryProceedResult{}); },
       [](const Fixture&) -> TypeResolution { return scalar(BOOL); }},
      {"ray query intersection",
       [](Fixture& fx) {
         // The local only fills the query operand. The answer comes from the module's ray
         // intersection slot, so the local being a vec4 has no bearing on this case.
         return fx.add(expr::RayQueryGetIntersection{fx.add(expr::LocalVariable{{}}), true});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.intersection; }},
      {"ray query vertex positions",
       [](Fixture& fx) {
         return fx.add(expr::RayQueryVertexPositions{fx.add(expr::LocalVariable{{}}), false});
       },
       [](const Fixture& fx) -> TypeResolution { return fx.vertices; }},
      {"subgroup ballot", [](Fixture& fx) { return fx.add(expr::SubgroupBallotResult{}); },
       [](const Fixture&) -> TypeResolution { return vector(VectorSize::Quad, U32); }},
      {"subgroup operation", [](Fixture& fx) { return fx.add(expr::SubgroupOperationResult{fx.vec3}); },
       [](const Fixture& fx) -> TypeResolution { return fx.vec3; }},
  };
  run(cases);
}

// Broken IR fails with an error naming the expression, never a crash.
TEST(Typifier, RejectsBrokenExpressions) {
  // Like Case, but it holds a fragment of the expected message in place of a type. A fragment
  // leaves the remaining wording free to change without touching the table.
  struct ErrorCase {
    const char* label;
    Handle<Expression> (*build)(Fixture&);
    const char* message_part;
  };
  const ErrorCase cases[] = {
      {"refers to itself",
       [](Fixture& fx) {
         // The arena is empty at this point, so the new expression takes index 0 and is its own
         // operand. Appending anything ahead of it would turn this into an ordinary backward
         // reference.
         return fx.add(expr::Unary{UnaryOperator::Negate, Handle<Expression>::from_index(0)});
       },
       "does not come before it"},
      {"refers to a later expression",
       [](Fixture& fx) {
         // Returns the splat at index 0 and not the argument appended after it at index 1. The
         // operand does exist in the arena, so it is the order that gets refused here and not a
         // missing entry.
         const auto h = fx.add(expr::Splat{VectorSize::Bi, Handle<Expression>::from_index(1)});
         fx.x();
         return h;
       },
       "does not come before it"},
      {"refers past the arena",
       [](Fixture& fx) {
         // The compose lands at index 1, so operand 40 is both absent and not earlier. The order
         // check is expected to answer first, with the same message as for a later expression.
         return fx.add(expr::Compose{fx.vec4, {fx.x(), Handle<Expression>::from_index(40)}});
       },
       "does not come before it"},
      {"missing constant",
       [](Fixture& fx) { return fx.add(expr::Constant{Handle<Constant>::from_index(9)}); },
       "constant 9 is missing"},
      {"missing override",
       [](Fixture& fx) { return fx.add(expr::Override{Handle<Override>::from_index(9)}); },
       "override 9 is missing"},
      {"missing type", [](Fixture& fx) { return fx.value_of(Handle<Type>::from_index(500)); },
       "type 500 is missing"},
      {"missing global",
       [](Fixture& fx) { return fx.add(expr::GlobalVariable{Handle<GlobalVariable>::from_index(9)}); },
       "global variable 9 is missing"},
      {"missing local",
       [](Fixture& fx) { return fx.add(expr::LocalVariable{Handle<LocalVariable>::from_index(3)}); },
       "local variable 3 is missing"},
      {"missing argument", [](Fixture& fx) { return fx.add(expr::FunctionArgument{2}); },
       "argument 2 is missing"},
      {"missing function",
       [](Fixture& fx) { return fx.add(expr::CallResult{Handle<Function>::from_index(9)}); },
       "function 9 is missing"},
      {"result of a procedure", [](Fixture& fx) { return fx.add(expr::CallResult{fx.procedure}); },
       "without result"},
      {"member index out of range", [](Fixture& fx) { return fx.member(4); }, "out of range"},
      {"computed member index",
       [](Fixture& fx) {
         // Struct members differ in type, so an index known only at run time cannot select one.
         // The same Access on an array, vector or matrix is valid because their elements share a
         // type.
         return fx.add(expr::Access{fx.g(fx.uniform), fx.u(0)});
       },
       "computed index"},
      {"access into a scalar",
       [](Fixture& fx) {
         return fx.add(expr::AccessIndex{fx.x(), 0});
       },
       "no elements"},
      {"access into a pointer to a scalar",
       [](Fixture& fx) {
         // The inner access already reaches a single component of b, a ValuePointer without a
         // size, so there is nothing left to index. The broken expression is the fourth one and
         // the three before it stay typed.
         return fx.add(expr::AccessIndex{fx.add(expr::AccessIndex{fx.member(1), 0}), 0});
       },
       "pointer to a scalar"},
      {"load of a value", [](Fixture& fx) { return fx.add(expr::Load{fx.x()}); }, "not a pointer"},
      {"sample of a value", [](Fixture& fx) { return fx.sample(fx.vec4); }, "not a texture"},
      {"sample of a storage texture", [](Fixture& fx) { return fx.sample(fx.storage); }, "storage texture"},
      {"load of a sampler",
       [](Fixture& fx) {
         return fx.add(
             expr::ImageLoad{fx.value_of(fx.samp), fx.v(), std::nullopt, std::nullopt, std::nullopt});
       },
       "not a texture"},
      {"query of a value", [](Fixture& fx) { return fx.query(fx.f32, ImageQueryNumLevels{}); },
       "not a texture"},
      {"splat of a vector",
       [](Fixture& fx) {
         return fx.add(expr::Splat{VectorSize::Bi, fx.v()});
       },
       "not a scalar"},
      {"swizzle of a scalar",
       [](Fixture& fx) {
         return fx.add(expr::Swizzle{VectorSize::Bi, fx.x(), {}});
       },
       "not a vector"},
      {"conversion of a struct",
       [](Fixture& fx) {
         return fx.add(expr::As{fx.value_of(fx.st), ScalarKind::Sint, std::uint8_t{4}});
       },
       "not a number"},
      {"transpose of a vector", [](Fixture& fx) { return fx.math(MathFunction::Transpose, fx.v()); },
       "not a matrix"},
      {"outer product without a second vector",
       [](Fixture& fx) { return fx.math(MathFunction::Outer, fx.v()); }, "not a vector"},
      {"frexp result missing from the module",
       [](Fixture& fx) { return fx.math(MathFunction::Frexp, fx.x()); },
       "split-float result type is not in the module"},
      {"modf of a struct", [](Fixture& fx) { return fx.math(MathFunction::Modf, fx.value_of(fx.st)); },
       "not a float"},
      {"compare-exchange result missing from the module",
       [](Fixture& fx) {
         // The type f32 exists in the arena, but only U32 has a registered exchange structure, so
         // the lookup by scalar finds nothing.
         return fx.add(expr::AtomicResult{fx.f32, true});
       },
       "compare-exchange result type"},
      {"ray intersection type missing",
       [](Fixture& fx) {
         // Clears the slot before the expression is typed, since the constructor has already
         // filled it.
         fx.m.special_types.ray_intersection.reset();
         return fx.add(expr::RayQueryGetIntersection{fx.add(expr::LocalVariable{{}}), false});
       },
       "ray intersection type is not in the module"},
  };
  for (const auto& c : cases) {
    Fixture fx;
    const auto last = c.build(fx);
    Typifier types;
    const auto grown = types.grow(last, fx.f.expressions, fx.context());
    // Ends the test if the grow succeeded, because there would be no error to read in the checks
    // below.
    ASSERT_FALSE(grown.has_value()) << c.label;
    EXPECT_EQ(grown.error().expression, last) << c.label;
    EXPECT_NE(grown.error().message.find(c.message_part), std::string::npos)
        << c.label << ": " << grown.error().message;
    // Everything before the broken expression stays typed.
    EXPECT_EQ(types.size(), last.index()) << c.label;
  }
}

// The typifier grows in arena order, answers the same types on every call, and resolves the module's
// own expressions without a function.
TEST(Typifier, GrowsInArenaOrder) {
  Fixture fx;
  const auto a = fx.x();
  const auto b = fx.add(expr::Splat{VectorSize::Quad, a});
  // The arena now holds the argument at 0, the splat at 1, the matrix at 2 and this product at 3,
  // which explains the sizes 1 and 4 checked below.
  const auto c = fx.add(expr::Binary{BinaryOperator::Multiply, fx.value_of(fx.mat4x3), b});
  Typifier types;
  ASSERT_TRUE(types.grow(a, fx.f.expressions, fx.context()).has_value());
  EXPECT_EQ(types.size(), 1U);
  EXPECT_FALSE(types.contains(b));
  ASSERT_TRUE(types.grow(c, fx.f.expressions, fx.context()).has_value());
  EXPECT_EQ(types.size(), 4U);
  // Asks for an expression that is already typed. The call must succeed and leave the size at 4,
  // so growing to an earlier handle neither repeats work nor cuts the results back.
  ASSERT_TRUE(types.grow(b, fx.f.expressions, fx.context()).has_value());
  EXPECT_EQ(types.size(), 4U);
  EXPECT_TRUE(types.inner(c, fx.m.types) == TypeInner{vector(VectorSize::Tri, F32)});

  // Only indices 0 to 3 exist. A target past the end of the arena must be reported as missing even
  // though everything present has been typed.
  const auto past = types.grow(Handle<Expression>::from_index(9), fx.f.expressions, fx.context());
  ASSERT_FALSE(past.has_value());
  EXPECT_NE(past.error().message.find("expression 9 is missing"), std::string::npos) << past.error().message;

  // One expression on its own: the operands must be typed already.
  Typifier partial;
  // resolve_type handles the one expression and does not grow the typifier, so with partial still
  // empty the operands of the product have no types to look up.
  const auto early = resolve_type(fx.f.expressions[c], c, partial, fx.context());
  ASSERT_FALSE(early.has_value());
  EXPECT_NE(early.error().message.find("is not typed yet"), std::string::npos) << early.error().message;

  // Global expressions have no function: arguments and locals do not exist there.
  const auto k = fx.m.global_expressions.append(expr::Constant{fx.constant}, Span{});
  // Lands right after k in the global arena, so growing to k stops short of it and succeeds. Only
  // the later grow to arg meets the argument and fails for want of a function.
  const auto arg = fx.m.global_expressions.append(expr::FunctionArgument{0}, Span{});
  Typifier globals;
  const ResolveContext module_only{fx.m};
  ASSERT_TRUE(globals.grow(k, fx.m.global_expressions, module_only).has_value());
  // The constant's declared type must come back as its arena handle, just as it does inside a
  // function. Both sides are optionals, so an inline answer would fail the comparison and not be
  // dereferenced.
  EXPECT_EQ(globals[k].handle(), std::optional<Handle<Type>>(fx.u32));
  const auto failed = globals.grow(arg, fx.m.global_expressions, module_only);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().expression, arg);
  // Run after a failed grow, with the literal and the constant still typed, so the zero size below
  // shows that reset drops earlier results.
  globals.reset();
  EXPECT_EQ(globals.size(), 0U);
}

}  // namespace typifier_test
