/*
 * Works out the type of each expression from the types of its operands and stores the results in
 * arena order. Typifier::grow walks from the first untyped expression to the requested one and
 * calls resolve_type for each. That function first checks through each_operand that the operands
 * come earlier and are typed, then lets a Resolver compute the type, which may read those operands
 * without further checks. A result is either a handle into the module's type arena or a type held
 * by value, for types the arena need not contain. The first failure comes back as a ResolveError
 * naming the expression being typed, and grow stops there.
 */
#include "platform/shader/ir/typifier.hpp"
#include "platform/base/overloaded.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform::shader::ir {

namespace {

using platform::base::Overloaded;

using Result = base::Expected<TypeResolution, ResolveError>;

constexpr Scalar BOOL{ScalarKind::Bool, 1};
constexpr Scalar F32{ScalarKind::Float, 4};
constexpr Scalar U32{ScalarKind::Uint, 4};
constexpr Scalar I32{ScalarKind::Sint, 4};

// The expressions `e` reads, handed to `f` one at a time until it answers false.
template <class F>
bool each_operand(const Expression& e, F&& f) {
  // An absent optional operand counts as accepted, so the chains of && below carry on past it.
  const auto opt = [&](const std::optional<Handle<Expression>>& h) { return !h || f(*h); };
  // The last lambda treats unlisted kinds as having no operands. A new kind that reads other
  // expressions must be listed here, otherwise resolve_type cannot check its operands before the
  // Resolver looks them up.
  return std::visit(
      Overloaded{
          [&](const expr::Compose& k) {
            for (const auto h : k.components) {
              if (!f(h)) return false;
            }
            return true;
          },
          [&](const expr::Access& a) { return f(a.base) && f(a.index); },
          [&](const expr::AccessIndex& a) { return f(a.base); },
          [&](const expr::Splat& s) { return f(s.value); },
          [&](const expr::Swizzle& s) { return f(s.vector); },
          [&](const expr::Load& l) { return f(l.pointer); },
          [&](const expr::ImageSample& s) {
            const bool level =
                std::visit(Overloaded{[&](const SampleLevelExact& l) { return f(l.level); },
                                      [&](const SampleLevelBias& b) { return f(b.bias); },
                                      [&](const SampleLevelGradient& g) { return f(g.x) && f(g.y); },
                                      [](const auto&) { return true; }},
                           s.level);
            return f(s.image) && f(s.sampler) && f(s.coordinate) && opt(s.array_index) && opt(s.offset) &&
                   level && opt(s.depth_ref);
          },
          [&](const expr::ImageLoad& l) {
            return f(l.image) && f(l.coordinate) && opt(l.array_index) && opt(l.sample) && opt(l.level);
          },
          [&](const expr::ImageQuery& q) {
            // Of the image queries only the size query is asked for an operand, its optional
            // level.
            const auto* size = std::get_if<ImageQuerySize>(&q.query);
            return f(q.image) && (!size || opt(size->level));
          },
          [&](const expr::Unary& u) { return f(u.operand); },
          [&](const expr::Binary& b) { return f(b.left) && f(b.right); },
          [&](const expr::Select& s) { return f(s.condition) && f(s.accept) && f(s.reject); },
          [&](const expr::Derivative& d) { return f(d.operand); },
          [&](const expr::Relational& r) { return f(r.argument); },
          [&](const expr::Math& m) { return f(m.arg) && opt(m.arg1) && opt(m.arg2) && opt(m.arg3); },
          [&](const expr::As& a) { return f(a.operand); },
          [&](const expr::ArrayLength& a) { return f(a.array); },
          [&](const expr::RayQueryVertexPositions& r) { return f(r.query); },
          [&](const expr::RayQueryGetIntersection& r) { return f(r.query); },
          [](const auto&) { return true; },
      },
      e.kind);
}

// The scalar of a scalar, vector or matrix.
std::optional<Scalar> scalar_of(const TypeInner& inner) {
  // Pointers, atomics, structures and the like fall through to nullopt, which the callers turn
  // into an error.
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
  if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
  if (const auto* m = std::get_if<type::Matrix>(&inner)) return m->scalar;
  return std::nullopt;
}

// Types one expression whose operands are known to be typed.
class Resolver {
 public:
  // Keeps references to the typifier and the module, so it must not outlive them; resolve_type
  // makes one for a single call and drops it.
  Resolver(Handle<Expression> handle, const Typifier& types, const ResolveContext& context)
      : handle_(handle), types_(types), module_(context.module), function_(context.function) {}

