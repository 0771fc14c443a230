// The reflection of the graph's nodes, its handle component and its threaded form: the generated
// struct and tuple-struct operations (debug text under the full type path), the node type's enum
// operations over its variant of a clip handle, `Blend` and `Add`, the node graph container as an
// opaque value, their type information and registrations.

#include "kelvra_animation/reflect/graph.hpp"

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_animation::graph::graph_reflect {

namespace {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumRef;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// "Reflect(<full type path>)".
template <class T>
FmtResult opaque_debug(Formatter& f) {
  // Each write runs only if the one before it succeeded, so the first failure stops the text and
  // is the result returned.
  FmtResult r = f.write_str("Reflect(");
  if (r) r = f.write_str(kelvra_reflect::TypePath<T>::type_path());
  if (r) r = f.write_str(")");
  return r;
}

// ---- The node and the threaded graph: struct operations, debug text under the full path ----

template <class T, const ReflectTable& OWN_TABLE>
struct FullPathOwn {
  // The table arrives as a reference template argument, so only its address matters here. Its
  // contents are built later from the very operations that use this struct.
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::type_path(); }
};

using NodeOps = kelvra_reflect::OwnStructOps<AnimationGraphNode,
                                             FullPathOwn<AnimationGraphNode, ANIMATION_GRAPH_NODE_TABLE>>;
using ThreadedGraphOps =
    kelvra_reflect::OwnStructOps<ThreadedAnimationGraph,
                                 FullPathOwn<ThreadedAnimationGraph, THREADED_ANIMATION_GRAPH_TABLE>>;

// ---- The handle component and the resource: tuple-struct operations, tuple form under the path ----

template <class T, const ReflectTable& OWN_TABLE>
struct FullPathTupleOps : kelvra_reflect::OwnTupleStructBase<T, FullPathTupleOps<T, OWN_TABLE>> {
  using Base = kelvra_reflect::OwnTupleStructBase<T, FullPathTupleOps<T, OWN_TABLE>>;
  // The same table scheme as in FullPathOwn, here for the two types whose fields have positions
  // instead of names.
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  // The base class depends on T, so its members are not found by a bare name; tuple_struct_ref has
  // to be called through Base.
  static FmtResult debug(const void* p, Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(Base::tuple_struct_ref(p),
                                                               kelvra_reflect::TypePath<T>::type_path(), f);
  }
};

using HandleComponentOps = FullPathTupleOps<AnimationGraphHandle, ANIMATION_GRAPH_HANDLE_TABLE>;
using ThreadedGraphsOps = FullPathTupleOps<ThreadedAnimationGraphs, THREADED_ANIMATION_GRAPHS_TABLE>;

// ---- The node type: `Clip(handle)`, `Blend`, `Add` ----

using ClipHandle = AnimationNodeType::Clip;

// Hand-written enum operations over the std::variant inside AnimationNodeType. The variant's index
// drives the name, the index and the shape that are reported, while incoming values are matched by
// name alone. Both try_apply and from_reflect create new values through build, so they accept the
// same sources when a variant has to be made.
struct NodeTypeOps : kelvra_reflect::CopyEnumBase<AnimationNodeType, NodeTypeOps> {
  using T = AnimationNodeType;
  using Base = kelvra_reflect::CopyEnumBase<T, NodeTypeOps>;
  using Base::as_enum_ref;
  using Base::self;

  static constexpr const ReflectTable& TABLE = ANIMATION_NODE_TYPE_TABLE;
  // Only declared here, because enum_table needs the struct to be complete. The definition follows
  // directly after it.
  static const kelvra_reflect::EnumTable KIND;

  // Indexed by the variant's index, so the order must be that of the alternatives in
  // AnimationNodeType and of the variants listed in type_info(). build also refers to these names
  // by position.
  static constexpr std::array<std::string_view, 3> NAMES{"Clip", "Blend", "Add"};

  static usize index(const void* p) { return self(p).value.index(); }

  // ---- Enum: only `Clip` has a field, and it has no name ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Lookup by name finds nothing even on a `Clip`, whose handle can be reached only as position 0.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  // On a `Clip`, position 0 gives the handle and position 1 gives none. On `Blend` or `Add`,
  // position 0 gives none too.
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    const ClipHandle* clip = self(p).clip();
    if (at != 0 || clip == nullptr) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(*clip);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    // std::get_if gives null when another alternative is held, so `Blend` and `Add` fall out at
    // the next check. The handle returned lives inside the variant, and a switch to another
    // variant ends its life.
    ClipHandle* clip = std::get_if<ClipHandle>(&self(p).value);
    if (at != 0 || clip == nullptr) return std::nullopt;
    return kelvra_reflect::as_partial_reflect_mut(*clip);
  }
  // Must agree with field_at: a loop from 0 up to this length gets a field at each step, and on
  // `Blend` and `Add` it does not run at all.
  static usize field_len(const void* p) { return self(p).is_clip() ? 1 : 0; }
  static std::string_view variant_name(const void* p) { return NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  // Has to match the declaration in type_info(), where "Clip" is a tuple variant and the other two
  // are unit variants.
  static VariantShape variant_type(const void* p) {
    return self(p).is_clip() ? VariantShape::Tuple : VariantShape::Unit;
  }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  // The value is ignored because the information belongs to the type. as_enum() fits here since
  // type_info() below builds an EnumInfo.
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_enum();
  }

  // The node type that `source` names, built whole: "Clip" from its field 0, "Blend" and "Add"
  // whatever fields they carry.
  static platform::base::Expected<T, ApplyError> build(EnumRef source) {
    // The source is matched by name and never by index, so an enum that lists the same names in
    // another order still converts correctly.
    const std::string_view name = source.variant_name();
    if (name == NAMES[0]) {
      // A "Clip" without field 0 is an error here, since there is no handle to build the node type
      // from.
      std::optional<PartialReflectRef> from = source.field_at(0);
      if (!from)
        return platform::base::Unexpected(ApplyError::missing_enum_field(std::string(NAMES[0]), ".0"));
      std::optional<ClipHandle> clip = kelvra_reflect::FromReflect<ClipHandle>::from_reflect(*from);
      // Field 0 exists but is no clip handle. The error names the type that was found first and
      // the type that was wanted second.
      if (!clip) {
        return platform::base::Unexpected(ApplyError::mismatched_types(
            std::string(from->type_path()), std::string(kelvra_reflect::TypePath<ClipHandle>::type_path())));
      }
      return T{std::move(*clip)};
    }
    // The source's fields are not read for these two, so a "Blend" that carries a field still
    // gives a plain `Blend`.
    if (name == NAMES[1]) return T{T::Blend{}};
    if (name == NAMES[2]) return T{T::Add{}};
    // The name is a view that came from the source, so it is copied into a string that the error
    // can own.
    return platform::base::Unexpected(ApplyError::unknown_variant(
        std::string(kelvra_reflect::TypePath<T>::type_path()), std::string(name)));
  }

  // ---- PartialReflect ----
  // The same variant patches the clip handle in place; another is built whole before this value
  // changes, so a failed switch leaves it as it was.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // Anything that is not an enum is refused before this value is touched, with the kind found
    // and the kind expected.
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    // Variants are compared by name. A "Clip" applied to a `Clip` takes this path and patches the
    // handle; a "Clip" applied to `Blend` goes on to build.
    if (from->variant_name() == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    // The order matters: build can fail on a missing field, an unfit handle or an unknown name,
    // and each of these returns before the assignment below replaces the current variant.
    auto built = build(*from);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    self(p) = std::move(*built);
    return {};
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<T>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(as_enum_ref(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    return kelvra_reflect::enum_debug(as_enum_ref(p), f);
  }

  // A name the enum lacks converts to nothing, like any other value that does not convert.
  static std::optional<T> from_reflect(PartialReflectRef value) {
    // The same sources convert here as in a variant switch, but the reason for a failure is
    // dropped: a missing handle, an unfit one and an unknown name all give none.
    std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
    if (!source) return std::nullopt;
    auto built = build(*source);
    if (!built) return std::nullopt;
    // The explicit move is needed because `*built` is a part of a local and not the local itself;
    // without it the node type would be copied.
    return std::move(*built);
  }
};

// Placed after the struct, which is complete by now. try_apply passes the address of this table
// along with the value pointer to form the mutable enum view.
constexpr kelvra_reflect::EnumTable NodeTypeOps::KIND = kelvra_reflect::enum_table<NodeTypeOps>();

// ---- The node graph container: opaque, exactly this type only ----

struct NodeGraphRules {
  using Value = AnimationNodeGraph;
  // The rules for an opaque value: reflection sees the container as a whole and offers no way into
  // its nodes or edges.
  static constexpr const ReflectTable& TABLE = NODE_GRAPH_TABLE;

  // No condition is placed on the contents, so an empty graph is accepted like any other.
  static bool accepts(const Value&) { return true; }
  // None says that the container has no reflected hash, so it cannot serve where one is required.
  static std::optional<kelvra_reflect::u64> hash(const Value&) { return std::nullopt; }
  // None means that the comparison has no answer, which is not the same as false: even a graph
  // compared with itself gives none.
  static std::optional<bool> eq(const Value&, PartialReflectRef) { return std::nullopt; }
  static FmtResult debug(const Value&, Formatter& f) { return opaque_debug<Value>(f); }
};

using NodeGraphOps = kelvra_reflect::OwnOpaqueOps<NodeGraphRules>;

// Cells for the four types whose information comes from declared_type_info. The node type keeps a
// cell inside its own type_info(), and the node graph container uses the table of its family.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> node_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> handle_component_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> threaded_graph_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> threaded_graphs_info_cell;

// The registration shared by every type here except AnimationGraphHandle, which is a component and
// takes the component registration with a default instead.
template <class T>
kelvra_reflect::TypeRegistration plain_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace

// The node graph container's type information lives in the per-type table of its family.
struct NodeGraphInfoDefinition;

// These definitions close the circle opened by the TABLE references above: each table is computed
// at compile time from operations that already refer to it. They are therefore ready before any
// start-up registration runs.
constinit const ReflectTable ANIMATION_GRAPH_NODE_TABLE = kelvra_reflect::make_reflect_table<NodeOps>();
constinit const ReflectTable ANIMATION_NODE_TYPE_TABLE = kelvra_reflect::make_reflect_table<NodeTypeOps>();
constinit const ReflectTable ANIMATION_GRAPH_HANDLE_TABLE =
    kelvra_reflect::make_reflect_table<HandleComponentOps>();
constinit const ReflectTable THREADED_ANIMATION_GRAPH_TABLE =
    kelvra_reflect::make_reflect_table<ThreadedGraphOps>();
constinit const ReflectTable THREADED_ANIMATION_GRAPHS_TABLE =
    kelvra_reflect::make_reflect_table<ThreadedGraphsOps>();
constinit const ReflectTable NODE_GRAPH_TABLE = kelvra_reflect::make_reflect_table<NodeGraphOps>();

}  // namespace kelvra_animation::graph::graph_reflect

namespace kelvra_reflect {

using kelvra_animation::AnimationClip;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::graph::AnimationGraphNode;
using kelvra_animation::graph::AnimationNodeGraph;
using kelvra_animation::graph::AnimationNodeType;
using kelvra_animation::graph::ThreadedAnimationGraph;
using kelvra_animation::graph::ThreadedAnimationGraphs;
namespace graph_reflect = kelvra_animation::graph::graph_reflect;

// ---- AnimationGraphNode ----

const TypeInfo& Typed<AnimationGraphNode>::type_info() {
  return declared_type_info<AnimationGraphNode>(graph_reflect::node_info_cell);
}
std::optional<AnimationGraphNode> FromReflect<AnimationGraphNode>::from_reflect(PartialReflectRef value) {
  return graph_reflect::NodeOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationGraphNode>::get_type_registration() {
  return graph_reflect::plain_registration<AnimationGraphNode>();
}
// The clip handle is not named here, since it is a dependency of AnimationNodeType and not a field
// of the node.
void GetTypeRegistration<AnimationGraphNode>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<AnimationNodeType>();
  registry.register_type<u64>();
  registry.register_type<f32>();
}

// ---- AnimationNodeType ----

const TypeInfo& Typed<AnimationNodeType>::type_info() {
  // The cell is constant-initialised and the lambda fills it on first use; later calls return the
  // same object, so references to it stay good.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    const UnnamedField clip_fields[] = {UnnamedField::of<AnimationNodeType::Clip>(0)};
    // The names, their order and their shapes repeat what NodeTypeOps reports for a live value. A
    // variant added here also needs an entry in NAMES, a branch in build and a matching shape in
    // variant_type.
    const VariantInfo variants[] = {VariantInfo(TupleVariantInfo("Clip", clip_fields)),
                                    VariantInfo(UnitVariantInfo("Blend")),
                                    VariantInfo(UnitVariantInfo("Add"))};
    return TypeInfo(EnumInfo::of<AnimationNodeType>(variants));
  });
}
std::optional<AnimationNodeType> FromReflect<AnimationNodeType>::from_reflect(PartialReflectRef value) {
  return graph_reflect::NodeTypeOps::from_reflect(value);
}
// The plain registration carries no default entry, so a node type has to be converted from a
// source value.
TypeRegistration GetTypeRegistration<AnimationNodeType>::get_type_registration() {
  return graph_reflect::plain_registration<AnimationNodeType>();
}
// The handle goes through the asset library's helper, which is given the asset type,
// AnimationClip, and not the handle type.
void GetTypeRegistration<AnimationNodeType>::register_type_dependencies(TypeRegistry& registry) {
  kelvra_asset::register_handle_reflection<AnimationClip>(registry);
}

