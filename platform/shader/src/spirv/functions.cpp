// Functions and entry points: bodies, interface variables, workgroup sizes and workgroup memory.

#include "internal.hpp"

#include <algorithm>

namespace platform::shader::spirv::detail {

// Declares one module-scope input or output variable for a binding, decorates it and returns its
// id. The type, the built-in or location and the stage together decide the capabilities and
// decorations. write_entry_point() calls it once per bound argument, result or struct member and
// adds the returned id to the entry point's interface list.
std::uint32_t Writer::interface_variable(Sc sc, Handle<Type> ty, const Binding& binding, ShaderStage stage,
                                         std::optional<std::string> debug_name, bool& sample_mask) {
  std::uint32_t pointee = type_id(ty);
  const TypeInner& inner = type_at(ty).inner;
  const auto scalar_of = [&]() -> std::optional<Scalar> {
    if (const auto* s = std::get_if<type::Scalar>(&inner)) return s->scalar;
    if (const auto* v = std::get_if<type::Vector>(&inner)) return v->scalar;
    return std::nullopt;
  };
  const auto scalar = scalar_of();
  // Width is counted in bytes, so this catches f16 scalars and vectors crossing the stage
  // interface, which SPIR-V allows only with this extra capability.
  if (scalar && scalar->kind == ScalarKind::Float && scalar->width == 2)
    capability(Cap::StorageInputOutput16);
  // Tells the caller whether the variable holds an array instead of the declared type. A caller
  // that ignores it would load or store a value of the wrong type, so loads go through an access
  // chain to element 0 and outputs keep the flag in their Output record.
  sample_mask = false;
  if (const auto* b = std::get_if<BuiltIn>(&binding); b != nullptr && b->kind == BuiltInKind::SampleMask) {
    // The pipeline sees the mask as an array of one word.
    pointee = cached_type({static_cast<std::uint32_t>(Op::TypeArray), u32_type(), const_u32(1)});
    sample_mask = true;
  }
  const bool input = sc == Sc::Input;
  if (const auto* b = std::get_if<BuiltIn>(&binding); b != nullptr && b->kind == BuiltInKind::Position &&
                                                      input && stage == ShaderStage::Fragment &&
                                                      guard_branches_) {
    // One variable per built-in: the branch guards read the same coordinate.
    const bool made = frag_coord_ == 0;
    const std::uint32_t shared = frag_coord_variable();
    if (made) name(shared, debug_name);
    return shared;
  }
  const std::uint32_t id = fresh();
  // The pointer type is built from pointee, which for a sample mask is by now the array and not
  // the type of the IR.
  put(globals_, Op::Variable, {pointer_type(sc, pointee), id, static_cast<std::uint32_t>(sc)});
  name(id, debug_name);
  std::visit(Overloaded{
                 [&](const BuiltIn& b) {
                   std::uint32_t which = 0;
                   switch (b.kind) {
                     case BuiltInKind::Position:
                       // One IR built-in maps to two SPIR-V ones: what a fragment shader reads is
                       // the window-space FragCoord, while what a vertex shader writes is the
                       // clip-space Position.
                       which = stage == ShaderStage::Fragment && input ? built_in::FRAG_COORD
                                                                       : built_in::POSITION;
                       break;
                     case BuiltInKind::ViewIndex:
                       capability(Cap::MultiView);
                       which = built_in::VIEW_INDEX;
                       break;
                     case BuiltInKind::BaseInstance:
                       capability(Cap::DrawParameters);
                       which = built_in::BASE_INSTANCE;
                       break;
                     case BuiltInKind::BaseVertex:
                       capability(Cap::DrawParameters);
                       which = built_in::BASE_VERTEX;
                       break;
                     case BuiltInKind::DrawIndex:
                       capability(Cap::DrawParameters);
                       which = built_in::DRAW_INDEX;
                       break;
                     case BuiltInKind::ClipDistance:
                       capability(Cap::ClipDistance);
                       which = built_in::CLIP_DISTANCE;
                       break;
                     case BuiltInKind::CullDistance:
                       capability(Cap::CullDistance);
                       which = built_in::CULL_DISTANCE;
                       break;
                     case BuiltInKind::InstanceIndex:
                       which = built_in::INSTANCE_INDEX;
                       break;
                     case BuiltInKind::PointSize:
                       which = built_in::POINT_SIZE;
                       break;
                     case BuiltInKind::VertexIndex:
                       which = built_in::VERTEX_INDEX;
                       break;
                     case BuiltInKind::FragDepth:
                       which = built_in::FRAG_DEPTH;
                       break;
                     case BuiltInKind::PointCoord:
                       which = built_in::POINT_COORD;
                       break;
                     case BuiltInKind::FrontFacing:
                       which = built_in::FRONT_FACING;
                       break;
                     case BuiltInKind::PrimitiveIndex:
                       // SPIR-V ties PrimitiveId to a capability such as Geometry, even when the
                       // built-in is only read in a fragment shader.
                       capability(Cap::Geometry);
                       which = built_in::PRIMITIVE_ID;
                       break;
                     case BuiltInKind::SampleIndex:
                       capability(Cap::SampleRateShading);
                       which = built_in::SAMPLE_ID;
                       break;
                     case BuiltInKind::SampleMask:
                       which = built_in::SAMPLE_MASK;
                       break;
                     case BuiltInKind::GlobalInvocationId:
                       which = built_in::GLOBAL_INVOCATION_ID;
                       break;
                     case BuiltInKind::LocalInvocationId:
                       which = built_in::LOCAL_INVOCATION_ID;
                       break;
                     case BuiltInKind::LocalInvocationIndex:
                       which = built_in::LOCAL_INVOCATION_INDEX;
                       break;
                     case BuiltInKind::WorkGroupId:
                       which = built_in::WORKGROUP_ID;
                       break;
                     case BuiltInKind::WorkGroupSize:
                       which = built_in::WORKGROUP_SIZE;
                       break;
                     case BuiltInKind::NumWorkGroups:
                       which = built_in::NUM_WORKGROUPS;
                       break;
                     case BuiltInKind::NumSubgroups:
                       capability(Cap::GroupNonUniform);
                       which = built_in::NUM_SUBGROUPS;
                       break;
                     case BuiltInKind::SubgroupId:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_ID;
                       break;
                     case BuiltInKind::SubgroupSize:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_SIZE;
                       break;
                     case BuiltInKind::SubgroupInvocationId:
                       capability(Cap::GroupNonUniform);
                       which = built_in::SUBGROUP_LOCAL_INVOCATION_ID;
                       break;
                   }
                   decorate(id, Dec::BuiltIn, {which});
                   // Invariant is an extra decoration beside BuiltIn, asking that shaders
                   // computing the value the same way get identical results, as multi-pass depth
                   // tests need.
                   if (b.invariant) decorate(id, Dec::Invariant);
                   // Integer and boolean inputs of the fragment stage are never interpolated.
                   if (stage == ShaderStage::Fragment && input && scalar &&
                       scalar->kind != ScalarKind::Float && scalar->kind != ScalarKind::Bool)
                     decorate(id, Dec::Flat);
                 },
                 [&](const Location& l) {
                   decorate(id, Dec::Location, {l.location});
                   // Dual-source blending: two outputs share a location and are told apart by
                   // Index. For example, location 0 with blend_src 1 becomes Location 0, Index 1.
                   if (l.blend_src) decorate(id, Dec::Index, {*l.blend_src});
                   // Only values passed from the vertex to the fragment stage are interpolated.
                   // Vertex inputs and fragment outputs stop here, since interpolation decorations
                   // have no meaning on them.
                   const bool varying =
                       (stage == ShaderStage::Fragment && input) || (stage == ShaderStage::Vertex && !input);
                   if (!varying) return;
                   bool flat = l.interpolation == Interpolation::Flat;
                   // Integers cannot be interpolated, so a u32 fragment input becomes Flat even if
                   // its binding asks for nothing. A vertex output is made Flat only when the
                   // binding says so.
                   if (stage == ShaderStage::Fragment && scalar && scalar->kind != ScalarKind::Float)
                     flat = true;
                   if (flat) {
                     decorate(id, Dec::Flat);
                     // A flat value is taken from one vertex, so perspective and sample position
                     // no longer matter and the decorations below are skipped.
                     return;
                   }
                   // Perspective-correct interpolation at the pixel centre is SPIR-V's default and
                   // gets no decoration; only departures from it are written.
                   if (l.interpolation == Interpolation::Linear) decorate(id, Dec::NoPerspective);
                   if (l.sampling == Sampling::Centroid) decorate(id, Dec::Centroid);
                   if (l.sampling == Sampling::Sample) {
                     capability(Cap::SampleRateShading);
                     decorate(id, Dec::Sample);
                   }
                 },
             },
             binding);
  return id;
}

// Prepares the per-function tables, resolves expression types and declares the local variables.
// Call it before block(), which needs these tables, and after s.arguments is filled, because a
// non-constant initialiser is evaluated here and may refer to an argument.
void Writer::begin_body(FunctionState& s) {
  const ir::Function& f = *s.function;
  s.ids.assign(f.expressions.size(), 0);
  s.type_ids.assign(f.expressions.size(), 0);
  s.body.reserve(f.expressions.size() * 8);
  // Resets one flag per module global, indexed by handle. Marks set before this call would be
  // wiped, which is why workgroup memory is zeroed only afterwards.
  s.globals_used.assign(module_.global_variables.size(), false);
  // Growing the typifier up to the last handle resolves the whole arena in one call. An empty
  // arena has no last handle, and size() - 1 would wrap around, hence the test.
  if (!f.expressions.empty()) {
    const auto last = Handle<Expression>::from_index(static_cast<std::uint32_t>(f.expressions.size() - 1));
    auto grown = s.typifier.grow(last, f.expressions, ResolveContext{module_, &f});
    if (!grown.has_value())
      fail(fmt::format("function {}: expression {}: {}", f.name.value_or(""),
                       grown.error().expression.index(), grown.error().message));
  }
  s.local_ids.assign(f.local_variables.size(), 0);
  for (const auto& entry : f.local_variables) {
    const LocalVariable& local = entry.value;
    const std::uint32_t pointer = pointer_type(Sc::Function, type_id(local.ty));
    const std::uint32_t id = fresh();
    std::optional<std::uint32_t> init;
    // OpVariable accepts only a constant as its initialiser. When constant_of() yields nothing,
    // the variable is declared bare and the second loop stores the value.
    if (local.init) init = constant_of(s, *local.init, 0);
    if (init) {
      put(s.variables, Op::Variable, {pointer, id, static_cast<std::uint32_t>(Sc::Function), *init});
    } else {
      put(s.variables, Op::Variable, {pointer, id, static_cast<std::uint32_t>(Sc::Function)});
    }
    name(id, local.name);
    s.local_ids[entry.handle.index()] = id;
  }
  // Initialisers that are not constants are stored when the body starts.
  for (const auto& entry : f.local_variables) {
    // Puts the same question to constant_of() as the loop above, so an initialiser ends up either
    // in the declaration or in a store. A separate loop keeps the stores in s.body, apart from
    // s.variables, and means that all local ids exist before any of these expressions is written.
    if (entry.value.init && !constant_of(s, *entry.value.init, 0)) {
      put(s.body, Op::Store, {s.local_ids[entry.handle.index()], value(s, *entry.value.init)});
    }
  }
}

// Closes the last block if needed and joins the separately collected pieces into functions_. Until
// then nothing of the function is in the module stream, so declarations, input loads and body code
// can be produced in whatever order suits the writer.
void Writer::finish_body(FunctionState& s, std::uint32_t function_id, std::uint32_t result_type,
                         std::uint32_t function_type_id, const Words& parameters) {
  if (s.block_open) {
    // Control can fall off the end of a void function, which needs a plain return. An entry point
    // is void as well, its results going to output variables. In a function with a result, an open
    // block at the end is one that control does not reach, yet SPIR-V still demands a terminator.
    if (result_type == void_type() || s.entry != nullptr) {
      put(s.body, Op::Return, {});
    } else {
      put(s.body, Op::Unreachable, {});
    }
    s.block_open = false;
  }
  Words& out = functions_;
  // The 16 spare words cover the fixed instructions: OpFunction takes 5, OpLabel 2 and
  // OpFunctionEnd 1, together 8.
  out.reserve(out.size() + parameters.size() + s.variables.size() + s.prologue.size() + s.body.size() + 16);
  // The third operand is the function control mask; 0 asks for no inlining or purity hints.
  put(out, Op::Function, {result_type, function_id, 0, function_type_id});
  // The order is fixed by SPIR-V: parameters come before the first label, and the function's
  // variables must open the first block. The prologue follows them so that the loaded inputs are
  // defined before the body uses them.
  out.insert(out.end(), parameters.begin(), parameters.end());
  put(out, Op::Label, {fresh()});
  out.insert(out.end(), s.variables.begin(), s.variables.end());
  out.insert(out.end(), s.prologue.begin(), s.prologue.end());
  out.insert(out.end(), s.body.begin(), s.body.end());
  put(out, Op::FunctionEnd, {});
}

// Writes an ordinary function, passing arguments and result directly. It also records which
// globals the function touches and which functions it calls; write_entry_point() reads these
// records to build interfaces, so a function has to be written before the entry points that reach
// it.
void Writer::write_function(Handle<ir::Function> handle) {
  const ir::Function& f = module_.functions[handle];
  FunctionState s;
  s.function = &f;
  const std::uint32_t result_type = f.result ? type_id(f.result->ty) : void_type();
  s.result_type = result_type;
  Words parameter_types;
  Words parameters;
  for (const FunctionArgument& argument : f.arguments) {
    const std::uint32_t ty = type_id(argument.ty);
    const std::uint32_t id = fresh();
    put(parameters, Op::FunctionParameter, {ty, id});
    name(id, argument.name);
    // Types and ids are gathered in the same order: the types form the function type, the ids are
    // what the body refers to as arguments.
    parameter_types.push_back(ty);
    s.arguments.push_back(id);
  }
  const std::uint32_t fn_type = function_type(result_type, parameter_types);
  begin_body(s);
  block(s, f.body, 0);
  // The id is looked up, not made here, as it was assigned to this handle beforehand and other
  // code may already refer to it.
  const std::uint32_t id = function_ids_[handle.index()];
  name(id, f.name);
  finish_body(s, id, result_type, fn_type, parameters);
  // Moved out only once the body is finished, because writing the body is what fills both sets.
  function_globals_[handle.index()] = std::move(s.globals_used);
  function_callees_[handle.index()] = std::move(s.callees);
}

// The three sizes of a compute entry point as u32 constants: the literal sizes, and the overrides
// that set the others. An i32 one is added to an unsigned zero, which gives its bits as a u32 (a size
// is positive, so the number is the same); a conversion is no specialisation operation shaders have.
Words Writer::workgroup_size_parts(const EntryPoint& entry) {
  Words parts;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // A literal axis becomes an ordinary constant. With sizes 8, an override, 1, the result is the
    // constant 8, the id of the override and the constant 1.
    if (!entry.workgroup_size_overrides || !(*entry.workgroup_size_overrides)[axis]) {
      parts.push_back(const_u32(entry.workgroup_size[axis]));
      continue;
    }
    const auto h = *(*entry.workgroup_size_overrides)[axis];
    const std::uint32_t part = global_expression(h);
    const auto* scalar = std::get_if<type::Scalar>(&global_typifier_.inner(h, module_.types));
    // A u32 can be used as it stands. An i32 goes through the addition below, and any other type
    // is refused.
    if (scalar != nullptr && scalar->scalar == Scalar{ScalarKind::Uint, 4}) {
      parts.push_back(part);
      continue;
    }
    if (scalar == nullptr || !(scalar->scalar == Scalar{ScalarKind::Sint, 4}))
      fail(fmt::format("entry point {}: a workgroup size set by an override must be an i32 or a u32",
                       entry.name));
    const std::uint32_t u32 = u32_type();
    const std::uint32_t zero = const_u32(0);
    // Keyed by the id of the signed value, so an override used on several axes or by several entry
    // points gets a single addition. check_workgroup_sizes() compares the ids of the parts, and a
    // second addition for the same override would make equal sizes look different.
    auto [found, added] = unsigned_sizes_.try_emplace(part, 0);
    if (added) {
      found->second = fresh();
      put(globals_, Op::SpecConstantOp,
          {u32, found->second, static_cast<std::uint32_t>(Op::IAdd), part, zero});
      spec_ids_.insert(found->second);
    }
    parts.push_back(found->second);
  }
  return parts;
}