  // There is no catch-all here, unlike in each_operand, so a new expression kind does not compile
  // until it has a type. Handles into the module or function are tested with contains or a range
  // check before they are used as an index, which turns a dangling handle into an error.
  Result resolve(const Expression& e) {
    return std::visit(
        Overloaded{
            [&](const expr::Literal& l) -> Result { return TypeInner{type::Scalar{l.value.scalar()}}; },
            [&](const expr::Constant& k) -> Result {
              if (!module_.constants.contains(k.constant))
                return error(fmt::format("constant {} is missing", k.constant.index()));
              return arena_type(module_.constants[k.constant].ty);
            },
            [&](const expr::Override& o) -> Result {
              if (!module_.overrides.contains(o.override_))
                return error(fmt::format("override {} is missing", o.override_.index()));
              return arena_type(module_.overrides[o.override_].ty);
            },
            [&](const expr::ZeroValue& z) { return arena_type(z.ty); },
            [&](const expr::Compose& k) { return arena_type(k.ty); },
            [&](const expr::Access& a) { return element(a.base, std::nullopt); },
            [&](const expr::AccessIndex& a) { return element(a.base, a.index); },
            [&](const expr::Splat& s) -> Result {
              // A splat of an f32 to size Tri gives a vector of three f32; the scalar need not be
              // in an arena of its own.
              const auto* sc = std::get_if<type::Scalar>(&inner(s.value));
              if (!sc) return error("a splat of something that is not a scalar");
              return TypeInner{type::Vector{s.size, sc->scalar}};
            },
            [&](const expr::Swizzle& s) -> Result {
              const auto* v = std::get_if<type::Vector>(&inner(s.vector));
              if (!v) return error("a swizzle of something that is not a vector");
              // The length comes from the swizzle and the scalar from the source, so taking two
              // components of a four-component f32 vector gives two f32.
              return TypeInner{type::Vector{s.size, v->scalar}};
            },
            [&](const expr::FunctionArgument& a) -> Result {
              // The function is null when the context has none. Testing it first makes an argument
              // outside a function an error, not a null dereference.
              if (!function_ || a.index >= function_->arguments.size())
                return error(fmt::format("argument {} is missing", a.index));
              return arena_type(function_->arguments[a.index].ty);
            },
            [&](const expr::GlobalVariable& g) -> Result {
              if (!module_.global_variables.contains(g.variable))
                return error(fmt::format("global variable {} is missing", g.variable.index()));
              const auto& var = module_.global_variables[g.variable];
              if (!module_.types.contains(var.ty)) return missing_type(var.ty);
              // Textures, samplers and their binding arrays are used as values, not through pointers.
              if (var.space.kind == AddressSpaceKind::Handle) return TypeResolution(var.ty);
              // A variable is typed as a pointer to its declared type. The pointer is held by
              // value, so the arena needs no pointer type, and it carries the space on to later
              // accesses.
              return TypeInner{type::Pointer{var.ty, var.space}};
            },
            [&](const expr::LocalVariable& l) -> Result {
              if (!function_ || !function_->local_variables.contains(l.variable))
                return error(fmt::format("local variable {} is missing", l.variable.index()));
              const Handle<Type> ty = function_->local_variables[l.variable].ty;
              if (!module_.types.contains(ty)) return missing_type(ty);
              // Local variables have no space of their own in the declaration read here, so the
              // Function space is filled in with an empty access.
              return TypeInner{type::Pointer{ty, AddressSpace{AddressSpaceKind::Function, {}}}};
            },
            [&](const expr::Load& l) { return load(l); },
            [&](const expr::ImageSample& s) { return image_sample(s); },
            [&](const expr::ImageLoad& l) { return image_load(l); },
            [&](const expr::ImageQuery& q) { return image_query(q); },
            [&](const expr::Unary& u) -> Result { return types_[u.operand]; },
            [&](const expr::Binary& b) { return binary(b); },
            [&](const expr::Select& s) -> Result { return types_[s.accept]; },
            [&](const expr::Derivative& d) -> Result { return types_[d.operand]; },
            [&](const expr::Relational& r) -> Result {
              const auto* v = std::get_if<type::Vector>(&inner(r.argument));
              // All and Any reduce a vector to one bool. The other relational functions answer per
              // component: three floats give three bools, a single float gives one.
              if (r.fun == RelationalFunction::All || r.fun == RelationalFunction::Any || !v)
                return TypeInner{type::Scalar{BOOL}};
              return TypeInner{type::Vector{v->size, BOOL}};
            },
            [&](const expr::Math& m) { return math(m); },
            [&](const expr::As& a) { return as(a); },
            [&](const expr::CallResult& r) -> Result {
              if (!module_.functions.contains(r.function))
                return error(fmt::format("function {} is missing", r.function.index()));
              const auto& result = module_.functions[r.function].result;
              if (!result) return error("the result of a call to a function without result");
              return arena_type(result->ty);
            },
            [&](const expr::AtomicResult& r) { return atomic_result(r); },
            [&](const expr::WorkGroupUniformLoadResult& r) { return arena_type(r.ty); },
            [&](const expr::ArrayLength&) -> Result { return TypeInner{type::Scalar{U32}}; },
            [&](const expr::RayQueryVertexPositions&) {
              // Ray result types are structures the module must already hold; they are looked up
              // and not built here.
              return special(module_.special_types.ray_vertex_return, "ray vertex positions");
            },
            [&](const expr::RayQueryProceedResult&) -> Result { return TypeInner{type::Scalar{BOOL}}; },
            [&](const expr::RayQueryGetIntersection&) {
              return special(module_.special_types.ray_intersection, "ray intersection");
            },
            [&](const expr::SubgroupBallotResult&) -> Result {
              return TypeInner{type::Vector{VectorSize::Quad, U32}};
            },
            [&](const expr::SubgroupOperationResult& r) { return arena_type(r.ty); },
        },
        e.kind);
  }

