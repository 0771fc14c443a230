/*
 * Builds one derived shader module by copying items out of source modules and rewriting the
 * handles in each copy so that they name derived items. A source has to be attached before its
 * handles can be imported; attaching resets the per-source maps, while the derived arenas keep
 * growing from one source to the next. Each import looks in its map first, then imports whatever
 * the item refers to, stores the copy and records the new handle. Functions work the same way with
 * an expression arena and map of their own, and meeting a call pulls in the callee. Turning the
 * result into a plain module uses up the state, after which further calls panic.
 */
#include "shadeloom/derive/derived_module.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "derive/item_hash.hpp"
#include "platform/base/overloaded.hpp"
#include "platform/base/panic.hpp"
#include "platform/shader/ir/module.hpp"

namespace shadeloom::derive {

namespace derived_module_detail {

// Marks a slot with no derived handle yet. The value is therefore reserved: a derived handle with
// this index would read back as not imported.
constexpr std::uint32_t UNMAPPED = UINT32_MAX;

// Source handle to derived handle for one source arena, by index.
template <class T>
class HandleMap {
 public:
  // Sizes the map to the source arena and forgets earlier entries. This has to come before any
  // insert, which writes to its slot without growing the vector.
  void reset(std::size_t source_size) { slots_.assign(source_size, UNMAPPED); }
  void clear() noexcept { slots_.clear(); }

  // Gives nothing both for a source item not imported yet and for an index past the end, so after
  // clear() each lookup is a miss rather than an out-of-range read.
  [[nodiscard]] std::optional<ir::Handle<T>> get(ir::Handle<T> source) const noexcept {
    if (source.index() >= slots_.size() || slots_[source.index()] == UNMAPPED) return std::nullopt;
    return ir::Handle<T>::from_index(slots_[source.index()]);
  }
  // `source` has been checked against the source arena, whose size the map was reset to.
  void insert(ir::Handle<T> source, ir::Handle<T> derived) { slots_[source.index()] = derived.index(); }

 private:
  std::vector<std::uint32_t> slots_;
};

// The kinds that need no emit statement: literals, constant, override, argument and variable
// references, zero values. A bit per alternative of the expression kind, tested without a call.
template <class K, class... Ks>
constexpr std::size_t index_in(const std::variant<Ks...>*) {
  // Finds the position of K among the alternatives at compile time. The pointer parameter only
  // lets the compiler deduce Ks and is never dereferenced. A type that is not an alternative
  // yields the number of alternatives, one past the last valid position.
  constexpr bool same[] = {std::is_same_v<K, Ks>...};
  for (std::size_t i = 0; i < sizeof...(Ks); ++i) {
    if (same[i]) return i;
  }
  return sizeof...(Ks);
}
// The mask bit for one kind: an alternative at position 2 of the variant gives 1 << 2, which is 4.
// The positions come from the variant itself, so reordering its alternatives needs no change here.
template <class K>
constexpr std::uint64_t kind_bit() {
  return std::uint64_t{1} << index_in<K>(static_cast<const ir::Expression::Kind*>(nullptr));
}
constexpr std::uint64_t NO_EMIT_KINDS =
    kind_bit<ir::expr::Literal>() | kind_bit<ir::expr::Constant>() | kind_bit<ir::expr::Override>() |
    kind_bit<ir::expr::ZeroValue>() | kind_bit<ir::expr::FunctionArgument>() |
    kind_bit<ir::expr::GlobalVariable>() | kind_bit<ir::expr::LocalVariable>();
// The mask has 64 bits and is indexed by the variant position, so a 65th alternative would need a
// shift that is undefined for this type.
static_assert(std::variant_size_v<ir::Expression::Kind> <= 64);

// Shifts the bit of the active alternative down to bit 0 and tests it. import_expression uses the
// answer to decide between copying an expression early and only walking its operands.
inline bool needs_no_emit(const ir::Expression& expression) noexcept {
  return ((NO_EMIT_KINDS >> expression.kind.index()) & 1U) != 0;
}

}  // namespace derived_module_detail

using derived_module_detail::HandleMap;
using platform::base::Overloaded;
using platform::base::panic;

// Holds both the data tied to the attached source, which are its pointer, span offset and handle
// maps, and the derived arenas that outlive it. The import methods call each other recursively: a
// global needs its type, a type may need an override, and an override needs its own type and
// initializer.
struct DerivedModule::State {
  // Not owned. The module has to stay alive and in place while it is attached, because each import
  // reads through this pointer.
  const ir::Module* source = nullptr;
  // Added to the spans copied from the current source, so that positions from several sources can
  // be told apart in the derived module.
  std::uint64_t span_offset = 0;

  HandleMap<ir::Type> type_map;
  HandleMap<ir::Constant> const_map;
  HandleMap<ir::Override> override_map;
  // The derived module's global expressions. Initializers of constants, overrides and globals
  // point into this arena, as do the workgroup size overrides of entry points.
  SharedExpressionArena global_expressions;
  SharedExpressionMap global_expression_map;
  HandleMap<ir::GlobalVariable> global_map;
  // Functions are found by name, not by source handle, and this map is kept when the source
  // changes. A function imported from one source therefore also answers for a function of the same
  // name in a later one.
  platform::base::HashMap<std::string, ir::Handle<ir::Function>> function_map;

  ir::UniqueArena<ir::Type> types;
  ir::Arena<ir::Constant> constants;
  ir::Arena<ir::GlobalVariable> globals;
  ir::Arena<ir::Function> functions;
  ir::Arena<ir::Override> overrides;
  ir::SpecialTypes special_types;

  // These indexes are handed the hash of each new constant, global or override, so that an equal
  // item can be looked up instead of being appended twice. They describe the derived arenas and so
  // stay in place when a source is detached.
  detail::FirstEqualIndex constant_index;
  detail::FirstEqualIndex global_index;
  detail::FirstEqualIndex override_index;
  // Functions being localized right now: meeting one again means it calls itself.
  platform::base::HashSet<const ir::Function*> localizing;
  // Expression arenas and maps left over from finished functions, taken again by take_spare.
  // Several can be out at once, because importing a callee starts while its caller is still being
  // copied.
  std::vector<SharedExpressionArena> spare_arenas;
  std::vector<SharedExpressionMap> spare_maps;

  // Stops at once when nothing is attached, since a source handle has no meaning without the
  // module it indexes.
  [[nodiscard]] const ir::Module& require_source() const {
    if (source == nullptr) panic("derived module: no source module is attached");
    return *source;
  }
  [[nodiscard]] ir::Span map_span(ir::Span span) const noexcept { return span.shifted(span_offset); }

  // Drops what is keyed by handles of the old source, because the same index would mean a
  // different item in the next one. The derived arenas, their indexes and the function names stay.
  void clear_source() {
    source = nullptr;
    type_map.clear();
    const_map.clear();
    global_map.clear();
    global_expression_map.use()->clear();
    override_map.clear();
  }

