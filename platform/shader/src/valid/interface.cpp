// Entry points: the stage rules of built-ins and locations on the pipeline interface, the workgroup
// size, and the stage and capabilities the operations of the entry point and its callees need.

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>

#include "internal.hpp"

namespace platform::shader::valid::detail {

namespace {

using TF = TypeFlags;

// One row of the built-in table. Rows are filled by position, so the field order here must match
// every return in builtin_rule. There is no compute output flag because no built-in is accepted as
// a compute output.
struct BuiltInRule {
  const char* name;
  // Where the built-in may appear: per stage, as input and as output.
  bool vertex_in, vertex_out, fragment_in, fragment_out, compute_in;
  // The one type the built-in must have, matched by builtin_type_ok.
  enum class Ty : std::uint8_t { Vec4F32, Vec2F32, F32, U32, Bool, Vec3U32, F32Array } ty;
  // Capability that using the built-in requires; 0 means none is needed.
  std::uint32_t capability;
};

// The switch has no default, so a kind without a case falls through to the last return. A new kind
// needs its own row here before any stage accepts it.
BuiltInRule builtin_rule(ir::BuiltInKind kind) {
  using K = ir::BuiltInKind;
  using T = BuiltInRule::Ty;
  switch (kind) {
    case K::Position:
      return {"position", false, true, true, false, false, T::Vec4F32, 0};
    case K::ViewIndex:
      return {"view_index", true, false, true, false, false, T::U32, Capabilities::MULTIVIEW};
    case K::BaseInstance:
      return {"base_instance", true, false, false, false, false, T::U32, 0};
    case K::BaseVertex:
      return {"base_vertex", true, false, false, false, false, T::U32, 0};
    case K::DrawIndex:
      return {"draw_index", true, false, false, false, false, T::U32, 0};
    case K::ClipDistance:
      return {"clip_distances", false, true, false, false, false, T::F32Array, Capabilities::CLIP_DISTANCE};
    case K::CullDistance:
      return {"cull_distance", false, true, false, false, false, T::F32Array, Capabilities::CULL_DISTANCE};
    case K::InstanceIndex:
      return {"instance_index", true, false, false, false, false, T::U32, 0};
    case K::VertexIndex:
      return {"vertex_index", true, false, false, false, false, T::U32, 0};
    case K::PointSize:
      return {"point_size", false, true, false, false, false, T::F32, 0};
    case K::FragDepth:
      return {"frag_depth", false, false, false, true, false, T::F32, 0};
    case K::PointCoord:
      return {"point_coord", false, false, true, false, false, T::Vec2F32, 0};
    case K::FrontFacing:
      return {"front_facing", false, false, true, false, false, T::Bool, 0};
    case K::PrimitiveIndex:
      return {"primitive_index", false, false, true, false, false, T::U32, Capabilities::PRIMITIVE_INDEX};
    case K::SampleIndex:
      return {"sample_index", false, false, true, false, false, T::U32, Capabilities::MULTISAMPLED_SHADING};
    case K::SampleMask:
      // Allowed in both directions of the fragment stage. The checker keeps inputs and outputs in
      // separate sets, so binding it once each way is not a duplicate.
      return {"sample_mask", false, false, true, true, false, T::U32, 0};
    case K::GlobalInvocationId:
      return {"global_invocation_id", false, false, false, false, true, T::Vec3U32, 0};
    case K::LocalInvocationId:
      return {"local_invocation_id", false, false, false, false, true, T::Vec3U32, 0};
    case K::LocalInvocationIndex:
      return {"local_invocation_index", false, false, false, false, true, T::U32, 0};
    case K::WorkGroupId:
      return {"workgroup_id", false, false, false, false, true, T::Vec3U32, 0};
    case K::WorkGroupSize:
      return {"workgroup_size", false, false, false, false, true, T::Vec3U32, 0};
    case K::NumWorkGroups:
      return {"num_workgroups", false, false, false, false, true, T::Vec3U32, 0};
    case K::NumSubgroups:
      return {"num_subgroups", false, false, false, false, true, T::U32, Capabilities::SUBGROUP};
    case K::SubgroupId:
      return {"subgroup_id", false, false, false, false, true, T::U32, Capabilities::SUBGROUP};
    case K::SubgroupSize:
      return {"subgroup_size", true, false, true, false, true, T::U32, Capabilities::SUBGROUP};
    case K::SubgroupInvocationId:
      return {"subgroup_invocation_id", true, false, true, false, true, T::U32, Capabilities::SUBGROUP};
  }
  // All stage flags are false, so InterfaceChecker::one rejects the kind in every stage, whatever
  // its type.
  return {"unknown", false, false, false, false, false, T::U32, 0};
}

// Compares the whole type, scalar kind and width included: a position of four 2-byte floats fails
// just as a three-component one does.
bool builtin_type_ok(const ir::Module& m, BuiltInRule::Ty ty, const ir::TypeInner& inner) {
  using T = BuiltInRule::Ty;
  const ir::Scalar f32{ir::ScalarKind::Float, 4};
  const ir::Scalar u32{ir::ScalarKind::Uint, 4};
  switch (ty) {
    case T::Vec4F32:
      return inner == ir::TypeInner(ir::type::Vector{ir::VectorSize::Quad, f32});
    case T::Vec2F32:
      return inner == ir::TypeInner(ir::type::Vector{ir::VectorSize::Bi, f32});
    case T::Vec3U32:
      return inner == ir::TypeInner(ir::type::Vector{ir::VectorSize::Tri, u32});
    case T::F32:
      return inner == ir::TypeInner(ir::type::Scalar{f32});
    case T::U32:
      return inner == ir::TypeInner(ir::type::Scalar{u32});
    case T::Bool:
      return inner == ir::TypeInner(ir::type::Scalar{{ir::ScalarKind::Bool, 1}});
    case T::F32Array: {
      const auto* a = std::get_if<ir::type::Array>(&inner);
      // Only an array whose size is held as a plain number passes; any other form of size has no
      // count to compare with the limit below.
      if (a == nullptr || !std::holds_alternative<std::uint32_t>(a->size)) return false;
      const auto count = std::get<std::uint32_t>(a->size);
      // The limit holds per array: 8 elements of 4-byte floats pass, 9 fail, and so does an array
      // of any other element type.
      return count <= 8 && m.types[a->base].inner == ir::TypeInner(ir::type::Scalar{f32});
    }
  }
  return false;
}

// Checks the bindings of one entry point. The same object must see all arguments and then the
// result, since the sets of bound built-ins and locations gather across calls and catch a
// duplicate even when its two halves sit in different arguments or structures.
class InterfaceChecker {
 public:
  InterfaceChecker(const ModuleValidator& mv, const ir::EntryPoint& ep) : mv_(mv), m_(mv.module()), ep_(ep) {}