 private:
  // Returns the bare Unexpected, which converts to both the Result of the resolving methods and
  // the different Expected that pick answers. The handle is that of the expression being typed,
  // not of the operand at fault.
  [[nodiscard]] base::Unexpected<ResolveError> error(std::string message) const {
    return base::Unexpected(ResolveError{handle_, std::move(message)});
  }
  [[nodiscard]] base::Unexpected<ResolveError> missing_type(Handle<Type> ty) const {
    return error(fmt::format("type {} is missing", ty.index()));
  }

  // The reference points into the typifier or the type arena. It stays valid while one expression
  // is resolved, because nothing is appended to either until the answer is back. The operand must
  // already be typed, which resolve_type checks beforehand.
  const TypeInner& inner(Handle<Expression> h) const { return types_.inner(h, module_.types); }

  // Checks the handle before it becomes a result, so that later expressions can look up the type
  // behind this one.
  Result arena_type(Handle<Type> ty) const {
    if (!module_.types.contains(ty)) return missing_type(ty);
    return TypeResolution(ty);
  }

  // An empty optional means the module did not register the type; `what` only words the message.
  Result special(const std::optional<Handle<Type>>& ty, const char* what) const {
    if (!ty) return error(fmt::format("the {} type is not in the module", what));
    return arena_type(*ty);
  }