  // Attaches a source in a fixed order: old maps cleared, pointer and offset set, maps sized, room
  // reserved, and only then the special types imported. That last step goes through rename_type,
  // which needs the pointer, the offset and the sized maps.
  void set_source(const ir::Module& module, std::uint64_t offset) {
    clear_source();
    source = &module;
    span_offset = offset;
    type_map.reset(module.types.size());
    const_map.reset(module.constants.size());
    override_map.reset(module.overrides.size());
    global_map.reset(module.global_variables.size());
    global_expression_map.use()->reserve(module.global_expressions.size());
    constant_index.reserve(constants.size() + module.constants.size());
    override_index.reserve(overrides.size() + module.overrides.size());
    global_index.reserve(globals.size() + module.global_variables.size());
    // Room for every item of the source, which the usual import takes whole; at least twice the
    // items present, so that attaching many sources in turn stays linear.
    const auto reserve_more = [](auto& arena, std::size_t more) {
      // With 10 items present and 3 coming this asks for max(13, 20), so 20; with 10 present and
      // 50 coming it asks for 60.
      arena.reserve(std::max(arena.size() + more, arena.size() * 2));
    };
    reserve_more(constants, module.constants.size());
    reserve_more(overrides, module.overrides.size());
    reserve_more(globals, module.global_variables.size());
    reserve_more(functions, module.functions.size());
    function_map.reserve(std::max(function_map.size() + module.functions.size(), function_map.size() * 2));
    {
      const auto expressions = global_expressions.use();
      expressions->reserve(expressions->size() + module.global_expressions.size());
      expressions->reserve_items(
          std::max(expressions->size() + module.global_expressions.size(), expressions->size() * 2));
    }

    // The derived module holds one type per special role. If an earlier source already supplied
    // it, the new source's type is mapped onto that one and not copied; otherwise it is imported
    // under its own name and takes the role.
    const auto special = [&](const std::optional<ir::Handle<ir::Type>>& from,
                             std::optional<ir::Handle<ir::Type>>& to) {
      if (!from) return;
      if (to) {
        (void)module.types[*from];  // the source handle must be valid
        // insert() writes to the slot without a bounds check, so the access on the line before has
        // to come first.
        type_map.insert(*from, *to);
      } else {
        to = rename_type(*from, std::nullopt);
      }
    };
    special(module.special_types.ray_desc, special_types.ray_desc);
    special(module.special_types.ray_intersection, special_types.ray_intersection);
    special(module.special_types.ray_vertex_return, special_types.ray_vertex_return);
    // Same rule as for the special types above, but keyed: the first source to bring a key decides
    // its type, and later sources with that key are mapped onto it.
    for (const auto& [key, from] : module.special_types.predeclared_types) {
      if (const auto* to = special_types.predeclared_types.get(key)) {
        (void)module.types[from];
        type_map.insert(from, *to);
      } else {
        const auto derived = rename_type(from, std::nullopt);
        special_types.predeclared_types.insert(key, derived);
      }
    }
  }

  ir::ArraySize import_array_size(const ir::ArraySize& size) {
    // An override-sized array names an override of the source; it must name the derived one.
    if (const auto* by_override = std::get_if<ir::Handle<ir::Override>>(&size)) {
      return import_override(*by_override);
    }
    return size;
  }

  // The derived type for a source type: the one it maps to, else imported under its own name.
  ir::Handle<ir::Type> import_type(ir::Handle<ir::Type> from) {
    if (const auto mapped = type_map.get(from)) return *mapped;
    return rename_type(from, std::nullopt);
  }

  // Copies a type under the given name, or under its source name when none is given. The name only
  // counts on the first import: if the type is already mapped, that handle is returned and the
  // name is ignored, so a rename has to happen before anything else pulls the type in.
  ir::Handle<ir::Type> rename_type(ir::Handle<ir::Type> from, std::optional<std::string> name) {
    const ir::Module& module = require_source();
    if (const auto mapped = type_map.get(from)) return *mapped;
    const ir::Type& type = module.types[from];
    ir::Type copy;
    copy.name = name ? std::move(name) : type.name;
    // Types that refer to other types import those first, so they are in the derived arena before
    // the type that uses them. Kinds without a handle are copied as they are by the last lambda.
    copy.inner = std::visit(Overloaded{
                                [&](const ir::type::Pointer& t) -> ir::TypeInner {
                                  return ir::type::Pointer{import_type(t.base), t.space};
                                },
                                [&](const ir::type::Array& t) -> ir::TypeInner {
                                  // The element type goes in before the size, because an override
                                  // used as the size may bring in further types and expressions.
                                  const auto base = import_type(t.base);
                                  return ir::type::Array{base, import_array_size(t.size), t.stride};
                                },
                                [&](const ir::type::BindingArray& t) -> ir::TypeInner {
                                  const auto base = import_type(t.base);
                                  return ir::type::BindingArray{base, import_array_size(t.size)};
                                },
                                [&](const ir::type::Struct& t) -> ir::TypeInner {
                                  ir::type::Struct out;
                                  out.members.reserve(t.members.size());
                                  for (const auto& member : t.members) {
                                    // Member offsets, like the struct's span and an array's
                                    // stride, are carried over and not computed again, so the
                                    // derived type keeps the memory layout of its source.
                                    out.members.push_back(ir::StructMember{
                                        member.name, import_type(member.ty), member.binding, member.offset});
                                  }
                                  out.span = t.span;
                                  return out;
                                },
                                [](const auto& t) -> ir::TypeInner { return t; },
                            },
                            type.inner);
    // The copy is complete before it is inserted. The mapping is recorded after that, so a later
    // lookup never sees a type that is still being built.
    const auto derived = types.insert(std::move(copy), map_span(module.types.get_span(from)));
    type_map.insert(from, derived);
    return derived;
  }

  // Imports from the source's global arena into the derived one with both flags set for global
  // use: the expression is really copied, and equal expressions are shared.
  ir::Handle<ir::Expression> import_global_expression(ir::Handle<ir::Expression> from) {
    const Context context{require_source().global_expressions, global_expression_map.access(),
                          global_expressions.access(), false, true};
    return import_expression(from, context);
  }

  // An absent initializer stays absent, which lets the callers pass optional fields straight
  // through.
  std::optional<ir::Handle<ir::Expression>> import_global_expression(
      const std::optional<ir::Handle<ir::Expression>>& from) {
    if (!from) return std::nullopt;
    return import_global_expression(*from);
  }