// One WorkgroupSize built-in serves every compute entry point of a module. When the written ones
// differ in size and overrides set some of them, no such constant can serve them all, and a size
// given by id needs a device that accepts it: the overrides that set sizes are then not specialised
// (they keep their defaults, so the sizes and the bodies agree), and every size is a literal one.
void Writer::check_workgroup_sizes(const std::vector<std::size_t>& written) {
  // With local_size_id each entry point names its own size ids in an execution mode, so no
  // constant has to be shared and nothing needs checking. Otherwise this must run before the entry
  // points are written, since they read fixed_workgroup_sizes_.
  if (options_.local_size_id) return;
  std::optional<Words> shared;
  bool overridden = false;
  bool differ = false;
  for (const std::size_t i : written) {
    const EntryPoint& entry = module_.entry_points[i];
    if (entry.stage != ShaderStage::Compute) continue;
    const Words parts = workgroup_size_parts(entry);
    if (entry.workgroup_size_overrides) {
      for (const auto& axis : *entry.workgroup_size_overrides) overridden = overridden || axis.has_value();
    }
    // The first compute entry point is the reference for the rest. The parts are compared as ids,
    // not as numbers, so an override whose default is 8 differs from a literal 8: once
    // specialised, it could take another value.
    if (shared && *shared != parts) differ = true;
    if (!shared) shared = parts;
  }
  // Both conditions are needed. Sizes 8,8,1 and 4,4,1 without overrides differ, but each is
  // written literally; entry points that all use the same override agree and can share one
  // constant. Only a mix such as N,8,1 beside 4,4,1 goes on.
  if (!overridden || !differ) return;
  fixed_workgroup_sizes_ = true;
  for (const std::size_t i : written) {
    const EntryPoint& entry = module_.entry_points[i];
    if (entry.stage != ShaderStage::Compute || !entry.workgroup_size_overrides) continue;
    for (const auto& axis : *entry.workgroup_size_overrides) {
      if (!axis || !module_.global_expressions.contains(*axis)) continue;
      const auto* o = module_.global_expressions[*axis].get_if<expr::Override>();
      if (o == nullptr || !module_.overrides.contains(o->override_)) continue;
      const Override& fixed = module_.overrides[o->override_];
      // Fixing an override means using its default, so one without a default cannot be handled
      // this way and the error names the alternatives.
      if (!fixed.init)
        fail(fmt::format(
            "entry point {}: compute entry points of different sizes keep the overrides that set them at "
            "their defaults, and override {} has none; write one entry point at a time (entry_point) or "
            "with local_size_id",
            entry.name, fixed.name.value_or(std::to_string(o->override_.index()))));
      // Withdraws the override's specialisation number, so the pipeline cannot change a value that
      // the literal workgroup sizes depend on.
      spec_numbers_[o->override_.index()] = NO_SPEC_ID;
    }
  }
}