  // What an access picks out of a value of type `inner`: an arena type, or a scalar or vector the
  // arena need not hold.
  base::Expected<std::variant<Handle<Type>, TypeInner>, ResolveError> pick(
      const TypeInner& container, std::optional<std::uint32_t> index) const {
    using Picked = std::variant<Handle<Type>, TypeInner>;
    // Indices into arrays, vectors and matrices are not compared with the length here, since each
    // element has the same type whatever the index. Only the structure case below needs the
    // number.
    if (const auto* a = std::get_if<type::Array>(&container)) return Picked(a->base);
    if (const auto* a = std::get_if<type::BindingArray>(&container)) return Picked(a->base);
    if (const auto* v = std::get_if<type::Vector>(&container))
      return Picked(TypeInner{type::Scalar{v->scalar}});
    // An access into a matrix picks a column, whose length is the number of rows: a matrix of 4
    // columns and 3 rows gives a vector of 3.
    if (const auto* m = std::get_if<type::Matrix>(&container))
      return Picked(TypeInner{type::Vector{m->rows, m->scalar}});
    if (const auto* s = std::get_if<type::Struct>(&container)) {
      // Members may differ in type, so without a constant index there is no single type to answer.
      if (!index) return error("a struct member is picked by a computed index");
      // With two members, indices 0 and 1 pass and 2 is refused.
      if (*index >= s->members.size())
        return error(fmt::format("a struct member index {} is out of range", *index));
      return Picked(s->members[*index].ty);
    }
    return error("an access into something that has no elements");
  }

  // Types both kinds of access; `index` is empty when the index is computed. An access through a
  // pointer gives a pointer to the element in the same space, an access into a value gives the
  // element itself. For a pointer to a matrix of 4 columns and 3 rows of f32, the first access
  // gives a ValuePointer of size Tri, a second one a ValuePointer without size, and a load of that
  // an f32.
  Result element(Handle<Expression> base, std::optional<std::uint32_t> index) const {
    const TypeInner& container = inner(base);
    if (const auto* p = std::get_if<type::Pointer>(&container)) {
      if (!module_.types.contains(p->base)) return missing_type(p->base);
      // Looks inside the pointed-to type, not the pointer, which has no elements of its own.
      auto picked = pick(module_.types[p->base].inner, index);
      if (!picked) return base::Unexpected(std::move(picked).error());
      if (const auto* h = std::get_if<Handle<Type>>(&*picked)) {
        if (!module_.types.contains(*h)) return missing_type(*h);
        // An element with an arena handle can be the base of an ordinary Pointer.
        return TypeInner{type::Pointer{*h, p->space}};
      }
      // Scalars and vectors picked out of vectors and matrices have no handle, so a Pointer cannot
      // name them. A ValuePointer holds the scalar and size itself, with no size standing for a
      // scalar.
      const TypeInner& value = std::get<TypeInner>(*picked);
      if (const auto* s = std::get_if<type::Scalar>(&value))
        return TypeInner{type::ValuePointer{std::nullopt, s->scalar, p->space}};
      // By value, pick answers only a scalar or a vector. With the scalar handled above, this get
      // cannot fail; a further by-value shape in pick would need a branch here.
      const auto& v = std::get<type::Vector>(value);
      return TypeInner{type::ValuePointer{v.size, v.scalar, p->space}};
    }
    if (const auto* p = std::get_if<type::ValuePointer>(&container)) {
      // A size means a pointer to a vector, whose components can still be picked; without one
      // there is nothing further to enter.
      if (!p->size) return error("an access into a pointer to a scalar");
      return TypeInner{type::ValuePointer{std::nullopt, p->scalar, p->space}};
    }
    // The container is a value and not a pointer, so the picked type is the answer as it stands.
    auto picked = pick(container, index);
    if (!picked) return base::Unexpected(std::move(picked).error());
    if (const auto* h = std::get_if<Handle<Type>>(&*picked)) return arena_type(*h);
    return TypeResolution(std::get<TypeInner>(std::move(*picked)));
  }