  // Imports the type and initializer first, then looks for an equal constant. The initializer may
  // itself name constants, which are then imported by recursion and finished before this one is
  // stored.
  ir::Handle<ir::Constant> import_const(ir::Handle<ir::Constant> from) {
    const ir::Module& module = require_source();
    if (const auto mapped = const_map.get(from)) return *mapped;
    const ir::Constant& constant = module.constants[from];
    ir::Constant copy;
    copy.name = constant.name;
    copy.ty = import_type(constant.ty);
    copy.init = import_global_expression(constant.init);
    // Hashes the rewritten copy, not the source record. Handle numbers differ between sources, so
    // only after the rewrite do equal constants from two sources carry the same type and
    // initializer handles.
    const std::uint64_t hash = detail::hash_constant(copy);
    const auto derived = constant_index.fetch_or_append(constants, std::move(copy),
                                                        map_span(module.constants.get_span(from)), hash);
    // Recorded even when an equal constant was found, so several source handles may map to one
    // derived handle.
    const_map.insert(from, derived);
    return derived;
  }

  // Works like import_const. The id is kept beside the name, so the derived override can still be
  // addressed by the number it had in the source.
  ir::Handle<ir::Override> import_override(ir::Handle<ir::Override> from) {
    const ir::Module& module = require_source();
    if (const auto mapped = override_map.get(from)) return *mapped;
    const ir::Override& override_ = module.overrides[from];
    ir::Override copy;
    copy.name = override_.name;
    copy.id = override_.id;
    copy.ty = import_type(override_.ty);
    copy.init = import_global_expression(override_.init);
    const std::uint64_t hash = detail::hash_override(copy);
    const auto derived = override_index.fetch_or_append(overrides, std::move(copy),
                                                        map_span(module.overrides.get_span(from)), hash);
    override_map.insert(from, derived);
    return derived;
  }

  // Works like import_const, with the address space and resource binding carried over unchanged.
  // Both are part of the copy that is hashed, and the type and initializer in it are derived
  // handles by then.
  ir::Handle<ir::GlobalVariable> import_global(ir::Handle<ir::GlobalVariable> from) {
    const ir::Module& module = require_source();
    if (const auto mapped = global_map.get(from)) return *mapped;
    const ir::GlobalVariable& global = module.global_variables[from];
    ir::GlobalVariable copy;
    copy.name = global.name;
    copy.space = global.space;
    copy.binding = global.binding;
    copy.ty = import_type(global.ty);
    copy.init = import_global_expression(global.init);
    const std::uint64_t hash = detail::hash_global(copy);
    const auto derived = global_index.fetch_or_append(globals, std::move(copy),
                                                      map_span(module.global_variables.get_span(from)), hash);
    global_map.insert(from, derived);
    return derived;
  }

  // Rewrites every handle in one expression kind's record: the operands through `sub`, the items
  // through the imports above. A visitor of its own rather than a set of capturing lambdas, so that
  // a visit builds two pointers instead of one per alternative.
  template <class Sub>
  struct Remap {
    // Both members are references. The visitor lives only for one copy_expression call and must
    // not be kept beyond it, because `sub` is a lambda in the caller's frame.
    State& state;
    Sub& sub;

    // Leaves an absent operand absent, and otherwise replaces the handle in place.
    void opt(std::optional<ir::Handle<ir::Expression>>& handle) const {
      if (handle) handle = sub(*handle);
    }
    void type(ir::Handle<ir::Type>& handle) const { handle = state.import_type(handle); }

    // A kind without an overload of its own falls to the template at the end, which changes
    // nothing and still compiles. A new kind that holds a handle therefore needs an overload here
    // and, if it needs an emit statement, one in Walk too; otherwise its copy would keep a handle
    // into the source.
    void operator()(ir::expr::Constant& x) const { x.constant = state.import_const(x.constant); }
    void operator()(ir::expr::Override& x) const { x.override_ = state.import_override(x.override_); }
    void operator()(ir::expr::ZeroValue& x) const { type(x.ty); }
    void operator()(ir::expr::Compose& x) const {
      type(x.ty);
      for (auto& component : x.components) component = sub(component);
    }
    void operator()(ir::expr::Access& x) const {
      x.base = sub(x.base);
      x.index = sub(x.index);
    }
    void operator()(ir::expr::AccessIndex& x) const { x.base = sub(x.base); }
    void operator()(ir::expr::Splat& x) const { x.value = sub(x.value); }
    void operator()(ir::expr::Swizzle& x) const { x.vector = sub(x.vector); }
    void operator()(ir::expr::GlobalVariable& x) const { x.variable = state.import_global(x.variable); }
    void operator()(ir::expr::Load& x) const { x.pointer = sub(x.pointer); }
    void operator()(ir::expr::ImageSample& x) const {
      x.image = sub(x.image);
      x.sampler = sub(x.sampler);
      x.coordinate = sub(x.coordinate);
      opt(x.array_index);
      opt(x.offset);
      opt(x.depth_ref);
      // Only these three ways of choosing a level carry operands; the others keep their copied
      // value.
      std::visit(Overloaded{
                     [&](ir::SampleLevelExact& l) { l.level = sub(l.level); },
                     [&](ir::SampleLevelBias& l) { l.bias = sub(l.bias); },
                     [&](ir::SampleLevelGradient& l) {
                       l.x = sub(l.x);
                       l.y = sub(l.y);
                     },
                     [](auto&) {},
                 },
                 x.level);
    }
    void operator()(ir::expr::ImageLoad& x) const {
      x.image = sub(x.image);
      x.coordinate = sub(x.coordinate);
      opt(x.array_index);
      opt(x.sample);
      opt(x.level);
    }
    void operator()(ir::expr::ImageQuery& x) const {
      x.image = sub(x.image);
      // Only a size query has an operand, the optional level. Other queries are complete as
      // copied.
      if (auto* size = std::get_if<ir::ImageQuerySize>(&x.query)) opt(size->level);
    }
    void operator()(ir::expr::Unary& x) const { x.operand = sub(x.operand); }
    void operator()(ir::expr::Binary& x) const {
      x.left = sub(x.left);
      x.right = sub(x.right);
    }
    void operator()(ir::expr::Select& x) const {
      x.condition = sub(x.condition);
      x.accept = sub(x.accept);
      x.reject = sub(x.reject);
    }
    void operator()(ir::expr::Derivative& x) const { x.operand = sub(x.operand); }
    void operator()(ir::expr::Relational& x) const { x.argument = sub(x.argument); }
    void operator()(ir::expr::Math& x) const {
      x.arg = sub(x.arg);
      opt(x.arg1);
      opt(x.arg2);
      opt(x.arg3);
    }
    void operator()(ir::expr::As& x) const { x.operand = sub(x.operand); }
    // May import the whole callee while this expression is half copied. That is why a nested
    // import takes an expression arena and map of its own.
    void operator()(ir::expr::CallResult& x) const { x.function = state.map_function(x.function); }
    void operator()(ir::expr::AtomicResult& x) const { type(x.ty); }
    void operator()(ir::expr::WorkGroupUniformLoadResult& x) const { type(x.ty); }
    void operator()(ir::expr::ArrayLength& x) const { x.array = sub(x.array); }
    void operator()(ir::expr::RayQueryVertexPositions& x) const { x.query = sub(x.query); }
    void operator()(ir::expr::RayQueryGetIntersection& x) const { x.query = sub(x.query); }
    void operator()(ir::expr::SubgroupOperationResult& x) const { type(x.ty); }
    // Literals, argument and local variable references and the results without operands hold no
    // handle of the source module.
    template <class K>
    void operator()(K&) const {}
  };