  // One argument or the result: its binding, or the bindings of its structure's members.
  void varying(ir::Handle<ir::Type> ty, const std::optional<ir::Binding>& binding, bool output) {
    const auto* s = std::get_if<ir::type::Struct>(&m_.types[ty].inner);
    // A binding on the type itself wins, even for a structure, which then goes to one() as a whole
    // and is rejected there. Members are looked at only when the structure has no binding.
    if (binding) {
      one(ty, *binding, output);
      return;
    }
    // Relies on fail not returning, as s is dereferenced right after.
    if (s == nullptr) fail("The binding is missing");
    for (std::size_t i = 0; i < s->members.size(); ++i) {
      const ir::StructMember& member = s->members[i];
      // Members have no span of their own: the structure's points at them.
      within(
          [&] {
            return fmt::format("Member {}{} does not fit the stage interface", i, quoted_name(member.name));
          },
          m_.types.get_span(ty), fmt::format("type{}", quoted_name(m_.types[ty].name)),
          [&] {
            if (!member.binding) fail("The binding is missing");
            // There is no recursion: a member that is itself a structure needs a binding, and
            // one() then refuses its type.
            one(member.ty, *member.binding, output);
          });
    }
  }

  // Checks a single binding and records it. State changes only after the stage and type checks of
  // that kind of binding, so has_position is never set by a position of the wrong type.
  void one(ir::Handle<ir::Type> ty, const ir::Binding& binding, bool output) {
    const ir::TypeInner& inner = m_.types[ty].inner;
    const ir::ShaderStage stage = ep_.stage;
    if (const auto* b = std::get_if<ir::BuiltIn>(&binding)) {
      const BuiltInRule rule = builtin_rule(b->kind);
      // Picks the flag for the stage and direction. Compute outputs, and stages other than these
      // three, give false for every built-in.
      const bool allowed = stage == ir::ShaderStage::Vertex ? (output ? rule.vertex_out : rule.vertex_in)
                           : stage == ir::ShaderStage::Fragment
                               ? (output ? rule.fragment_out : rule.fragment_in)
                           : stage == ir::ShaderStage::Compute ? (!output && rule.compute_in)
                                                               : false;
      if (!allowed)
        fail(fmt::format("Built-in {} cannot be used as a {} {}", rule.name, stage_name(stage),
                         output ? "output" : "input"));
      if (b->invariant && b->kind != ir::BuiltInKind::Position)
        fail("Only the position built-in can be invariant");
      if (!builtin_type_ok(m_, rule.ty, inner))
        fail(fmt::format("Built-in {} cannot have type {}", rule.name, type_label(m_, ty)));
      if (b->kind == ir::BuiltInKind::SubgroupSize || b->kind == ir::BuiltInKind::SubgroupInvocationId ||
          b->kind == ir::BuiltInKind::NumSubgroups || b->kind == ir::BuiltInKind::SubgroupId) {
        // The capability for subgroups depends on the stage, so it is not required here.
        // check_entry_point combines this flag with what the body uses and then requires the right
        // one.
        uses_subgroups = true;
      } else if (rule.capability != 0) {
        mv_.require(rule.capability);
      }
      auto& seen = output ? builtin_outputs_ : builtin_inputs_;
      // insert reports false when the kind is already in the set for this direction, for example
      // when two arguments both bind vertex_index.
      if (!seen.insert(b->kind).second) fail(fmt::format("Built-in {} is bound twice", rule.name));
      if (output && b->kind == ir::BuiltInKind::Position) has_position = true;
      return;
    }
    const auto& loc = std::get<ir::Location>(binding);
    if (stage == ir::ShaderStage::Compute) fail("Compute entry points have no location inputs or outputs");
    // What gets past this test is taken to be a scalar or a vector: the kind is read below through
    // the vector pointer whenever the scalar one is null. Marking another sort of type
    // IO_SHAREABLE would break that.
    if ((mv_.type_info(ty).flags & TF::IO_SHAREABLE) == 0 || std::holds_alternative<ir::type::Struct>(inner))
      fail(fmt::format("Type {} cannot pass between pipeline stages", type_label(m_, ty)));
    // Values are interpolated only between the vertex and fragment stages. A u32 vertex output
    // therefore needs flat, while a u32 vertex input or fragment output does not.
    const bool interpolated =
        (stage == ir::ShaderStage::Vertex && output) || (stage == ir::ShaderStage::Fragment && !output);
    const auto* scalar = std::get_if<ir::type::Scalar>(&inner);
    const auto* vector = std::get_if<ir::type::Vector>(&inner);
    const ir::ScalarKind kind = scalar ? scalar->scalar.kind : vector->scalar.kind;
    if (interpolated && kind != ir::ScalarKind::Float && loc.interpolation != ir::Interpolation::Flat)
      fail(fmt::format("Location {} has integer type {} and needs flat interpolation", loc.location,
                       type_label(m_, ty)));
    if (loc.sampling == ir::Sampling::Sample) mv_.require(Capabilities::MULTISAMPLED_SHADING);
    // Flat without a sampling is fine, since the sampling is optional; flat with per-sample
    // sampling fails here.
    if (loc.interpolation == ir::Interpolation::Flat && loc.sampling &&
        *loc.sampling != ir::Sampling::First && *loc.sampling != ir::Sampling::Either)
      fail(fmt::format("Location {} is flat and takes only the first or either sampling", loc.location));
    if (loc.blend_src) {
      mv_.require(Capabilities::DUAL_SOURCE_BLENDING);
      if (stage != ir::ShaderStage::Fragment || !output) fail("Blend sources are fragment outputs");
      // Also bounds the blend source for the shift and the key below: both rely on it being 0 or
      // 1.
      if (loc.location != 0 || *loc.blend_src > 1)
        fail(fmt::format("Blend source {} must be 0 or 1 at location 0", *loc.blend_src));
      // One bit per source: source 0 sets 1, source 1 sets 2, and both together give 3, which
      // finish_outputs looks for.
      blend_sources_ |= 1U << *loc.blend_src;
    } else if (output && stage == ir::ShaderStage::Fragment) {
      plain_fragment_outputs_ = true;
    }
    auto& seen = output ? location_outputs_ : location_inputs_;
    // The low two bits hold 0 for no blend source, else the source plus one. Location 0 with
    // sources 0 and 1 gives keys 1 and 2, so the pair may share the location; plain location 1
    // gives 4. The 64-bit width keeps the top bits of a large location from being shifted out.
    const std::uint64_t key = (std::uint64_t{loc.location} << 2) | (loc.blend_src ? *loc.blend_src + 1 : 0);
    if (!seen.insert(key).second) fail(fmt::format("Location {} is bound twice", loc.location));
  }