  // Strips one level of pointer, for arena-based pointers and ValuePointers alike; the address
  // space is dropped with it.
  Result load(const expr::Load& l) const {
    const TypeInner& pointer = inner(l.pointer);
    if (const auto* p = std::get_if<type::Pointer>(&pointer)) {
      if (!module_.types.contains(p->base)) return missing_type(p->base);
      // Loading an atomic gives its plain scalar, so an atomic u32 reads as u32 and the result can
      // be used in arithmetic.
      if (const auto* a = std::get_if<type::Atomic>(&module_.types[p->base].inner))
        return TypeInner{type::Scalar{a->scalar}};
      return TypeResolution(p->base);
    }
    if (const auto* p = std::get_if<type::ValuePointer>(&pointer)) {
      // Turns the size and scalar back into the vector or scalar that element folded into the
      // pointer.
      if (p->size) return TypeInner{type::Vector{*p->size, p->scalar}};
      return TypeInner{type::Scalar{p->scalar}};
    }
    return error("a load from something that is not a pointer");
  }

  // Null for anything but a texture itself; a binding array of textures has to be accessed first,
  // which yields the single texture.
  const type::Image* image(Handle<Expression> h) const { return std::get_if<type::Image>(&inner(h)); }

  Result image_sample(const expr::ImageSample& s) const {
    const auto* t = image(s.image);
    if (!t) return error("a sample from something that is not a texture");
    return std::visit(Overloaded{[&](const ImageClassDepth&) -> Result {
                                   // A gather collects four depth values, where an ordinary sample
                                   // of a depth texture gives one.
                                   if (s.gather) return TypeInner{type::Vector{VectorSize::Quad, F32}};
                                   return TypeInner{type::Scalar{F32}};
                                 },
                                 [&](const ImageClassSampled& k) -> Result {
                                   // Four components of width 4 whatever the texture holds,
                                   // gathered or not; only the kind varies, so a Sint texture
                                   // gives four i32.
                                   return TypeInner{type::Vector{VectorSize::Quad, {k.kind, 4}}};
                                 },
                                 [&](const ImageClassStorage&) -> Result {
                                   return error("a sample from a storage texture");
                                 }},
                      t->image_class);
  }

  // Differs from sampling in that storage textures are allowed and a depth texture has just the
  // one answer.
  Result image_load(const expr::ImageLoad& l) const {
    const auto* t = image(l.image);
    if (!t) return error("a load from something that is not a texture");
    return std::visit(
        Overloaded{[](const ImageClassSampled& k) -> Result {
                     return TypeInner{type::Vector{VectorSize::Quad, {k.kind, 4}}};
                   },
                   [](const ImageClassDepth&) -> Result { return TypeInner{type::Scalar{F32}}; },
                   [](const ImageClassStorage& k) -> Result {
                     // The format decides the kind but not the count: R32Sint still gives four
                     // i32.
                     return TypeInner{type::Vector{VectorSize::Quad, {storage_format_kind(k.format), 4}}};
                   }},
        t->image_class);
  }

  Result image_query(const expr::ImageQuery& q) const {
    const auto* t = image(q.image);
    if (!t) return error("a query of something that is not a texture");
    // Queries other than the size answer a single count, which is why the dimension matters only
    // below this line.
    if (!std::holds_alternative<ImageQuerySize>(q.query)) return TypeInner{type::Scalar{U32}};
    // The size leaves out the layers of an arrayed texture; they have a query of their own.
    switch (t->dim) {
      case ImageDimension::D1:
        return TypeInner{type::Scalar{U32}};
      case ImageDimension::D3:
        return TypeInner{type::Vector{VectorSize::Tri, U32}};
      case ImageDimension::D2:
      case ImageDimension::Cube:
        // Leaves the switch for the two-component answer below, so a cube reports the same shape
        // as a D2 texture.
        break;
    }
    return TypeInner{type::Vector{VectorSize::Bi, U32}};
  }