  // One expression copy: its kind's record copied, then every handle in it rewritten.
  template <class Sub>
  ir::Expression copy_expression(const ir::Expression& expression, Sub&& sub) {
    const Remap<std::remove_reference_t<Sub>> remap{*this, sub};
    // One dispatch on the kind: the alternative is copied, rewritten and becomes the expression.
    return std::visit(
        [&remap](const auto& kind) -> ir::Expression {
          // The source expression is const and has to stay as it is, so the rewrite runs on this
          // copy. It still holds source handles until remap has gone over it.
          auto copy = kind;
          remap(copy);
          return ir::Expression(std::move(copy));
        },
        expression.kind);
  }

  // What `Remap` does for the kinds that need an emit statement, in the same order, short of
  // building the copy: the operands through `sub`, the items through the imports.
  template <class Sub>
  struct Walk {
    // Results of `sub` and of the imports are thrown away here; the calls matter for what they add
    // to the derived arenas and to the map. Kinds that need no emit have no overload, because
    // import_expression copies those and never walks them.
    State& state;
    Sub& sub;

    void opt(const std::optional<ir::Handle<ir::Expression>>& from) const {
      if (from) sub(*from);
    }

    void operator()(const ir::expr::Compose& x) const {
      state.import_type(x.ty);
      for (const auto component : x.components) sub(component);
    }
    void operator()(const ir::expr::Access& x) const {
      sub(x.base);
      sub(x.index);
    }
    void operator()(const ir::expr::AccessIndex& x) const { sub(x.base); }
    void operator()(const ir::expr::Splat& x) const { sub(x.value); }
    void operator()(const ir::expr::Swizzle& x) const { sub(x.vector); }
    void operator()(const ir::expr::Load& x) const { sub(x.pointer); }
    void operator()(const ir::expr::ImageSample& x) const {
      sub(x.image);
      sub(x.sampler);
      sub(x.coordinate);
      opt(x.array_index);
      opt(x.offset);
      opt(x.depth_ref);
      std::visit(Overloaded{
                     [&](const ir::SampleLevelExact& l) { sub(l.level); },
                     [&](const ir::SampleLevelBias& l) { sub(l.bias); },
                     [&](const ir::SampleLevelGradient& l) {
                       sub(l.x);
                       sub(l.y);
                     },
                     [](const auto&) {},
                 },
                 x.level);
    }
    void operator()(const ir::expr::ImageLoad& x) const {
      sub(x.image);
      sub(x.coordinate);
      opt(x.array_index);
      opt(x.sample);
      opt(x.level);
    }
    void operator()(const ir::expr::ImageQuery& x) const {
      sub(x.image);
      if (const auto* size = std::get_if<ir::ImageQuerySize>(&x.query)) opt(size->level);
    }
    void operator()(const ir::expr::Unary& x) const { sub(x.operand); }
    void operator()(const ir::expr::Binary& x) const {
      sub(x.left);
      sub(x.right);
    }
    void operator()(const ir::expr::Select& x) const {
      sub(x.condition);
      sub(x.accept);
      sub(x.reject);
    }
    void operator()(const ir::expr::Derivative& x) const { sub(x.operand); }
    void operator()(const ir::expr::Relational& x) const { sub(x.argument); }
    void operator()(const ir::expr::Math& x) const {
      sub(x.arg);
      opt(x.arg1);
      opt(x.arg2);
      opt(x.arg3);
    }
    void operator()(const ir::expr::As& x) const { sub(x.operand); }
    void operator()(const ir::expr::CallResult& x) const { state.map_function(x.function); }
    void operator()(const ir::expr::AtomicResult& x) const { state.import_type(x.ty); }
    void operator()(const ir::expr::WorkGroupUniformLoadResult& x) const { state.import_type(x.ty); }
    void operator()(const ir::expr::ArrayLength& x) const { sub(x.array); }
    void operator()(const ir::expr::RayQueryVertexPositions& x) const { sub(x.query); }
    void operator()(const ir::expr::RayQueryGetIntersection& x) const { sub(x.query); }
    void operator()(const ir::expr::SubgroupOperationResult& x) const { state.import_type(x.ty); }
    // Literals, references and the results without operands.
    template <class K>
    void operator()(const K&) const {}
  };

  // Used in place of copy_expression when only the expression's dependencies are wanted. Visiting
  // in the same order as Remap keeps the order in which new types, functions and operands are
  // added.
  template <class Sub>
  void walk_expression(const ir::Expression& expression, Sub&& sub) {
    std::visit(Walk<std::remove_reference_t<Sub>>{*this, sub}, expression.kind);
  }

  // One expression import: the source arena, the map and the target it runs on, and its flags. The
  // shared cells were checked free when the operation started; it runs to its end before anything
  // else can take them, so the recursion reaches them directly.
  struct Context {
    const ir::Arena<ir::Expression>& source;
    // Has to belong to `source`: its keys are handles into that arena and its values are handles
    // into `target`.
    ExpressionMap& map;
    ExpressionArena& target;
    // When set, only expressions that need no emit statement are copied. The others are walked for
    // their operands and marked, and the handle returned for them is still the source one, so the
    // caller must not store it as derived.
    bool non_emitting_only;
    // When set, an equal expression already in the target is reused. Global expressions and local
    // initializers use this; function bodies do not.
    bool deduplicate;
  };

  ir::Handle<ir::Expression> import_expression(ir::Handle<ir::Expression> from,
                                               const ir::Arena<ir::Expression>& source_arena,
                                               const SharedExpressionMap& map,
                                               const SharedExpressionArena& target, bool non_emitting_only,
                                               bool deduplicate) {
    const Context context{source_arena, map.access(), target.access(), non_emitting_only, deduplicate};
    return import_expression(from, context);
  }