// Finds a literal number for a size set by an override: from the expression to the override, to
// its initialiser, to a u32 or i32 literal. An override initialised with 64u gives 64. Whatever
// cannot be followed, such as arithmetic, gives 1, and so do zero and negative values, so the
// result is at least 1 and passes the caller's zero check.
std::uint32_t Writer::default_size(Handle<Expression> handle) const {
  if (!module_.global_expressions.contains(handle)) return 1;
  const Expression* e = &module_.global_expressions[handle];
  if (const auto* o = e->get_if<expr::Override>()) {
    if (!module_.overrides.contains(o->override_) || !module_.overrides[o->override_].init) return 1;
    const auto init = *module_.overrides[o->override_].init;
    if (!module_.global_expressions.contains(init)) return 1;
    // Only one step is taken: if the initialiser is itself an override, no literal is found below
    // and the result is 1.
    e = &module_.global_expressions[init];
  }
  if (const auto* l = e->get_if<expr::Literal>()) {
    if (const auto* u = std::get_if<Literal::U32>(&l->value.value)) return u->value == 0 ? 1 : u->value;
    if (const auto* i = std::get_if<Literal::I32>(&l->value.value))
      return i->value <= 0 ? 1 : static_cast<std::uint32_t>(i->value);
  }
  return 1;
}