  // Operands are not checked for fitting each other; the result is derived on the assumption that
  // they do.
  Result binary(const expr::Binary& b) const {
    const TypeInner& left = inner(b.left);
    const TypeInner& right = inner(b.right);
    switch (b.op) {
      case BinaryOperator::Equal:
      case BinaryOperator::NotEqual:
      case BinaryOperator::Less:
      case BinaryOperator::LessEqual:
      case BinaryOperator::Greater:
      case BinaryOperator::GreaterEqual:
        // Comparisons work per component and take their shape from the left operand: two vectors
        // of three floats give three bools, two scalars one bool.
        if (const auto* v = std::get_if<type::Vector>(&left)) return TypeInner{type::Vector{v->size, BOOL}};
        return TypeInner{type::Scalar{BOOL}};
      case BinaryOperator::Multiply: {
        const auto* lm = std::get_if<type::Matrix>(&left);
        const auto* rm = std::get_if<type::Matrix>(&right);
        const auto* lv = std::get_if<type::Vector>(&left);
        const auto* rv = std::get_if<type::Vector>(&right);
        // The product has the right side's columns and the left side's rows: 2 columns by 3 rows
        // times 4 columns by 2 rows gives 4 columns by 3 rows.
        if (lm && rm) return TypeInner{type::Matrix{rm->columns, lm->rows, lm->scalar}};
        // The vector is taken as a column, so the result is as long as the matrix has rows: 4
        // columns by 3 rows times a vector of 4 gives a vector of 3.
        if (lm && rv) return TypeInner{type::Vector{lm->rows, lm->scalar}};
        // Here the vector is a row and the result has one component per column: a vector of 3
        // times 4 columns by 3 rows gives a vector of 4.
        if (lv && rm) return TypeInner{type::Vector{rm->columns, rm->scalar}};
        // What remains multiplies per component or scales by a scalar, and follows the general
        // rule after the switch.
        break;
      }
      default:
        break;
    }
    // A scalar with a vector or matrix takes the other operand's shape.
    if (std::holds_alternative<type::Scalar>(left) && !std::holds_alternative<type::Scalar>(right))
      return types_[b.right];
    // Reached when the left side is not a lone scalar, or both sides are scalars: three f32 times
    // one f32 stays three f32.
    return types_[b.left];
  }