  // Recursive core of the expression import: answer from the map, otherwise import the operands
  // through `sub`, store the rewritten copy and record it. A shared operand is thus copied once,
  // and operands come before the expressions that use them.
  ir::Handle<ir::Expression> import_expression(ir::Handle<ir::Expression> from, const Context& context) {
    if (const auto mapped = context.map.get(from)) return *mapped;
    // Everything a walked expression needs is in the map already, so walking it again would only
    // repeat work (exponentially so for shared operands).
    if (context.non_emitting_only && context.map.walked(from)) return from;
    const ir::Expression& expression = context.source[from];
    const auto sub = [&](ir::Handle<ir::Expression> operand) {
      // Most operands are mapped already: answer those without another call.
      if (const auto mapped = context.map.get(operand)) return *mapped;
      return import_expression(operand, context);
    };
    if (context.non_emitting_only && !derived_module_detail::needs_no_emit(expression)) {
      // Nothing of this expression is kept: visit what it uses without building the copy.
      walk_expression(expression, sub);
      // Marked as walked, not as mapped: no derived handle exists yet, and the later copying pass
      // still has to build one.
      context.map.mark_walked(from);
      return from;
    }
    const ir::Span span = map_span(context.source.get_span(from));
    // The operands are imported while the copy is made, before the copy takes its place.
    const ir::Handle<ir::Expression> derived =
        context.deduplicate
            ? context.target.fetch_or_append(copy_expression(expression, sub), span)
            : context.target.append_made([&] { return copy_expression(expression, sub); }, span);
    // Recorded only once the copy has its place in the target, since the handle is not known
    // before. Operands recorded theirs during the copy.
    context.map.insert(from, derived);
    return derived;
  }

  ir::Block import_block(const ir::Block& block, const ir::Arena<ir::Expression>& source_arena,
                         const SharedExpressionMap& map, const SharedExpressionArena& target) {
    // Equal expressions in a body must stay apart, hence the last flag. Two loads of one variable,
    // before and after a store to it, are equal as records but give different values, so each
    // needs its own place in its own emit range.
    return import_block(block, Context{source_arena, map.access(), target.access(), false, false});
  }

  // Rebuilds a block statement by statement. Nested blocks go through the same context, so they
  // find expressions already copied by the enclosing blocks.
  ir::Block import_block(const ir::Block& block, const Context& context) {
    // Same source, map and target as `context`, but set to copy only what needs no emit. Emit uses
    // it for its first pass.
    const Context walking{context.source, context.map, context.target, true, false};
    const auto sub = [&](ir::Handle<ir::Expression> from) {
      if (const auto mapped = context.map.get(from)) return *mapped;
      return import_expression(from, context);
    };
    const auto opt = [&](const std::optional<ir::Handle<ir::Expression>>& from)
        -> std::optional<ir::Handle<ir::Expression>> {
      if (!from) return std::nullopt;
      return sub(*from);
    };
    // Recurses with the same map, so the depth follows the nesting of blocks in the source.
    const auto nested = [&](const ir::Block& inner) { return import_block(inner, context); };
    const auto atomic_function = [&](const ir::AtomicFunction& fun) {
      return ir::AtomicFunction{fun.op, opt(fun.compare)};
    };
    namespace s = ir::stmt;

    // Built once per block: a visitor of capturing lambdas costs a store per capture to set up.
    const Overloaded copy_statement{
        [&](const s::Emit& x) -> ir::Statement {
          // Expressions that need no emit (literals, constants, ...) go in first, ahead of the
          // range, so the rebuilt range holds only what the statement evaluates.
          for (const auto from : x.range) {
            // First pass, run over the whole range before `start` is taken. It looks through each
            // expression for operands such as literals and variable references that are not in the
            // target yet.
            if (!context.map.contains(from) && !context.map.walked(from)) import_expression(from, walking);
          }
          // Say the target is empty and the range holds a load of a local variable and an addition
          // of that load and a literal. The first pass appends the variable reference and the
          // literal as 0 and 1, so start is 2. The load then becomes 2 and the addition 3, and the
          // new range covers exactly those two.
          const auto start = static_cast<std::uint32_t>(context.target.size());
          // Second pass, which builds the expressions that were only walked before. Those mapped
          // already add nothing, so the new range can be shorter than the source's, or empty.
          for (const auto from : x.range) sub(from);
          return s::Emit{context.target.items().range_from(start)};
        },
        [&](const s::Block& x) -> ir::Statement { return s::Block{nested(x.block)}; },
        [&](const s::If& x) -> ir::Statement {
          s::If out_if;
          // The condition is evaluated before either branch, so its handle is resolved before the
          // branches add their expressions.
          out_if.condition = sub(x.condition);
          out_if.accept = nested(x.accept);
          out_if.reject = nested(x.reject);
          return out_if;
        },
        [&](const s::Switch& x) -> ir::Statement {
          s::Switch out_switch;
          // As with If, the selector comes before the cases. Each case keeps its value and its
          // fall-through flag, and the order of the cases is unchanged, which falling through
          // relies on.
          out_switch.selector = sub(x.selector);
          out_switch.cases.reserve(x.cases.size());
          for (const auto& c : x.cases)
            out_switch.cases.push_back(ir::SwitchCase{c.value, nested(c.body), c.fall_through});
          return out_switch;
        },
        [&](const s::Loop& x) -> ir::Statement {
          s::Loop out_loop;
          // break_if comes last because it may use expressions that the body or the continuing
          // block emits. Resolved earlier, those would be appended outside the emit range meant to
          // hold them and would then be missing from it.
          out_loop.body = nested(x.body);
          out_loop.continuing = nested(x.continuing);
          out_loop.break_if = opt(x.break_if);
          return out_loop;
        },
        [&](const s::Return& x) -> ir::Statement { return s::Return{opt(x.value)}; },
        [&](const s::Store& x) -> ir::Statement {
          const auto pointer = sub(x.pointer);
          return s::Store{pointer, sub(x.value)};
        },
        [&](const s::ImageStore& x) -> ir::Statement {
          s::ImageStore out_store;
          out_store.image = sub(x.image);
          out_store.coordinate = sub(x.coordinate);
          out_store.value = sub(x.value);
          out_store.array_index = opt(x.array_index);
          return out_store;
        },
        [&](const s::Atomic& x) -> ir::Statement {
          s::Atomic out_atomic;
          out_atomic.pointer = sub(x.pointer);
          out_atomic.value = sub(x.value);
          // The result is an expression of its own kind that holds a type and no operand. It is
          // mapped here, so later statements that read it find the same derived handle.
          out_atomic.result = opt(x.result);
          out_atomic.fun = atomic_function(x.fun);
          return out_atomic;
        },
        [&](const s::ImageAtomic& x) -> ir::Statement {
          s::ImageAtomic out_atomic;
          out_atomic.image = sub(x.image);
          out_atomic.coordinate = sub(x.coordinate);
          out_atomic.value = sub(x.value);
          out_atomic.array_index = opt(x.array_index);
          out_atomic.fun = atomic_function(x.fun);
          return out_atomic;
        },
        [&](const s::WorkGroupUniformLoad& x) -> ir::Statement {
          const auto pointer = sub(x.pointer);
          return s::WorkGroupUniformLoad{pointer, sub(x.result)};
        },
        [&](const s::Call& x) -> ir::Statement {
          s::Call out_call;
          // The callee is resolved first, and so is in the derived function arena before this call
          // is built. If the result expression names the same function, map_function then finds it
          // by name.
          out_call.function = map_function(x.function);
          out_call.arguments.reserve(x.arguments.size());
          for (const auto argument : x.arguments) out_call.arguments.push_back(sub(argument));
          out_call.result = opt(x.result);
          return out_call;
        },
        [&](const s::RayQuery& x) -> ir::Statement {
          s::RayQuery out_query;
          out_query.query = sub(x.query);
          // Steps of the query without operands are copied as they are by the last lambda.
          out_query.fun =
              std::visit(Overloaded{
                             [&](const ir::RayQueryInitialize& f) -> ir::RayQueryFunction {
                               const auto acceleration_structure = sub(f.acceleration_structure);
                               return ir::RayQueryInitialize{acceleration_structure, sub(f.descriptor)};
                             },
                             [&](const ir::RayQueryProceed& f) -> ir::RayQueryFunction {
                               return ir::RayQueryProceed{sub(f.result)};
                             },
                             [&](const ir::RayQueryGenerateIntersection& f) -> ir::RayQueryFunction {
                               return ir::RayQueryGenerateIntersection{sub(f.hit_t)};
                             },
                             [](const auto& f) -> ir::RayQueryFunction { return f; },
                         },
                         x.fun);
          return out_query;
        },
        [&](const s::SubgroupBallot& x) -> ir::Statement {
          const auto result = sub(x.result);
          return s::SubgroupBallot{result, opt(x.predicate)};
        },
        [&](const s::SubgroupGather& x) -> ir::Statement {
          s::SubgroupGather out_gather;
          // The mode decides which operand exists: an index, a delta or a mask. Modes without one
          // pass through unchanged.
          out_gather.mode = std::visit(Overloaded{
                                           [&](const ir::GatherBroadcast& m) -> ir::GatherMode {
                                             return ir::GatherBroadcast{sub(m.index)};
                                           },
                                           [&](const ir::GatherShuffle& m) -> ir::GatherMode {
                                             return ir::GatherShuffle{sub(m.index)};
                                           },
                                           [&](const ir::GatherShuffleDown& m) -> ir::GatherMode {
                                             return ir::GatherShuffleDown{sub(m.delta)};
                                           },
                                           [&](const ir::GatherShuffleUp& m) -> ir::GatherMode {
                                             return ir::GatherShuffleUp{sub(m.delta)};
                                           },
                                           [&](const ir::GatherShuffleXor& m) -> ir::GatherMode {
                                             return ir::GatherShuffleXor{sub(m.mask)};
                                           },
                                           [&](const ir::GatherQuadBroadcast& m) -> ir::GatherMode {
                                             return ir::GatherQuadBroadcast{sub(m.index)};
                                           },
                                           [](const auto& m) -> ir::GatherMode { return m; },
                                       },
                                       x.mode);
          out_gather.argument = sub(x.argument);
          out_gather.result = sub(x.result);
          return out_gather;
        },
        [&](const s::SubgroupCollectiveOperation& x) -> ir::Statement {
          s::SubgroupCollectiveOperation out_op;
          out_op.op = x.op;
          out_op.collective_op = x.collective_op;
          out_op.argument = sub(x.argument);
          out_op.result = sub(x.result);
          return out_op;
        },
        // Break, continue, kill and the barriers carry no handle.
        [](const auto& x) -> ir::Statement { return x; },
    };

    ir::Block out;
    out.reserve(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Pushes one statement for each source statement, with the source's span shifted by the
      // offset, so positions in the block match those of the source.
      out.push(std::visit(copy_statement, block[i].kind), map_span(block.span(i)));
    }
    return out;
  }