// ---- AnimationGraphHandle: from any tuple struct, on top of the default component ----

const TypeInfo& Typed<AnimationGraphHandle>::type_info() {
  return declared_type_info<AnimationGraphHandle>(graph_reflect::handle_component_info_cell);
}
std::optional<AnimationGraphHandle> FromReflect<AnimationGraphHandle>::from_reflect(PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // The callback fetches fields by position from the source, whatever its concrete type, and
  // borrows `from` only for the length of this call.
  return graph_reflect::HandleComponentOps::from_fields([&](usize i) { return from->field(i); });
}
TypeRegistration GetTypeRegistration<AnimationGraphHandle>::get_type_registration() {
  // Adds the component and default entries that plain_registration leaves out.
  return kelvra_ecs::reflect::default_component_registration<AnimationGraphHandle>();
}
// Names the graph asset that the handle points to, in the same way as the node type does for
// clips.
void GetTypeRegistration<AnimationGraphHandle>::register_type_dependencies(TypeRegistry& registry) {
  kelvra_asset::register_handle_reflection<AnimationGraph>(registry);
}

// ---- ThreadedAnimationGraph ----

const TypeInfo& Typed<ThreadedAnimationGraph>::type_info() {
  return declared_type_info<ThreadedAnimationGraph>(graph_reflect::threaded_graph_info_cell);
}
std::optional<ThreadedAnimationGraph> FromReflect<ThreadedAnimationGraph>::from_reflect(
    PartialReflectRef value) {
  return graph_reflect::ThreadedGraphOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ThreadedAnimationGraph>::get_type_registration() {
  return graph_reflect::plain_registration<ThreadedAnimationGraph>();
}
// Three vector types: node indices, edge ranges and 64-bit values. They are registered as whole
// vectors because that is the form in which the fields hold them.
void GetTypeRegistration<ThreadedAnimationGraph>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<std::vector<GraphNodeIndex>>();
  registry.register_type<std::vector<ThreadedAnimationGraph::EdgeRange>>();
  registry.register_type<std::vector<u64>>();
}