  // Derives the result mostly from the first argument. Functions whose result has another shape or
  // scalar need a case; the rest share the default.
  Result math(const expr::Math& m) const {
    const TypeInner& arg = inner(m.arg);
    switch (m.fun) {
      case MathFunction::Dot:
      case MathFunction::Length:
      case MathFunction::Distance:
      case MathFunction::Determinant: {
        // These reduce their argument to one number, so a dot of two f32 vectors or the
        // determinant of an f32 matrix is an f32.
        const auto s = scalar_of(arg);
        if (!s) return error("a numeric function of something that is not a number");
        return TypeInner{type::Scalar{*s}};
      }
      case MathFunction::Outer: {
        const auto* left = std::get_if<type::Vector>(&arg);
        // A missing second argument becomes null and ends in the same error as one that is not a
        // vector.
        const auto* right = m.arg1 ? std::get_if<type::Vector>(&inner(*m.arg1)) : nullptr;
        if (!left || !right) return error("an outer product of something that is not a vector");
        // The right vector gives the columns and the left one the rows: a vector of 3 with a
        // vector of 2 gives 2 columns of 3 rows.
        return TypeInner{type::Matrix{right->size, left->size, left->scalar}};
      }
      case MathFunction::Transpose: {
        const auto* t = std::get_if<type::Matrix>(&arg);
        if (!t) return error("a transpose of something that is not a matrix");
        // Columns and rows trade places, so 4 columns by 3 rows becomes 3 columns by 4 rows.
        return TypeInner{type::Matrix{t->rows, t->columns, t->scalar}};
      }
      case MathFunction::Dot4I8Packed:
        // The signed packed dot is the one in this group that answers i32; its unsigned
        // counterpart shares the u32 case with the packing functions.
        return TypeInner{type::Scalar{I32}};
      case MathFunction::Dot4U8Packed:
      case MathFunction::Pack4x8Snorm:
      case MathFunction::Pack4x8Unorm:
      case MathFunction::Pack2x16Snorm:
      case MathFunction::Pack2x16Unorm:
      case MathFunction::Pack2x16Float:
      case MathFunction::Pack4xI8:
      case MathFunction::Pack4xU8:
      case MathFunction::Pack4xI8Clamp:
      case MathFunction::Pack4xU8Clamp:
        return TypeInner{type::Scalar{U32}};
      case MathFunction::Unpack4x8Snorm:
      case MathFunction::Unpack4x8Unorm:
        return TypeInner{type::Vector{VectorSize::Quad, F32}};
      case MathFunction::Unpack2x16Snorm:
      case MathFunction::Unpack2x16Unorm:
      case MathFunction::Unpack2x16Float:
        return TypeInner{type::Vector{VectorSize::Bi, F32}};
      case MathFunction::Unpack4xI8:
        return TypeInner{type::Vector{VectorSize::Quad, I32}};
      case MathFunction::Unpack4xU8:
        return TypeInner{type::Vector{VectorSize::Quad, U32}};
      case MathFunction::Modf:
      case MathFunction::Frexp: {
        // An empty size stands for a scalar argument, an empty scalar for an argument that is
        // neither scalar nor vector.
        std::optional<VectorSize> size;
        std::optional<Scalar> s;
        if (const auto* v = std::get_if<type::Vector>(&arg)) {
          size = v->size;
          s = v->scalar;
        } else if (const auto* sc = std::get_if<type::Scalar>(&arg)) {
          s = sc->scalar;
        }
        if (!s) return error("a split of something that is not a float scalar or vector");
        // The key must match the entry the module registered, in function, size and scalar: modf
        // of three f32 looks for a modf result with size Tri and F32, and an entry for the plain
        // f32 does not serve.
        const PredeclaredType key = m.fun == MathFunction::Modf
                                        ? PredeclaredType{PredeclaredModfResult{size, *s}}
                                        : PredeclaredType{PredeclaredFrexpResult{size, *s}};
        if (const auto* h = module_.special_types.predeclared_types.get(key)) return arena_type(*h);
        return error("the split-float result type is not in the module");
      }
      // A new function lands here without a compile error, so one whose result differs from its
      // first argument must be given a case above.
      default:
        // Everything else, component-wise or not, answers the type of its first argument.
        return types_[m.arg];
    }
  }

  // Changes the scalar and keeps the shape, so a vector of 3 stays a vector of 3 and a matrix
  // keeps its columns and rows.
  Result as(const expr::As& a) const {
    const TypeInner& operand = inner(a.operand);
    const auto from = scalar_of(operand);
    if (!from) return error("a conversion of something that is not a number");
    // Without a width in `convert` the operand's own is kept: an f32 turned to Uint gives a u32.
    // With a width of 2 and the kind Float, the same f32 gives an f16.
    const Scalar to{a.kind, a.convert.value_or(from->width)};
    if (const auto* v = std::get_if<type::Vector>(&operand)) return TypeInner{type::Vector{v->size, to}};
    if (const auto* m = std::get_if<type::Matrix>(&operand))
      return TypeInner{type::Matrix{m->columns, m->rows, to}};
    return TypeInner{type::Scalar{to}};
  }