  // A kept cell, else a new one: a cell is only made when none is left to reuse.
  template <class T>
  static Shared<T> take_spare(std::vector<Shared<T>>& spares) {
    if (spares.empty()) return Shared<T>();
    Shared<T> cell = std::move(spares.back());
    spares.pop_back();
    return cell;
  }

  // Copies one function with its expressions, without adding it to the derived function arena.
  // Arguments and local variables keep their order, because expressions refer to them by position;
  // types, globals and callees they need are imported on the way.
  ir::Function localize_function(const ir::Function& function) {
    // With f calling g and g calling f, f and then g are marked. f is not in function_map yet, as
    // it is registered only when finished, so the second call starts importing it again and fails
    // here instead of recursing without end.
    if (!localizing.insert(&function).second) {
      panic(fmt::format("derived module: function '{}' calls itself", function.name.value_or("")));
    }
    struct Unmark {
      State& state;
      const ir::Function* function;
      // Removes the mark on each way out of the function, so the same function can be localized
      // again later.
      ~Unmark() { state.localizing.erase(function); }
    } unmark{*this, &function};

    ir::Function out;
    out.name = function.name;
    out.arguments.reserve(function.arguments.size());
    for (const auto& argument : function.arguments) {
      out.arguments.push_back(
          ir::FunctionArgument{argument.name, import_type(argument.ty), argument.binding});
    }
    if (function.result) {
      out.result = ir::FunctionResult{import_type(function.result->ty), function.result->binding};
    }

    // The cells of the expression arenas and maps of finished functions are kept for the next ones,
    // one per nesting level of callee imports, so that they and their room are reused.
    SharedExpressionArena arena = take_spare(spare_arenas);
    SharedExpressionMap map = take_spare(spare_maps);
    struct Spare {
      State& state;
      SharedExpressionMap& map;
      ~Spare() {
        // A map that somebody else still holds or has in use cannot be handed to another function,
        // so it is left alone and not put back among the spares.
        if (map.owners() != 1 || map.in_use()) return;
        // Cleared before it is kept: the next function has a different expression arena, and an
        // old entry would answer for the wrong expression.
        map.use()->clear();
        state.spare_maps.push_back(std::move(map));
      }
    } spare{*this, map};
    map.use()->reserve(function.expressions.size());
    // Each source expression becomes at most one derived one.
    arena.use()->reserve_items(function.expressions.size());
    // Local variables come before the body, with their initializers going into the same map. A
    // body expression that is also used by an initializer is then already mapped.
    out.local_variables.reserve(function.local_variables.size());
    for (const auto [from, local] : function.local_variables) {
      ir::LocalVariable copy;
      copy.name = local.name;
      copy.ty = import_type(local.ty);
      if (local.init)
        copy.init = import_expression(*local.init, function.expressions, map, arena, false, true);
      const auto derived =
          out.local_variables.append(std::move(copy), map_span(function.local_variables.get_span(from)));
      // Local variable expressions keep their handles, so the arena must line up with the source's.
      if (derived != from) {
        panic(fmt::format("derived module: local variable {} of function '{}' became {}", from.index(),
                          function.name.value_or(""), derived.index()));
      }
    }
    out.body = import_block(function.body, function.expressions, map, arena);
    {
      // The braces release the map before the function ends, because the destructor of `spare`
      // gives up on a map that is still in use.
      const auto guard = map.use();
      for (const auto& [from, text] : function.named_expressions) {
        // Names of expressions that never reached the derived function are dropped, since there is
        // no handle left to attach them to.
        if (const auto derived = guard->get(from)) out.named_expressions.insert(*derived, text);
      }
    }
    // The arena becomes the function's: nobody else may hold it any more.
    if (arena.owners() != 1) shared_detail::still_shared(ExpressionArena::WHAT);
    // The arena was sized for the source's expressions, which it never outgrows: its elements are
    // handed over without a copy.
    out.expressions = arena.use()->take_items();
    spare_arenas.push_back(std::move(arena));
    return out;
  }