// Writes an entry point as a void function without parameters. Arguments become input variables
// loaded in the prologue, results become output variables, and after the body come the interface
// list, the OpEntryPoint and the execution modes. Inputs and outputs are set up before block(),
// because the body refers to the loaded arguments and needs the outputs wherever it returns.
void Writer::write_entry_point(const EntryPoint& entry) {
  FunctionState s;
  s.function = &entry.function;
  s.entry = &entry;
  const ir::Function& f = entry.function;
  Words interface;
  // Inputs, loaded once at the start of the body.
  for (std::size_t i = 0; i < f.arguments.size(); ++i) {
    const FunctionArgument& argument = f.arguments[i];
    const std::uint32_t ty = type_id(argument.ty);
    const auto load_input = [&](Handle<Type> member_ty, const Binding& binding,
                                const std::optional<std::string>& debug_name) -> std::uint32_t {
      const std::uint32_t member_type = type_id(member_ty);
      if (const auto* b = std::get_if<BuiltIn>(&binding);
          b != nullptr && b->kind == BuiltInKind::WorkGroupSize) {
        // The size is known when the pipeline is made: a constant, or built from the overrides.
        return const_composite(member_type, workgroup_size_parts(entry));
      }
      bool sample_mask = false;
      const std::uint32_t variable =
          interface_variable(Sc::Input, member_ty, binding, entry.stage, debug_name, sample_mask);
      interface.push_back(variable);
      const std::uint32_t id = fresh();
      // The variable is an array of one word while the body expects the plain integer, so the load
      // goes through a pointer to element 0.
      if (sample_mask) {
        const std::uint32_t element = fresh();
        put(s.prologue, Op::AccessChain,
            {pointer_type(Sc::Input, u32_type()), element, variable, const_u32(0)});
        put(s.prologue, Op::Load, {member_type, id, element});
      } else {
        put(s.prologue, Op::Load, {member_type, id, variable});
      }
      return id;
    };
    if (argument.binding) {
      s.arguments.push_back(load_input(argument.ty, *argument.binding, argument.name));
      continue;
    }
    // A struct argument carries its bindings on its members. Each member gets its own variable and
    // load, and the struct is then rebuilt, so the body sees one value as in an ordinary function.
    // Two members give two loads and one OpCompositeConstruct.
    const auto* st = std::get_if<type::Struct>(&type_at(argument.ty).inner);
    if (st == nullptr) fail(fmt::format("entry point {}: argument {} has no binding", entry.name, i));
    Words members;
    for (const StructMember& member : st->members) {
      if (!member.binding)
        fail(fmt::format("entry point {}: a member of argument {} has no binding", entry.name, i));
      members.push_back(load_input(member.ty, *member.binding, member.name));
    }
    const std::uint32_t id = fresh();
    Words operands{ty, id};
    // The members must follow in declaration order, since OpCompositeConstruct matches them to the
    // struct by position.
    operands.insert(operands.end(), members.begin(), members.end());
    put(s.prologue, Op::CompositeConstruct, operands);
    s.arguments.push_back(id);
  }
  bool writes_depth = false;
  if (f.result) {
    const auto add_output = [&](Handle<Type> ty, const Binding& binding, std::optional<std::uint32_t> member,
                                const std::optional<std::string>& debug_name) {
      bool sample_mask = false;
      const auto* b = std::get_if<BuiltIn>(&binding);
      const bool frag_depth = b != nullptr && b->kind == BuiltInKind::FragDepth;
      writes_depth = writes_depth || frag_depth;
      const std::uint32_t variable =
          interface_variable(Sc::Output, ty, binding, entry.stage, debug_name, sample_mask);
      interface.push_back(variable);
      // The member index tells which part of the returned struct belongs in this variable; it is
      // empty when the result as a whole has the binding.
      s.outputs.push_back(Output{variable, member, sample_mask, frag_depth});
    };
    if (f.result->binding) {
      add_output(f.result->ty, *f.result->binding, std::nullopt, entry.name + "_result");
    } else {
      const auto* st = std::get_if<type::Struct>(&type_at(f.result->ty).inner);
      if (st == nullptr) fail(fmt::format("entry point {}: the result has no binding", entry.name));
      for (std::uint32_t i = 0; i < st->members.size(); ++i) {
        const StructMember& member = st->members[i];
        if (!member.binding)
          fail(fmt::format("entry point {}: a member of the result has no binding", entry.name));
        add_output(member.ty, *member.binding, i, member.name);
      }
    }
  }
  s.result_type = void_type();
  begin_body(s);
  if (entry.stage == ShaderStage::Compute && options_.zero_initialize_workgroup_memory) {
    // Runs after begin_body(), which resets the usage flags, and before block(), so that the
    // clearing precedes the statements of the body. A zero id means the module has no workgroup
    // variables and nothing was written.
    if (const std::uint32_t index = zero_workgroup_memory(s); index != 0) interface.push_back(index);
  }
  block(s, f.body, 0);
  const std::uint32_t id = fresh();
  name(id, entry.name);
  finish_body(s, id, void_type(), function_type(void_type(), {}), {});

  // The guards' coordinate, read here or in a callee: an input like any other.
  if (frag_coord_ != 0 && entry.stage == ShaderStage::Fragment &&
      std::find(interface.begin(), interface.end(), frag_coord_) == interface.end())
    interface.push_back(frag_coord_);
  // Since 1.4 the interface lists every global the entry point reaches, through calls too.
  if (at_least(0x10400)) {
    // Starts with the globals used by the entry point's own body, then adds those of its callees.
    std::vector<bool> used = s.globals_used;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> pending(s.callees.begin(), s.callees.end());
    while (!pending.empty()) {
      const std::uint32_t callee = pending.back();
      pending.pop_back();
      // A function reached by several paths is merged once. If the entry point calls f and g, and
      // both call h, then h is queued twice but the second time is dropped here; the same test
      // would end the walk if calls formed a cycle.
      if (!seen.insert(callee).second) continue;
      const auto& callee_used = function_globals_[callee];
      for (std::size_t g = 0; g < callee_used.size() && g < used.size(); ++g)
        used[g] = used[g] || callee_used[g];
      pending.insert(pending.end(), function_callees_[callee].begin(), function_callees_[callee].end());
    }
    for (std::size_t g = 0; g < used.size(); ++g) {
      if (used[g]) interface.push_back(globals_info_[g].variable);
    }
  }

  // The values are those of SPIR-V's ExecutionModel enumeration, where the tessellation and
  // geometry stages lie between vertex and fragment.
  std::uint32_t model = 0;
  switch (entry.stage) {
    case ShaderStage::Vertex:
      model = 0;
      break;
    case ShaderStage::Fragment:
      model = 4;
      break;
    case ShaderStage::Compute:
      model = 5;
      break;
    case ShaderStage::Task:
    case ShaderStage::Mesh:
      fail(fmt::format("entry point {}: task and mesh stages cannot be written", entry.name));
  }
  // OpEntryPoint wants the model, the function id, the name and then the interface ids. The name
  // has variable length, so the interface can only be appended after it.
  Words operands{model, id};
  put_string(operands, entry.name);
  operands.insert(operands.end(), interface.begin(), interface.end());
  put(entry_points_, Op::EntryPoint, operands);

  if (entry.stage == ShaderStage::Fragment) {
    // Vulkan requires fragment coordinates to start at the upper left, so every fragment entry
    // point gets this mode.
    put(execution_modes_, Op::ExecutionMode, {id, mode::ORIGIN_UPPER_LEFT});
    // A fragment shader that writes FragDepth has to declare it, or the written depth need not be
    // used.
    if (writes_depth) put(execution_modes_, Op::ExecutionMode, {id, mode::DEPTH_REPLACING});
    if (entry.early_depth_test) {
      std::visit(Overloaded{
                     [&](EarlyDepthTestForce) {
                       put(execution_modes_, Op::ExecutionMode, {id, mode::EARLY_FRAGMENT_TESTS});
                     },
                     [&](EarlyDepthTestAllow allow) {
                       // Unlike the forced case, these modes do not move the depth test. They
                       // promise how a written depth relates to the rasterised one, which lets a
                       // driver reject fragments early: GreaterEqual becomes DepthGreater,
                       // LessEqual becomes DepthLess, and the remaining case means unchanged.
                       std::uint32_t m = mode::DEPTH_UNCHANGED;
                       if (allow.conservative == ConservativeDepth::GreaterEqual) m = mode::DEPTH_GREATER;
                       if (allow.conservative == ConservativeDepth::LessEqual) m = mode::DEPTH_LESS;
                       put(execution_modes_, Op::ExecutionMode, {id, m});
                     },
                 },
                 *entry.early_depth_test);
    }
  }
  if (entry.stage == ShaderStage::Compute) {
    auto size = entry.workgroup_size;
    bool overridden = false;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (entry.workgroup_size_overrides && (*entry.workgroup_size_overrides)[axis]) {
        overridden = true;
        // The literal size is the override's default, for drivers that read it before specialising.
        if (size[axis] == 0) size[axis] = default_size(*(*entry.workgroup_size_overrides)[axis]);
      }
      // An overridden axis has been given at least 1 just above, so this catches a literal zero on
      // an axis without an override.
      if (size[axis] == 0) fail(fmt::format("entry point {}: a workgroup size is zero", entry.name));
    }
    // Stays empty without overrides; the indexing of parts below is reached only when overridden
    // is true.
    const Words parts = overridden ? workgroup_size_parts(entry) : Words{};
    if (overridden && options_.local_size_id) {
      // OpExecutionModeId, which takes ids in place of literal numbers, first appears in SPIR-V
      // 1.2.
      if (!at_least(0x10200)) fail("sizes set by overrides as ids need version 1.2");
      put(execution_modes_, Op::ExecutionModeId, {id, mode::LOCAL_SIZE_ID, parts[0], parts[1], parts[2]});
    } else {
      put(execution_modes_, Op::ExecutionMode, {id, mode::LOCAL_SIZE, size[0], size[1], size[2]});
      // The shared constant is made by the first compute entry point that needs it and reused by
      // the rest. It is left out when the sizes were fixed at their defaults, as it would then
      // impose one entry point's size on the others.
      if (overridden && !fixed_workgroup_sizes_ && workgroup_size_constant_ == 0) {
        // The size built from the overrides takes precedence over the literal one, for every compute
        // entry point of the module: check_workgroup_sizes() has found that they all agree.
        const std::uint32_t composite = fresh();
        put(globals_, Op::SpecConstantComposite,
            {vector_type({ScalarKind::Uint, 4}, 3), composite, parts[0], parts[1], parts[2]});
        decorate(composite, Dec::BuiltIn, {built_in::WORKGROUP_SIZE});
        workgroup_size_constant_ = composite;
      }
    }
  }
}