  // The old value of an atomic operation. A compare-exchange answers the predeclared structure of the
  // old value and the exchanged flag; its type may be given as that structure or as the scalar.
  Result atomic_result(const expr::AtomicResult& r) const {
    if (!module_.types.contains(r.ty)) return missing_type(r.ty);
    // An operation that does not compare answers just the old value, whose type is the given one.
    if (!r.comparison) return TypeResolution(r.ty);
    const auto* s = std::get_if<type::Scalar>(&module_.types[r.ty].inner);
    // Not a scalar, so the type is taken to be the result structure already and is returned
    // unchanged.
    if (!s) return TypeResolution(r.ty);
    const PredeclaredType key{PredeclaredAtomicCompareExchangeWeakResult{s->scalar}};
    // For a given u32 the answer is the structure registered for u32, which the module must hold
    // before this expression is typed.
    if (const auto* h = module_.special_types.predeclared_types.get(key)) return arena_type(*h);
    return error("the compare-exchange result type is not in the module");
  }

  // Used only to name the failing expression in errors.
  Handle<Expression> handle_;
  const Typifier& types_;
  const Module& module_;
  // May be null; the cases for arguments and local variables test it before use.
  const Function* function_;
};

}  // namespace

// Types a single expression without storing the answer; keeping it is up to the caller. The
// operand check has to come first, because the Resolver reads operand types straight from the
// typifier.
base::Expected<TypeResolution, ResolveError> resolve_type(const Expression& expression,
                                                          Handle<Expression> handle, const Typifier& types,
                                                          const ResolveContext& context) {
  // Doubles as the outcome of the walk, which is why the bool that each_operand returns is not
  // used.
  std::optional<Handle<Expression>> bad;
  each_operand(expression, [&](Handle<Expression> operand) {
    // The first test rules out self-reference and forward references, the second an operand the
    // typifier has not reached. When grow is the caller, the typifier holds exactly the
    // expressions before this one, so the first implies the second.
    if (operand.index() < handle.index() && operand.index() < types.size()) return true;
    bad = operand;
    return false;
  });
  if (bad) {
    // For expression 5, operand 5 or 6 does not come before it; operand 3 with only two types
    // stored is not typed yet.
    const char* why = bad->index() >= handle.index() ? "does not come before it" : "is not typed yet";
    return base::Unexpected(ResolveError{
        handle,
        fmt::format("expression {} refers to expression {}, which {}", handle.index(), bad->index(), why)});
  }
  return Resolver(handle, types, context).resolve(expression);
}

// Makes sure that `last` and everything before it is typed. Entry i of resolutions_ belongs to
// expression i, so calls that grow one typifier must keep to the same expression arena.
base::Expected<void, ResolveError> Typifier::grow(Handle<Expression> last,
                                                  const Arena<Expression>& expressions,
                                                  const ResolveContext& context) {
  if (!expressions.contains(last))
    return base::Unexpected(ResolveError{last, fmt::format("expression {} is missing", last.index())});
  // Already typed, so repeated requests cost nothing and stored types are not computed again, even
  // if the context has changed.
  if (resolutions_.size() > last.index()) return {};
  // Grown one expression at a time by most callers: room is made geometrically, never exactly.
  const std::size_t needed = std::size_t{last.index()} + 1;
  // With a capacity of 8 and 9 needed this reserves 16; with 40 needed it reserves 40. Reserving
  // the exact number would move the whole vector on each one-step call.
  if (resolutions_.capacity() < needed) resolutions_.reserve(std::max(needed, resolutions_.capacity() * 2));
  // Starts at the first untyped expression, so operands that come earlier in the arena are typed
  // by the time they are read.
  for (auto index = static_cast<std::uint32_t>(resolutions_.size()); index <= last.index(); ++index) {
    const auto handle = Handle<Expression>::from_index(index);
    auto resolution = resolve_type(expressions[handle], handle, *this, context);
    // Types stored before the failure are kept, and a later call begins again at the expression
    // that failed.
    if (!resolution) return base::Unexpected(std::move(resolution).error());
    // Appended only once resolving is over, since growth may move the entries that the Resolver's
    // references point to.
    resolutions_.push_back(std::move(*resolution));
  }
  return {};
}

}  // namespace platform::shader::ir