  // Copies the stage settings and localizes the entry point's function. That function is not added
  // to the derived function arena or to the known names; it belongs to the returned entry point
  // alone.
  ir::EntryPoint localize_entry_point(const ir::EntryPoint& entry_point) {
    ir::EntryPoint out;
    out.name = entry_point.name;
    out.stage = entry_point.stage;
    out.early_depth_test = entry_point.early_depth_test;
    out.workgroup_size = entry_point.workgroup_size;
    if (entry_point.workgroup_size_overrides) {
      // Handles into the source's global expressions: the derived module has its own.
      auto& sizes = out.workgroup_size_overrides.emplace();
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each dimension is optional by itself: one without an override stays empty, while the
        // others are imported into the derived global expressions.
        sizes[i] = import_global_expression((*entry_point.workgroup_size_overrides)[i]);
      }
    }
    out.function = localize_function(entry_point.function);
    return out;
  }

  // Appends a copy without asking whether the name is known already; import_function_if_new and
  // map_function do that check.
  ir::Handle<ir::Function> import_function(const ir::Function& function, ir::Span span) {
    if (!function.name) panic("derived module: cannot import a function without a name");
    std::string name = *function.name;
    // Callees are imported in here, before this function is appended. In a chain where a calls b
    // and b calls c, with none known, c gets index 0, b gets 1 and a gets 2.
    ir::Function local = localize_function(function);
    const auto derived = functions.append(std::move(local), map_span(span));
    // Registered only after the append, when the handle exists. Importing a second function of the
    // same name adds another copy, and later lookups by name find that newer one; calls already
    // rewritten keep the handle they have.
    function_map.insert_or_assign(std::move(name), derived);
    return derived;
  }

  // The name alone decides: a known name returns the earlier handle without comparing the bodies.
  ir::Handle<ir::Function> import_function_if_new(const ir::Function& function, ir::Span span) {
    if (!function.name) panic("derived module: cannot import a function without a name");
    if (const auto known = function_map.find(*function.name); known != function_map.end())
      return known->second;
    return import_function(function, span);
  }

  // Turns a function handle of the attached source into a derived one, importing the function when
  // its name is not known. This is how calls and call results in a copied body reach their callee.
  ir::Handle<ir::Function> map_function(ir::Handle<ir::Function> from) {
    const ir::Module& module = require_source();
    const ir::Function& function = module.functions[from];
    if (!function.name) panic("derived module: cannot import a function without a name");
    if (const auto known = function_map.find(*function.name); known != function_map.end())
      return known->second;
    // Each callee not yet known is imported from inside its caller's import. Past a few levels of
    // that, a long call chain would exhaust the stack: its callees are then imported first, deepest
    // first, from a loop, and the function's own import goes one level down only.
    if (localizing.size() >= NESTED_IMPORT_LIMIT) import_callees_first(from);
    return import_function(function, module.functions.get_span(from));
  }

  // Counts functions being localized at the same time. In a chain f0 to f40 started at f0, the
  // first 32 nest normally. At f32 the count is 32, so f40 down to f33 are imported from the loop
  // first, and f32 then finds its callee known.
  static constexpr std::size_t NESTED_IMPORT_LIMIT = 32;

  // The functions a block calls, in the order its import meets the calls.
  static void gather_callees(const ir::Block& block, std::vector<ir::Handle<ir::Function>>& callees) {
    namespace s = ir::stmt;
    // Recurses over nested blocks only, never into the called functions, so the depth does not
    // grow with the length of a call chain. A function called twice is listed twice;
    // import_callees_first skips the second entry because the name is known by then.
    for (const auto& statement : block) {
      std::visit(Overloaded{
                     [&](const s::Call& x) { callees.push_back(x.function); },
                     [&](const s::Block& x) { gather_callees(x.block, callees); },
                     [&](const s::If& x) {
                       gather_callees(x.accept, callees);
                       gather_callees(x.reject, callees);
                     },
                     [&](const s::Switch& x) {
                       for (const auto& c : x.cases) gather_callees(c.body, callees);
                     },
                     [&](const s::Loop& x) {
                       gather_callees(x.body, callees);
                       gather_callees(x.continuing, callees);
                     },
                     [](const auto&) {},
                 },
                 statement.kind);
    }
  }