// Writes code at the start of a compute body that sets the module's workgroup variables to zero.
// Returns the id of the input variable it reads, for the caller to add to the interface, or 0 if
// there is no workgroup memory.
std::uint32_t Writer::zero_workgroup_memory(FunctionState& s) {
  std::vector<std::size_t> workgroup;
  for (const auto& entry : module_.global_variables) {
    if (entry.value.space.kind == AddressSpaceKind::WorkGroup) workgroup.push_back(entry.handle.index());
  }
  if (workgroup.empty()) return 0;
  const std::uint32_t u32 = u32_type();
  const std::uint32_t variable = fresh();
  put(globals_, Op::Variable,
      {pointer_type(Sc::Input, u32), variable, static_cast<std::uint32_t>(Sc::Input)});
  decorate(variable, Dec::BuiltIn, {built_in::LOCAL_INVOCATION_INDEX});
  const std::uint32_t index = op(s, Op::Load, u32, {variable});
  // Exactly one invocation of a workgroup has local index 0. In a group of 64, that one does the
  // stores and the other 63 branch straight to the merge block.
  const std::uint32_t first = op(s, Op::IEqual, bool_type(), {index, const_u32(0)});
  const std::uint32_t clear = fresh();
  const std::uint32_t merge = fresh();
  // OpSelectionMerge has to stand directly before the conditional branch, so nothing may be
  // written between these two lines.
  put(s.body, Op::SelectionMerge, {merge, 0});
  put(s.body, Op::BranchConditional, {first, clear, merge});
  new_block(s, clear);
  for (const std::size_t g : workgroup) {
    const GlobalInfo& info = globals_info_[g];
    // Marks the variable as used even if the body does not touch it: the store counts as a use,
    // and from version 1.4 the interface must list it.
    s.globals_used[g] = true;
    // A null constant exists for arrays and structs as well as scalars, so one store clears the
    // whole variable whatever its type.
    put(s.body, Op::Store, {info.variable, const_null(info.pointee)});
  }
  branch(s, merge);
  new_block(s, merge);
  // Stands in the merge block, where all invocations arrive. Without it, an invocation could read
  // the memory before it is cleared, or have its own first write overwritten by the zero; the
  // acquire-release semantics make the stores visible to the whole group.
  put(s.body, Op::ControlBarrier,
      {const_u32(scope::WORKGROUP), const_u32(scope::WORKGROUP),
       const_u32(semantics::ACQUIRE_RELEASE | semantics::WORKGROUP_MEMORY)});
  return variable;
}

}  // namespace platform::shader::spirv::detail