  // Call once, after the result has gone through varying. These rules concern the outputs as a
  // set, and members may come in any order, so one() cannot decide them while it is still
  // collecting.
  void finish_outputs() {
    if (blend_sources_ != 0 && blend_sources_ != 3)
      fail("Dual-source blending needs both blend sources 0 and 1 at location 0");
    // A plain output at location 0 has key 0 and does not clash with the blend sources in the set,
    // so the mix has to be caught here.
    if (blend_sources_ != 0 && plain_fragment_outputs_)
      fail("Dual-source blending allows no other location outputs");
  }

  // Read by check_entry_point once the arguments and the result have been checked; before that a
  // false value means nothing.
  bool has_position = false;
  bool uses_subgroups = false;

 private:
  // The references are borrowed: the validator and the entry point must outlive the checker.
  const ModuleValidator& mv_;
  const ir::Module& m_;
  const ir::EntryPoint& ep_;
  std::set<ir::BuiltInKind> builtin_inputs_;
  std::set<ir::BuiltInKind> builtin_outputs_;
  std::set<std::uint64_t> location_inputs_;
  std::set<std::uint64_t> location_outputs_;
  std::uint32_t blend_sources_ = 0;
  bool plain_fragment_outputs_ = false;
};

// Where the function first refers to what `matches` picks, for errors about an argument or global
// that have no span of their own in the entry point.
template <class Kind, class Pred>
ir::Span first_reference(const ir::Function& f, Pred&& matches) {
  // Walks the function's own expressions in arena order. A global reached only through a callee
  // has no match here, and the result is then an empty span.
  for (const auto& entry : f.expressions) {
    const auto h = entry.handle;
    const auto& e = entry.value;
    if (const auto* k = std::get_if<Kind>(&e.kind); k != nullptr && matches(*k))
      return f.expressions.get_span(h);
  }
  return ir::Span{};
}

}  // namespace

// Runs the checks for one entry point, from its name and stage to its interface and then the
// globals it uses. The info and facts must belong to this entry point's function, and the global
// expressions must already have their types resolved.
void ModuleValidator::check_entry_point(std::size_t index, const FunctionInfo& info,
                                        const FunctionFacts& facts) {
  const ir::EntryPoint& ep = module_.entry_points[index];
  // The name is recorded by the same call that tests it, so of two clashing entry points the one
  // checked later gets the error.
  if (!entry_point_names_.emplace(ep.name, ep.stage).second)
    fail("Another entry point of the same stage has this name");
  if (ep.stage == ir::ShaderStage::Task || ep.stage == ir::ShaderStage::Mesh)
    fail(fmt::format("The {} stage is not supported", stage_name(ep.stage)));
  if (ep.stage == ir::ShaderStage::Compute) {
    for (std::size_t d = 0; d < 3; ++d) {
      // Overrides are optional as a whole and again per dimension, so both levels are tested
      // before the handle is read.
      const bool overridden = ep.workgroup_size_overrides && (*ep.workgroup_size_overrides)[d];
      if (overridden) {
        const ir::Handle<ir::Expression> size = *(*ep.workgroup_size_overrides)[d];
        const auto* scalar = std::get_if<ir::type::Scalar>(&global_types_.inner(size, module_.types));
        if (scalar == nullptr ||
            (scalar->scalar.kind != ir::ScalarKind::Sint && scalar->scalar.kind != ir::ScalarKind::Uint &&
             scalar->scalar.kind != ir::ScalarKind::AbstractInt))
          fail_at(fmt::format("Workgroup size expression [{}] is not an integer scalar", size.index()),
                  module_.global_expressions.get_span(size), "workgroup size");
      }
      // A zero is accepted only where an override supplies the size: 8 0 1 fails, unless the
      // second dimension has an override. The value of the override is not looked at here.
      if (ep.workgroup_size[d] == 0 && !overridden)
        fail(fmt::format("Workgroup size {} {} {} has a zero dimension", ep.workgroup_size[0],
                         ep.workgroup_size[1], ep.workgroup_size[2]));
    }
  }
  if (ep.early_depth_test) {
    if (ep.stage != ir::ShaderStage::Fragment) fail("Only fragment entry points take an early depth test");
    require(Capabilities::EARLY_DEPTH_TEST);
  }
  // What the body and its callees do must be available in this stage.
  if (facts.uses_kill && ep.stage != ir::ShaderStage::Fragment)
    fail(fmt::format("Discarding is only available in the Fragment stage, not {}", stage_name(ep.stage)));
  if (facts.uses_barriers && ep.stage != ir::ShaderStage::Compute)
    fail(fmt::format("Barriers and workgroup uniform loads are only available in the Compute stage, not {}",
                     stage_name(ep.stage)));
  if (facts.uses_derivatives && ep.stage != ir::ShaderStage::Fragment)
    fail(
        fmt::format("Derivatives and implicit-level samples are only available in the Fragment stage, not {}",
                    stage_name(ep.stage)));

  InterfaceChecker checker(*this, ep);
  const ir::Function& f = ep.function;
  for (std::size_t i = 0; i < f.arguments.size(); ++i) {
    within([&] { return fmt::format("Argument {} does not fit the stage interface", i); }, ir::Span{}, "",
           [&] {
             with_span(
                 [&] {
                   // The argument is named in errors by its first use in the body; an unused one
                   // gets the empty span.
                   return first_reference<ir::expr::FunctionArgument>(
                       f, [&](const ir::expr::FunctionArgument& a) { return a.index == i; });
                 },
                 fmt::format("argument{}", quoted_name(f.arguments[i].name)),
                 [&] { checker.varying(f.arguments[i].ty, f.arguments[i].binding, false); });
           });
  }
  if (f.result) {
    within([] { return std::string("The result does not fit the stage interface"); }, ir::Span{}, "",
           [&] {
             checker.varying(f.result->ty, f.result->binding, true);
             // Must follow varying, which fills in the blend sources. Without a result there are
             // no outputs, so nothing is left to finish.
             checker.finish_outputs();
           });
  }
  // Tested outside the block above so that a vertex entry point with no result at all fails too.
  if (ep.stage == ir::ShaderStage::Vertex && !checker.has_position)
    fail_at("A vertex entry point must output the position built-in",
            f.result ? module_.types.get_span(f.result->ty) : ir::Span{}, "result type");
  // Subgroup operations in the code and subgroup built-ins on the interface lead to the same
  // requirement: a separate capability for the vertex stage, the general one for the others.
  if (facts.uses_subgroups || checker.uses_subgroups)
    require(ep.stage == ir::ShaderStage::Vertex ? Capabilities::SUBGROUP_VERTEX_STAGE
                                                : Capabilities::SUBGROUP);

  // Writable storage: a read_write buffer, or a storage image with write access.
  const auto writable = [this](const ir::GlobalVariable& var) {
    // Goes by the access the variable declares, not by whether the shader really stores to it.
    if (var.space.kind == ir::AddressSpaceKind::Storage)
      return (var.space.access.bits & ir::StorageAccess::STORE) != 0;
    if (var.space.kind != ir::AddressSpaceKind::Handle) return false;
    ir::Handle<ir::Type> ty = var.ty;
    // For a binding array the access is found on the image type of its elements.
    if (const auto* array = std::get_if<ir::type::BindingArray>(&module_.types[ty].inner)) ty = array->base;
    const auto* img = std::get_if<ir::type::Image>(&module_.types[ty].inner);
    const auto* st = img ? std::get_if<ir::ImageClassStorage>(&img->image_class) : nullptr;
    return st != nullptr && (st->access.bits & ir::StorageAccess::STORE) != 0;
  };
  // Filled anew for each entry point, so two globals may share a group and binding as long as no
  // single entry point uses both.
  std::map<ir::ResourceBinding, std::uint32_t> bindings;
  std::optional<std::size_t> push_constant;
  for (std::size_t g = 0; g < info.global_uses.size(); ++g) {
    if (!info.global_uses[g]) continue;
    // Positions in global_uses are the indices of the globals in the module's arena, which is why
    // g can be turned into a handle.
    const auto h = ir::Handle<ir::GlobalVariable>::from_index(static_cast<std::uint32_t>(g));
    const ir::GlobalVariable& var = module_.global_variables[h];
    within([&] { return fmt::format("Global variable [{}]{} is invalid here", g, quoted_name(var.name)); },
           module_.global_variables.get_span(h), fmt::format("global variable{}", quoted_name(var.name)),
           [&] {
             const auto use = [&] {
               return first_reference<ir::expr::GlobalVariable>(
                   f, [&](const ir::expr::GlobalVariable& e) { return e.variable == h; });
             };
             with_span(use, "use", [&] {
               if (var.space.kind == ir::AddressSpaceKind::WorkGroup && ep.stage != ir::ShaderStage::Compute)
                 fail(fmt::format("Workgroup memory is not available in the {} stage", stage_name(ep.stage)));
               if (var.space.kind == ir::AddressSpaceKind::PushConstant) {
                 // Optional rather than a plain index, because 0 is a valid global. The second
                 // push constant variable in use is the one that fails, and the message names the
                 // first.
                 if (push_constant)
                   fail(fmt::format("The entry point already uses push constants from global variable [{}]",
                                    *push_constant));
                 push_constant = g;
               }
               if (ep.stage == ir::ShaderStage::Vertex && writable(var))
                 fail("Vertex shaders cannot write to storage buffers or storage images");
               if (var.binding && check(ValidationFlags::BINDINGS)) {
                 // emplace leaves an existing entry alone, so the message can name the earlier
                 // owner: if globals 2 and 5 both use group 0 binding 1, the error is raised on 5
                 // and points to 2.
                 const auto [at, inserted] = bindings.emplace(*var.binding, static_cast<std::uint32_t>(g));
                 if (!inserted)
                   fail(fmt::format("Group {} binding {} is also bound by global variable [{}]",
                                    var.binding->group, var.binding->binding, at->second));
               }
             });
           });
  }
}

}  // namespace platform::shader::valid::detail