  // Imports every function `root` reaches through calls and that is not known yet, callees before
  // callers, walking the calls with a stack of its own.
  void import_callees_first(ir::Handle<ir::Function> root) {
    const ir::Module& module = require_source();
    // One function on the current call path, with its callees and the position of the next one to
    // look at. It stands in for a stack frame of the recursive import.
    struct Frame {
      ir::Handle<ir::Function> function;
      std::vector<ir::Handle<ir::Function>> callees;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // The indexes of the functions in `stack`, kept so that a cycle can be found without searching
    // the whole path.
    platform::base::HashSet<std::uint32_t> on_stack;
    const auto enter = [&](ir::Handle<ir::Function> function) {
      // Callees are gathered once on entry, so returning to this frame continues at `next` without
      // reading the body again.
      Frame frame{function, {}, 0};
      gather_callees(module.functions[function].body, frame.callees);
      on_stack.insert(function.index());
      stack.push_back(std::move(frame));
    };
    enter(root);
    while (!stack.empty()) {
      // This reference is good only until something is pushed or popped, because the vector may
      // move its frames. Hence `next` is advanced before enter(), and the loop starts over right
      // after it.
      Frame& top = stack.back();
      if (top.next < top.callees.size()) {
        const auto callee = top.callees[top.next++];
        const ir::Function& function = module.functions[callee];
        if (!function.name) panic("derived module: cannot import a function without a name");
        if (function_map.contains(*function.name)) continue;
        // The callee is on the path from the root to here, so following it would never end. A
        // function reached by two separate paths is no cycle: by the second visit it has been
        // imported and the check above skips it.
        if (on_stack.contains(callee.index())) {
          panic(fmt::format("derived module: function '{}' calls itself", *function.name));
        }
        enter(callee);
        continue;
      }
      // Copied out of the frame, which the next line destroys.
      const auto done = top.function;
      stack.pop_back();
      on_stack.erase(done.index());
      // The root is the bottom frame, so all it reaches has been imported by now. Its own import
      // is left to map_function, which needs the derived handle.
      if (done == root) break;  // the caller imports the root itself
      const ir::Function& function = module.functions[done];
      // Checked again because another function of the same name may have been imported since this
      // one was entered. The callees are all known at this point, so this import does not nest any
      // further.
      if (!function_map.contains(*function.name)) import_function(function, module.functions.get_span(done));
    }
  }

  // Moves the arenas out, which leaves this state spent; both callers drop it right afterwards.
  // Entry points are not stored here, so that list is empty in the result.
  ir::Module into_module() {
    ir::Module module;
    module.types = std::move(types);
    module.special_types = std::move(special_types);
    module.constants = std::move(constants);
    module.overrides = std::move(overrides);
    module.global_variables = std::move(globals);
    module.global_expressions = std::move(global_expressions).into_inner().into_items();
    module.functions = std::move(functions);
    return module;
  }
};

// The gate for each public method. state_ is null after a conversion into a module, and also in an
// object that has been moved from.
DerivedModule::State& DerivedModule::live() const {
  if (state_ == nullptr) panic("derived module: used after it was turned into a module");
  return *state_;
}

// The constructor, destructor and moves are defined after State because creating or destroying it
// through the owning pointer needs the complete type.
DerivedModule::DerivedModule() : state_(std::make_unique<State>()) {}
DerivedModule::~DerivedModule() = default;
DerivedModule::DerivedModule(DerivedModule&&) noexcept = default;
DerivedModule& DerivedModule::operator=(DerivedModule&&) noexcept = default;

// Only a pointer to the source is kept, so the caller has to keep the module alive until it is
// cleared, replaced or no longer needed. Attaching imports the special types at once, even if
// nothing else is imported afterwards.
void DerivedModule::set_shader_source(const ir::Module& source, std::uint64_t span_offset) {
  live().set_source(source, span_offset);
}

// Items imported so far stay in the derived module. Imports that take a handle of the source panic
// until another one is attached.
void DerivedModule::clear_shader_source() { live().clear_source(); }

ir::Handle<ir::Type> DerivedModule::import_type(ir::Handle<ir::Type> source) {
  return live().import_type(source);
}

ir::Handle<ir::Type> DerivedModule::rename_type(ir::Handle<ir::Type> source,
                                                std::optional<std::string> name) {
  return live().rename_type(source, std::move(name));
}

ir::Handle<ir::Constant> DerivedModule::import_const(ir::Handle<ir::Constant> source) {
  return live().import_const(source);
}

ir::Handle<ir::Override> DerivedModule::import_pipeline_override(ir::Handle<ir::Override> source) {
  return live().import_override(source);
}

ir::Handle<ir::GlobalVariable> DerivedModule::import_global(ir::Handle<ir::GlobalVariable> source) {
  return live().import_global(source);
}

// The handle is read against the given arena, not against the attached source, and the map has to
// be the one kept for that arena. A source is still needed when the expression names types,
// constants, globals or functions.
ir::Handle<ir::Expression> DerivedModule::import_expression(ir::Handle<ir::Expression> source,
                                                            const ir::Arena<ir::Expression>& source_arena,
                                                            const SharedExpressionMap& map,
                                                            const SharedExpressionArena& target,
                                                            bool non_emitting_only, bool deduplicate) {
  return live().import_expression(source, source_arena, map, target, non_emitting_only, deduplicate);
}

// The map and the target should be the ones used for the function's other expressions, because the
// rebuilt statements hold handles into that target.
ir::Block DerivedModule::import_block(const ir::Block& block, const ir::Arena<ir::Expression>& source_arena,
                                      const SharedExpressionMap& map, const SharedExpressionArena& target) {
  return live().import_block(block, source_arena, map, target);
}

// Returns the copy to the caller and does not register it, so calls to this function by name will
// not find it; import_function does both.
ir::Function DerivedModule::localize_function(const ir::Function& function) {
  return live().localize_function(function);
}

ir::EntryPoint DerivedModule::localize_entry_point(const ir::EntryPoint& entry_point) {
  return live().localize_entry_point(entry_point);
}

ir::Handle<ir::Function> DerivedModule::import_function(const ir::Function& function, ir::Span span) {
  return live().import_function(function, span);
}

ir::Handle<ir::Function> DerivedModule::import_function_if_new(const ir::Function& function, ir::Span span) {
  return live().import_function_if_new(function, span);
}

// Not a pure lookup: a function whose name is unknown is imported, along with everything it
// reaches.
ir::Handle<ir::Function> DerivedModule::map_function_handle(ir::Handle<ir::Function> source) {
  return live().map_function(source);
}

bool DerivedModule::has_source() const noexcept { return live().source != nullptr; }
// This and the accessors below return references into the state, not copies. They end when the
// derived module is turned into a plain one.
const ir::UniqueArena<ir::Type>& DerivedModule::types() const noexcept { return live().types; }
const ir::SpecialTypes& DerivedModule::special_types() const noexcept { return live().special_types; }
const ir::Arena<ir::Constant>& DerivedModule::constants() const noexcept { return live().constants; }
const ir::Arena<ir::Override>& DerivedModule::overrides() const noexcept { return live().overrides; }
const ir::Arena<ir::GlobalVariable>& DerivedModule::global_variables() const noexcept {
  return live().globals;
}
const ir::Arena<ir::Function>& DerivedModule::functions() const noexcept { return live().functions; }
const SharedExpressionArena& DerivedModule::global_expressions() const noexcept {
  return live().global_expressions;
}

// Needs an attached source, whose entry points are all localized in their order. Callable only on
// an expiring object, as the state is gone afterwards.
ir::Module DerivedModule::into_module_with_entrypoints() && {
  const ir::Module& source = live().require_source();
  std::vector<ir::EntryPoint> entry_points;
  entry_points.reserve(source.entry_points.size());
  for (const auto& entry_point : source.entry_points)
    entry_points.push_back(live().localize_entry_point(entry_point));
  // Has to come after the entry points: localizing them still adds types, globals and functions to
  // the arenas that are moved out here.
  ir::Module module = live().into_module();
  module.entry_points = std::move(entry_points);
  state_.reset();
  return module;
}

// Needs no attached source and returns what has been imported so far, without entry points.
ir::Module DerivedModule::into_module() && {
  ir::Module module = live().into_module();
  // From here on live() finds a null state and panics, instead of handing out arenas that have
  // been emptied.
  state_.reset();
  return module;
}

}  // namespace shadeloom::derive