// ---- ThreadedAnimationGraphs: a tuple struct whose field 0 converts to the map ----

const TypeInfo& Typed<ThreadedAnimationGraphs>::type_info() {
  return declared_type_info<ThreadedAnimationGraphs>(graph_reflect::threaded_graphs_info_cell);
}
std::optional<ThreadedAnimationGraphs> FromReflect<ThreadedAnimationGraphs>::from_reflect(
    PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // Works as for the handle component, except that the field asked for is the map of threaded
  // graphs.
  return graph_reflect::ThreadedGraphsOps::from_fields([&](usize i) { return from->field(i); });
}
TypeRegistration GetTypeRegistration<ThreadedAnimationGraphs>::get_type_registration() {
  return graph_reflect::plain_registration<ThreadedAnimationGraphs>();
}
void GetTypeRegistration<ThreadedAnimationGraphs>::register_type_dependencies(TypeRegistry& registry) {
  // decltype ties the dependency to the member itself, so a change of the map's type is followed
  // here without an edit.
  registry.register_type<decltype(ThreadedAnimationGraphs::graphs)>();
}

// ---- The node graph container ----

const TypeInfo& Typed<AnimationNodeGraph>::type_info() {
  // NodeGraphInfoDefinition is never defined. It serves only as a tag that picks this family's
  // table, in which AnimationNodeGraph has its entry.
  return generic_type_info<graph_reflect::NodeGraphInfoDefinition, AnimationNodeGraph>(
      [] { return TypeInfo(OpaqueInfo::of<AnimationNodeGraph>()); });
}
std::optional<AnimationNodeGraph> FromReflect<AnimationNodeGraph>::from_reflect(PartialReflectRef value) {
  // Goes through the same rules as the table, so conversion and the other operations agree on what
  // counts as a node graph.
  return own_opaque_from_reflect<graph_reflect::NodeGraphRules>(value);
}
TypeRegistration GetTypeRegistration<AnimationNodeGraph>::get_type_registration() {
  return graph_reflect::plain_registration<AnimationNodeGraph>();
}
// Empty because the container is opaque: it exposes no fields whose types a registry would have to
// know.
void GetTypeRegistration<AnimationNodeGraph>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
