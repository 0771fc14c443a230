// Statements: blocks, control flow, barriers, atomics, subgroup operations and ray queries.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

namespace {

// The read-modify-write instruction of an atomic operation on integers of the given signedness.
Op atomic_opcode(AtomicOperation operation, bool sint) {
  // Signedness matters for Min and Max alone, since the other operations give the same bits either
  // way. With the words 0xFFFFFFFF and 1, the signed minimum is 0xFFFFFFFF (minus one), while the
  // unsigned minimum is 1.
  switch (operation) {
    case AtomicOperation::Add:
      return Op::AtomicIAdd;
    case AtomicOperation::Subtract:
      return Op::AtomicISub;
    case AtomicOperation::And:
      return Op::AtomicAnd;
    case AtomicOperation::ExclusiveOr:
      return Op::AtomicXor;
    case AtomicOperation::InclusiveOr:
      return Op::AtomicOr;
    case AtomicOperation::Min:
      return sint ? Op::AtomicSMin : Op::AtomicUMin;
    case AtomicOperation::Max:
      return sint ? Op::AtomicSMax : Op::AtomicUMax;
    // Exchange leaves the switch and takes the plain swap below. A compare-exchange carries the
    // same operation value, so callers must test for a comparator first and not use this result
    // for it.
    case AtomicOperation::Exchange:
      break;
  }
  return Op::AtomicExchange;
}

// Looks at scalars, vectors and matrices. Any other type, such as an array or a struct, counts as
// concrete here, whatever it holds.
bool is_abstract(const TypeInner& inner) {
  const auto abstract = [](Scalar scalar) {
    return scalar.kind == ScalarKind::AbstractInt || scalar.kind == ScalarKind::AbstractFloat;
  };
  if (const auto* s = std::get_if<type::Scalar>(&inner)) return abstract(s->scalar);
  if (const auto* v = std::get_if<type::Vector>(&inner)) return abstract(v->scalar);
  if (const auto* m = std::get_if<type::Matrix>(&inner)) return abstract(m->scalar);
  return false;
}

}  // namespace

// Writes the statements in order at the given nesting depth. Nested bodies come back here with
// depth + 1, so the check bounds the recursion on deeply nested input. A block at exactly
// MAX_NESTING is still accepted.
void Writer::block(FunctionState& s, const ir::Block& body, int depth) {
  if (depth > MAX_NESTING) fail("statements nest too deeply");
  for (const Statement& st : body) {
    // Whatever follows a return, break, continue or discard in the same block never runs.
    if (!s.block_open) return;
    statement(s, st, depth);
  }
}

// Ends the current block with a return. In an entry point the result goes out through the output
// variables and the SPIR-V function itself returns nothing; in any other function the value is
// returned directly.
void Writer::write_return(FunctionState& s, std::optional<Handle<Expression>> result) {
  if (s.entry != nullptr) {
    if (result) {
      const std::uint32_t v = value(s, *result);
      for (const Output& output : s.outputs) {
        std::uint32_t part = v;
        std::uint32_t part_type = type_of(s, *result);
        // An output with a member index takes that one field of a returned struct; without one it
        // takes the whole value. The index is checked against the struct's own member count before
        // it is used.
        if (output.member) {
          const auto* st = std::get_if<type::Struct>(&inner_of(s, *result));
          if (st == nullptr || *output.member >= st->members.size())
            fail("an entry point returns a wrong value");
          part_type = type_id(st->members[*output.member].ty);
          part = op(s, Op::CompositeExtract, part_type, {v, *output.member});
        }
        // The sample mask built-in is an array in SPIR-V, so the value is stored into its element
        // 0 and not into the variable as a whole.
        if (output.sample_mask) {
          const std::uint32_t element =
              op(s, Op::AccessChain, pointer_type(Sc::Output, u32_type()), {output.variable, const_u32(0)});
          put(s.body, Op::Store, {element, part});
        } else if (output.frag_depth) {
          // A shader's depth lands in the viewport's depth range whatever it computed, as a
          // fixed-function depth does: drivers leave values outside it undefined. The module does
          // not know the viewport, so the range is the default one, [0, 1].
          const std::uint32_t clamped =
              ext(s, Std450::FClamp, part_type, {part, const_f32(0.0F), const_f32(1.0F)});
          put(s.body, Op::Store, {output.variable, clamped});
        } else {
          put(s.body, Op::Store, {output.variable, part});
        }
      }
    }
    put(s.body, Op::Return, {});
  } else if (result) {
    put(s.body, Op::ReturnValue, {value(s, *result)});
  } else {
    put(s.body, Op::Return, {});
  }
  // A return terminates the block, and SPIR-V allows no instruction after a terminator. Clearing
  // the flag makes the enclosing block() drop the statements that follow.
  s.block_open = false;
}

// Lays a loop out as header, body, continuing and merge blocks. The header holds the merge
// instruction and is the target of the back edge, the continuing block is where that edge starts,
// and the merge block is where execution resumes after the loop.
void Writer::write_loop(FunctionState& s, const stmt::Loop& loop, int depth) {
  const std::uint32_t header = fresh();
  const std::uint32_t body = fresh();
  const std::uint32_t continuing = fresh();
  const std::uint32_t merge = fresh();
  const std::uint32_t uvec2 = vector_type({ScalarKind::Uint, 4}, 2);
  std::uint32_t counter = 0;
  if (options_.loop_bounding) {
    counter = fresh();
    // SPIR-V wants function variables at the start of a function's first block, so the counter is
    // declared in s.variables and not at the current position in the body.
    put(s.variables, Op::Variable,
        {pointer_type(Sc::Function, uvec2), counter, static_cast<std::uint32_t>(Sc::Function)});
    // The count is zeroed just before the header is entered, not at the start of the function. An
    // inner loop therefore gets a full count each time the outer loop reaches it.
    put(s.body, Op::Store, {counter, const_null(uvec2)});
  }
  branch(s, header);
  new_block(s, header);
  if (options_.loop_bounding) {
    // The loop also ends once a 64-bit count, kept as two words, has run out.
    const std::uint32_t count = op(s, Op::Load, uvec2, {counter});
    // The largest 32-bit value, 4294967295, is exact in a double, so the splat gives two words
    // with all bits set. The loop is cut off when both words equal it.
    const std::uint32_t max = const_splat({ScalarKind::Uint, 4}, 2, 4294967295.0);
    const std::uint32_t bvec2 = vector_type({ScalarKind::Bool, 1}, 2);
    const std::uint32_t done = op(s, Op::All, bool_type(), {op(s, Op::IEqual, bvec2, {count, max})});
    // The merge instruction must come directly before the block's final branch, so the load and
    // the comparison are written ahead of it.
    put(s.body, Op::LoopMerge, {merge, continuing, 0});
    put(s.body, Op::BranchConditional, {done, merge, body});
    // The count goes up at the top of the body, ahead of the loop's own statements, so a continue
    // among them cannot skip the update.
    new_block(s, body);
    const std::uint32_t u32 = u32_type();
    const std::uint32_t low = op(s, Op::CompositeExtract, u32, {count, 0});
    const std::uint32_t high = op(s, Op::CompositeExtract, u32, {count, 1});
    const std::uint32_t next_low = op(s, Op::IAdd, u32, {low, const_u32(1)});
    // The low word has overflowed exactly when adding one gives 0, and then one is carried into
    // the high word. From low 0xFFFFFFFF and high 2 the next count is low 0 and high 3; from low 7
    // it is low 8 with high unchanged.
    const std::uint32_t wrapped = op(s, Op::IEqual, bool_type(), {next_low, const_u32(0)});
    const std::uint32_t carry = op(s, Op::Select, u32, {wrapped, const_u32(1), const_u32(0)});
    const std::uint32_t next_high = op(s, Op::IAdd, u32, {high, carry});
    put(s.body, Op::Store, {counter, op(s, Op::CompositeConstruct, uvec2, {next_low, next_high})});
  } else {
    put(s.body, Op::LoopMerge, {merge, continuing, 0});
    put(s.body, Op::Branch, {body});
    new_block(s, body);
  }
  // The construct stays on the stack for both the body and the continuing block, so a break or
  // continue in the body finds this loop's labels. It must be popped before the merge block, whose
  // statements belong to the enclosing construct.
  s.constructs.push_back(Construct{merge, continuing});
  block(s, loop.body, depth + 1);
  branch(s, continuing);
  new_block(s, continuing);
  block(s, loop.continuing, depth + 1);
  // The back edge is written while the continuing block is still open. With a break condition,
  // true leaves through the merge block and false goes round to the header; without one, the
  // branch to the header is unconditional.
  if (s.block_open) {
    if (loop.break_if) {
      put(s.body, Op::BranchConditional, {guarded_condition(s, value(s, *loop.break_if)), merge, header});
      s.block_open = false;
    } else {
      branch(s, header);
    }
  }
  s.constructs.pop_back();
  new_block(s, merge);
}

// Works in two passes: it first gives every case a label and writes the switch instruction, then
// writes the bodies under those labels. The labels have to exist beforehand because the
// instruction lists all its targets and a case may branch on to the next one.
void Writer::write_switch(FunctionState& s, const stmt::Switch& sw, int depth) {
  const std::uint32_t selector = guarded_selector(s, value(s, sw.selector), type_of(s, sw.selector));
  const std::uint32_t merge = fresh();
  // A case with no body that falls through shares the label of the case it falls into.
  std::vector<std::uint32_t> labels(sw.cases.size(), 0);
  std::uint32_t next = merge;
  // Runs from the last case to the first, so the label a case falls into is known when it is
  // reached. For an empty falling case 1, an empty falling case 2 and a case 3 with a body, case 3
  // gets a fresh label and the other two copy it. An empty falling case at the very end gets the
  // merge label.
  for (std::size_t i = sw.cases.size(); i-- > 0;) {
    const SwitchCase& c = sw.cases[i];
    if (c.fall_through && c.body.empty()) {
      labels[i] = next;
    } else {
      labels[i] = fresh();
    }
    next = labels[i];
  }
  std::uint32_t default_label = merge;
  // The second operand is the default target. It is held at 0 until the cases have been read, as
  // the default may stand anywhere among them. A switch without a default goes to the merge block
  // when nothing matches.
  Words operands{selector, 0};
  for (std::size_t i = 0; i < sw.cases.size(); ++i) {
    std::visit(Overloaded{
                   [&](std::int32_t v) {
                     // The cast keeps the bit pattern, so a case value of -1 is written as the
                     // word 0xFFFFFFFF.
                     operands.push_back(static_cast<std::uint32_t>(v));
                     operands.push_back(labels[i]);
                   },
                   [&](std::uint32_t v) {
                     operands.push_back(v);
                     operands.push_back(labels[i]);
                   },
                   [&](SwitchDefault) { default_label = labels[i]; },
               },
               sw.cases[i].value);
  }
  operands[1] = default_label;
  put(s.body, Op::SelectionMerge, {merge, 0});
  put(s.body, Op::Switch, operands);
  s.block_open = false;
  // The continue label 0 marks a construct that is no loop. A break stops at this entry, while a
  // continue looks past it to the enclosing loop.
  s.constructs.push_back(Construct{merge, 0});
  for (std::size_t i = 0; i < sw.cases.size(); ++i) {
    const SwitchCase& c = sw.cases[i];
    // An empty falling case has no block of its own, since its label belongs to a later case or to
    // the merge block. Opening a block here would define that label twice.
    if (c.fall_through && c.body.empty()) continue;
    new_block(s, labels[i]);
    block(s, c.body, depth + 1);
    // A falling body branches to the next case's label, which may itself be shared with a case
    // further on. The last case has nothing to fall into and goes to the merge block, as does a
    // case that does not fall through.
    if (c.fall_through && i + 1 < sw.cases.size()) {
      branch(s, labels[i + 1]);
    } else {
      branch(s, merge);
    }
  }
  s.constructs.pop_back();
  new_block(s, merge);
}

// Turns the barrier bits into a memory scope and a set of memory semantics. With control set,
// invocations also wait for one another; otherwise only memory accesses are ordered.
void Writer::write_barrier(FunctionState& s, Barrier barrier, bool control) {
  std::uint32_t memory_scope = scope::WORKGROUP;
  // Storage memory widens the scope to the device, whatever other bits are set. The subgroup scope
  // is used when the subgroup bit stands alone, so work group and subgroup together keep the work
  // group scope and carry both semantics bits.
  if ((barrier.bits & Barrier::STORAGE) != 0)
    memory_scope = scope::DEVICE;
  else if (barrier.bits == Barrier::SUB_GROUP)
    memory_scope = scope::SUBGROUP;
  std::uint32_t semantics = semantics::ACQUIRE_RELEASE;
  if ((barrier.bits & Barrier::STORAGE) != 0) semantics |= semantics::UNIFORM_MEMORY;
  if ((barrier.bits & Barrier::WORK_GROUP) != 0) semantics |= semantics::WORKGROUP_MEMORY;
  if ((barrier.bits & Barrier::SUB_GROUP) != 0) semantics |= semantics::SUBGROUP_MEMORY;
  if ((barrier.bits & Barrier::TEXTURE) != 0) semantics |= semantics::IMAGE_MEMORY;
  if (control) {
    // The execution scope is never wider than the work group, even where the storage bit raises
    // the memory scope to the device.
    const std::uint32_t execution = barrier.bits == Barrier::SUB_GROUP ? scope::SUBGROUP : scope::WORKGROUP;
    put(s.body, Op::ControlBarrier, {const_u32(execution), const_u32(memory_scope), const_u32(semantics)});
  } else {
    put(s.body, Op::MemoryBarrier, {const_u32(memory_scope), const_u32(semantics)});
  }
}

// Writes an atomic operation on memory behind a pointer. The scalar type comes from the atomic the
// pointer refers to, and it decides the instruction's result type and the signedness of Min and
// Max.
void Writer::write_atomic(FunctionState& s, const stmt::Atomic& atomic) {
  const std::uint32_t pointer = value(s, atomic.pointer);
  const TypeInner& pointer_inner = inner_of(s, atomic.pointer);
  AddressSpaceKind space = AddressSpaceKind::Storage;
  std::optional<Scalar> scalar;
  if (const auto* p = std::get_if<type::Pointer>(&pointer_inner)) {
    space = p->space.kind;
    if (const auto* a = std::get_if<type::Atomic>(&type_at(p->base).inner)) scalar = a->scalar;
  }
  if (!scalar) fail("an atomic operation needs a pointer to an atomic");
  const std::uint32_t ty = scalar_type(*scalar);
  // Work group memory is shared no further than its work group, so that scope is enough for it.
  // Other address spaces use the device scope.
  const std::uint32_t scope_id =
      const_u32(space == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
  // A semantics value of 0 is relaxed: the operation is atomic but does not order other memory
  // accesses. Ordering has to come from separate barriers.
  const std::uint32_t relaxed = const_u32(0);
  const std::uint32_t operand = value(s, atomic.value);
  const bool sint = scalar->kind == ScalarKind::Sint;
  std::uint32_t result = 0;
  const Op opcode = atomic_opcode(atomic.fun.op, sint);
  if (atomic.fun.op == AtomicOperation::Exchange && atomic.fun.compare) {
    const std::uint32_t comparator = value(s, *atomic.fun.compare);
    // The instruction takes the new value before the comparator, and takes two semantics operands,
    // for the equal and the unequal outcome.
    const std::uint32_t old =
        op(s, Op::AtomicCompareExchange, ty, {pointer, scope_id, relaxed, relaxed, operand, comparator});
    if (atomic.result) {
      // The instruction returns just the old value, so success is worked out by comparing it with
      // the comparator. With 5 in memory and a comparator of 5 the result is {5, true}; with 7 in
      // memory it is {7, false}.
      const std::uint32_t exchanged = op(s, Op::IEqual, bool_type(), {old, comparator});
      result = op(s, Op::CompositeConstruct, type_of(s, *atomic.result), {old, exchanged});
    }
  } else {
    result = op(s, opcode, ty, {pointer, scope_id, relaxed, operand});
  }
  if (atomic.result) {
    if (!s.function->expressions.contains(*atomic.result)) fail("an atomic result does not exist");
    // The result expression is bound to this id by hand, because Emit passes over atomic results
    // and leaves them to this statement.
    s.ids[atomic.result->index()] = result;
  }
}

// Gathers one bit per invocation of the subgroup into a vector of four 32-bit words. Without a
// predicate each active invocation votes true, so the result is the mask of active invocations.
void Writer::write_subgroup_ballot(FunctionState& s, const stmt::SubgroupBallot& ballot) {
  capability(Cap::GroupNonUniform);
  capability(Cap::GroupNonUniformBallot);
  const std::uint32_t predicate = ballot.predicate ? value(s, *ballot.predicate) : const_bool(true);
  const std::uint32_t uvec4 = vector_type({ScalarKind::Uint, 4}, 4);
  set_result(s, ballot.result,
             op(s, Op::GroupNonUniformBallot, uvec4, {const_u32(scope::SUBGROUP), predicate}));
}

// Moves values between the invocations of a subgroup. The mode selects both the instruction and
// the extra capability it needs, so the capability is declared in the same branch that writes the
// instruction.
void Writer::write_subgroup_gather(FunctionState& s, const stmt::SubgroupGather& gather) {
  capability(Cap::GroupNonUniform);
  const std::uint32_t argument = value(s, gather.argument);
  // This check has to come before type_of, which looks the result expression up.
  if (!s.function->expressions.contains(gather.result)) fail("a subgroup result does not exist");
  const std::uint32_t ty = type_of(s, gather.result);
  const std::uint32_t subgroup = const_u32(scope::SUBGROUP);
  const std::uint32_t id = std::visit(
      Overloaded{
          [&](GatherBroadcastFirst) {
            capability(Cap::GroupNonUniformBallot);
            return op(s, Op::GroupNonUniformBroadcastFirst, ty, {subgroup, argument});
          },
          [&](const GatherBroadcast& g) {
            capability(Cap::GroupNonUniformBallot);
            const auto index = constant_of(s, g.index, 0);
            // The version word holds the major number above bit 16 and the minor number above bit
            // 8, so 0x10500 is SPIR-V 1.5. From there on an index computed at run time is
            // accepted, though a constant is still used when there is one.
            if (!index && !at_least(0x10500))
              fail("a subgroup broadcast index must be a constant before 1.5");
            return op(s, Op::GroupNonUniformBroadcast, ty,
                      {subgroup, argument, index ? *index : value(s, g.index)});
          },
          [&](const GatherShuffle& g) {
            capability(Cap::GroupNonUniformShuffle);
            return op(s, Op::GroupNonUniformShuffle, ty, {subgroup, argument, value(s, g.index)});
          },
          [&](const GatherShuffleXor& g) {
            capability(Cap::GroupNonUniformShuffle);
            return op(s, Op::GroupNonUniformShuffleXor, ty, {subgroup, argument, value(s, g.mask)});
          },
          [&](const GatherShuffleUp& g) {
            capability(Cap::GroupNonUniformShuffleRelative);
            return op(s, Op::GroupNonUniformShuffleUp, ty, {subgroup, argument, value(s, g.delta)});
          },
          [&](const GatherShuffleDown& g) {
            capability(Cap::GroupNonUniformShuffleRelative);
            return op(s, Op::GroupNonUniformShuffleDown, ty, {subgroup, argument, value(s, g.delta)});
          },
          [&](const GatherQuadBroadcast& g) {
            capability(Cap::GroupNonUniformQuad);
            const auto index = constant_of(s, g.index, 0);
            if (!index && !at_least(0x10500)) fail("a quad broadcast index must be a constant before 1.5");
            return op(s, Op::GroupNonUniformQuadBroadcast, ty,
                      {subgroup, argument, index ? *index : value(s, g.index)});
          },
          [&](const GatherQuadSwap& g) {
            capability(Cap::GroupNonUniformQuad);
            // The enumerator's number is passed on as it is, so the direction enumeration must
            // keep SPIR-V's numbering. Reordering it would silently swap along another axis.
            const std::uint32_t direction = const_u32(static_cast<std::uint32_t>(g.direction));
            return op(s, Op::GroupNonUniformQuadSwap, ty, {subgroup, argument, direction});
          },
      },
      gather.mode);
  set_result(s, gather.result, id);
}

// Combines a value across a subgroup by reduction or scan. The instruction follows from the
// operation and the argument's scalar kind: float, signed, unsigned or boolean.
void Writer::write_subgroup_collective(FunctionState& s, const stmt::SubgroupCollectiveOperation& operation) {
  capability(Cap::GroupNonUniform);
  const std::uint32_t argument = value(s, operation.argument);
  if (!s.function->expressions.contains(operation.result)) fail("a subgroup result does not exist");
  const std::uint32_t ty = type_of(s, operation.result);
  const std::uint32_t subgroup = const_u32(scope::SUBGROUP);
  const Shape shape = shape_of(inner_of(s, operation.argument));
  // The votes return early because their instructions take no group operation and need a different
  // capability from the arithmetic ones.
  if (operation.op == SubgroupOperation::All || operation.op == SubgroupOperation::Any) {
    capability(Cap::GroupNonUniformVote);
    const Op opcode =
        operation.op == SubgroupOperation::All ? Op::GroupNonUniformAll : Op::GroupNonUniformAny;
    set_result(s, operation.result, op(s, opcode, ty, {subgroup, argument}));
    return;
  }
  capability(Cap::GroupNonUniformArithmetic);
  const ScalarKind kind = shape.scalar.kind;
  const bool is_float = kind == ScalarKind::Float;
  const bool is_sint = kind == ScalarKind::Sint;
  const bool is_bool = kind == ScalarKind::Bool;
  Op opcode = Op::GroupNonUniformIAdd;
  switch (operation.op) {
    case SubgroupOperation::Add:
      opcode = is_float ? Op::GroupNonUniformFAdd : Op::GroupNonUniformIAdd;
      break;
    case SubgroupOperation::Mul:
      opcode = is_float ? Op::GroupNonUniformFMul : Op::GroupNonUniformIMul;
      break;
    case SubgroupOperation::Min:
      // Minimum and maximum are the cases where signed and unsigned integers need different
      // instructions. Addition and multiplication give the same low bits for both, so they
      // separate just floats from integers.
      opcode =
          is_float ? Op::GroupNonUniformFMin : (is_sint ? Op::GroupNonUniformSMin : Op::GroupNonUniformUMin);
      break;
    case SubgroupOperation::Max:
      opcode =
          is_float ? Op::GroupNonUniformFMax : (is_sint ? Op::GroupNonUniformSMax : Op::GroupNonUniformUMax);
      break;
    case SubgroupOperation::And:
      // SPIR-V keeps booleans apart from integers, so they need the logical form; the bitwise form
      // takes integers.
      opcode = is_bool ? Op::GroupNonUniformLogicalAnd : Op::GroupNonUniformBitwiseAnd;
      break;
    case SubgroupOperation::Or:
      opcode = is_bool ? Op::GroupNonUniformLogicalOr : Op::GroupNonUniformBitwiseOr;
      break;
    case SubgroupOperation::Xor:
      opcode = is_bool ? Op::GroupNonUniformLogicalXor : Op::GroupNonUniformBitwiseXor;
      break;
    default:
      break;
  }
  // The group operation is a literal word in the instruction, unlike the scope, which is the id of
  // a constant. The enumerator's number is written directly and so must match SPIR-V's own
  // numbering of reduce and scans.
  const auto group_operation = static_cast<std::uint32_t>(operation.collective_op);
  set_result(s, operation.result, op(s, opcode, ty, {subgroup, group_operation, argument}));
}

// Writes an atomic operation on one texel of a storage image. The old value that the instruction
// returns is dropped, as this statement records no result.
void Writer::write_image_atomic(FunctionState& s, const stmt::ImageAtomic& atomic) {
  const type::Image& image_t = image_of(s, atomic.image);
  const auto* storage = std::get_if<ImageClassStorage>(&image_t.image_class);
  if (storage == nullptr) fail("atomic operations need a storage image");
  const ScalarKind kind = storage_format_kind(storage->format);
  if (storage->format != StorageFormat::R32Uint && storage->format != StorageFormat::R32Sint)
    fail("atomic operations need an r32uint or r32sint storage image");
  const std::uint32_t image = value(s, atomic.image);
  // A texel pointer is formed from a pointer to the image and not from a loaded image. The map
  // leads from the loaded image's id back to the variable it came from, so an image with no entry
  // cannot be used here.
  const auto found = image_pointers_.find(image);
  if (found == image_pointers_.end()) fail("an image atomic needs an image read from a variable");
  const std::uint32_t coordinate = image_coordinate(s, atomic.coordinate, atomic.array_index, true);
  const std::uint32_t ty = scalar_type({kind, 4});
  // The final operand is the sample index, which is 0 for an image that is not multisampled.
  const std::uint32_t texel =
      op(s, Op::ImageTexelPointer, pointer_type(Sc::Image, ty), {found->second, coordinate, const_u32(0)});
  const std::uint32_t device = const_u32(scope::DEVICE);
  const std::uint32_t relaxed = const_u32(0);
  const std::uint32_t operand = value(s, atomic.value);
  const bool sint = kind == ScalarKind::Sint;
  if (atomic.fun.op == AtomicOperation::Exchange && atomic.fun.compare) {
    (void)op(s, Op::AtomicCompareExchange, ty,
             {texel, device, relaxed, relaxed, operand, value(s, *atomic.fun.compare)});
    return;
  }
  const Op opcode = atomic_opcode(atomic.fun.op, sint);
  (void)op(s, opcode, ty, {texel, device, relaxed, operand});
}

// Writes one step of a ray query: start, proceed, generate, confirm or terminate. Only proceed
// yields a value, a boolean that is bound to its result expression.
void Writer::write_ray_query(FunctionState& s, const stmt::RayQuery& query) {
  ray_queries();
  const std::uint32_t q = value(s, query.query);
  std::visit(Overloaded{
                 [&](const RayQueryInitialize& init) {
                   const std::uint32_t structure = value(s, init.acceleration_structure);
                   const std::uint32_t desc = value(s, init.descriptor);
                   const auto* st = std::get_if<type::Struct>(&inner_of(s, init.descriptor));
                   if (st == nullptr || st->members.size() < 6) fail("a ray description has six members");
                   // flags, cull mask, t min, t max, origin, direction
                   Words parts;
                   for (std::uint32_t i = 0; i < 6; ++i)
                     parts.push_back(op(s, Op::CompositeExtract, type_id(st->members[i].ty), {desc, i}));
                   // The instruction's operand order differs from the struct's: origin (member 4)
                   // comes before t min (2), and direction (5) before t max (3). Passing the
                   // members in struct order would mix scalars with vectors.
                   put(s.body, Op::RayQueryInitialize,
                       {q, structure, parts[0], parts[1], parts[4], parts[2], parts[5], parts[3]});
                 },
                 [&](const RayQueryProceed& proceed) {
                   set_result(s, proceed.result, op(s, Op::RayQueryProceed, bool_type(), {q}));
                 },
                 [&](const RayQueryGenerateIntersection& g) {
                   put(s.body, Op::RayQueryGenerateIntersection, {q, value(s, g.hit_t)});
                 },
                 [&](RayQueryConfirmIntersection) { put(s.body, Op::RayQueryConfirmIntersection, {q}); },
                 [&](RayQueryTerminate) { put(s.body, Op::RayQueryTerminate, {q}); },
             },
             query.fun);
}

// Reads the details of an intersection with one instruction per field and assembles them into the
// result struct. The types come from the struct's members 1 to 10, so the order of the reads, the
// members and the final construct must stay the same.
std::uint32_t Writer::ray_intersection(FunctionState& s, Handle<Expression> handle,
                                       const expr::RayQueryGetIntersection& e) {
  ray_queries();
  const std::uint32_t q = value(s, e.query);
  const auto* st = std::get_if<type::Struct>(&inner_of(s, handle));
  if (st == nullptr || st->members.size() < 11) fail("a ray intersection has eleven members");
  // The selector is 1 for the committed intersection and 0 for the current candidate, and every
  // query instruction below receives it.
  const std::uint32_t which = const_u32(e.committed ? 1 : 0);
  const std::uint32_t u32 = u32_type();
  // The kind: none, triangle, generated, or box; candidates are never none and report boxes.
  const std::uint32_t raw = op(s, Op::RayQueryGetIntersectionType, u32, {q, which});
  std::uint32_t kind = raw;
  // Candidate and committed types are numbered differently. A candidate's raw 0 is a triangle and
  // becomes 1, and its raw 1 is a box and becomes 3. Committed values already use the result's
  // numbering and pass through.
  if (!e.committed) {
    const std::uint32_t is_triangle = op(s, Op::IEqual, bool_type(), {raw, const_u32(0)});
    kind = op(s, Op::Select, u32, {is_triangle, const_u32(1), const_u32(3)});
  }
  const auto member = [&](std::uint32_t i) { return type_id(st->members[i].ty); };
  const std::uint32_t t = op(s, Op::RayQueryGetIntersectionT, member(1), {q, which});
  const std::uint32_t custom = op(s, Op::RayQueryGetIntersectionInstanceCustomIndex, member(2), {q, which});
  const std::uint32_t instance = op(s, Op::RayQueryGetIntersectionInstanceId, member(3), {q, which});
  const std::uint32_t sbt = op(s, Op::RayQueryGetIntersectionSbtRecordOffset, member(4), {q, which});
  const std::uint32_t geometry = op(s, Op::RayQueryGetIntersectionGeometryIndex, member(5), {q, which});
  const std::uint32_t primitive = op(s, Op::RayQueryGetIntersectionPrimitiveIndex, member(6), {q, which});
  const std::uint32_t barycentrics = op(s, Op::RayQueryGetIntersectionBarycentrics, member(7), {q, which});
  const std::uint32_t front = op(s, Op::RayQueryGetIntersectionFrontFace, member(8), {q, which});
  const std::uint32_t to_world = op(s, Op::RayQueryGetIntersectionObjectToWorld, member(9), {q, which});
  const std::uint32_t to_object = op(s, Op::RayQueryGetIntersectionWorldToObject, member(10), {q, which});
  return op(s, Op::CompositeConstruct, type_of(s, handle),
            {kind, t, custom, instance, sbt, geometry, primitive, barycentrics, front, to_world, to_object});
}

// The software Vulkan driver Debian 12 ships folds the uniform-buffer values that a fragment
// stage's branch conditions read into the shader at each draw. Its record of those values
// overruns its tables for the fourth and later uniform buffers of a layout, and the draw then
// faults in the driver's own thread. It follows a condition's operands only through arithmetic and
// uniform loads at constant offsets, and gives up at the first operand of another kind. So in
// fragment code every branch condition is written as `guard && condition` and every switch
// selector as `guard ? selector : 0`, the guard coming first: the fragment's coordinate tested
// for a property it always has, which no compiler can fold away. The driver stops at the guard
// and never records the condition's uniform values; on every driver the branch means what it did.

std::uint32_t Writer::frag_coord_variable() {
  // SPIR-V ids are never 0, so 0 means the variable has not been declared yet. The first guard
  // declares it among the globals and later ones reuse it, which avoids a second input variable
  // for the same built-in.
  if (frag_coord_ == 0) {
    frag_coord_ = fresh();
    const std::uint32_t vec4 = vector_type({ScalarKind::Float, 4}, 4);
    put(globals_, Op::Variable,
        {pointer_type(Sc::Input, vec4), frag_coord_, static_cast<std::uint32_t>(Sc::Input)});
    decorate(frag_coord_, Dec::BuiltIn, {built_in::FRAG_COORD});
  }
  return frag_coord_;
}

// (bitcast<u32>(coordinate.x) | 1) != 0: true for every fragment.
std::uint32_t Writer::branch_guard(FunctionState& s) {
  // The guard is computed afresh for each branch. An id made in one block may be used only in
  // blocks it dominates, so a guard from inside one arm of an if could not serve a branch after
  // it.
  const std::uint32_t u32 = u32_type();
  const std::uint32_t coordinate =
      op(s, Op::Load, vector_type({ScalarKind::Float, 4}, 4), {frag_coord_variable()});
  const std::uint32_t x = op(s, Op::CompositeExtract, f32_type(), {coordinate, 0});
  // Setting the lowest bit makes the word nonzero whatever the coordinate is. An x of 0.5 has the
  // bits 0x3F000000 and gives 0x3F000001; even an x of 0.0 gives 1.
  const std::uint32_t bits = op(s, Op::BitwiseOr, u32, {op(s, Op::Bitcast, u32, {x}), const_u32(1)});
  return op(s, Op::INotEqual, bool_type(), {bits, const_u32(0)});
}

// Returns the condition untouched and writes no instructions when guarding is off. Otherwise the
// guard must stay the first operand, as the order is what the workaround rests on.
std::uint32_t Writer::guarded_condition(FunctionState& s, std::uint32_t condition) {
  if (!guard_branches_) return condition;
  return op(s, Op::LogicalAnd, bool_type(), {branch_guard(s), condition});
}

// Type must be the selector's own type, because the select instruction needs both choices and its
// result to have the same one. The zero is never chosen, since the guard is true.
std::uint32_t Writer::guarded_selector(FunctionState& s, std::uint32_t selector, std::uint32_t type) {
  if (!guard_branches_) return selector;
  return op(s, Op::Select, type, {branch_guard(s), selector, const_null(type)});
}

// Dispatches one statement to the code that writes it. Small statements are handled in place.
// Nested bodies go back through block() with a greater depth.
void Writer::statement(FunctionState& s, const Statement& st, int depth) {
  std::visit(
      Overloaded{
          [&](const stmt::Emit& e) {
            // The range is checked against the expression count before the loop indexes with its
            // handles.
            if (e.range.end_index() > s.function->expressions.size())
              fail("an emitted expression does not exist");
            for (const auto h : e.range) {
              const Expression& expression = s.function->expressions[h];
              // Literals, constants and references are evaluated where they are used.
              if (expression.needs_no_emit()) continue;
              // Abstract values only feed conversions, which fold them into constants.
              if (is_abstract(inner_of(s, h))) continue;
              // These results are produced by their own statements, which bind the id when they
              // are written. There is nothing to compute for them at the emit.
              if (expression.get_if<expr::CallResult>() || expression.get_if<expr::AtomicResult>() ||
                  expression.get_if<expr::WorkGroupUniformLoadResult>() ||
                  expression.get_if<expr::SubgroupBallotResult>() ||
                  expression.get_if<expr::SubgroupOperationResult>() ||
                  expression.get_if<expr::RayQueryProceedResult>())
                continue;
              (void)value(s, h);
            }
          },
          [&](const stmt::Block& b) { block(s, b.block, depth + 1); },
          [&](const stmt::If& i) {
            const std::uint32_t condition = guarded_condition(s, value(s, i.condition));
            const std::uint32_t accept = fresh();
            const std::uint32_t merge = fresh();
            // Without a reject body the false edge goes straight to the merge block, so no empty
            // block is written for it.
            const std::uint32_t reject = i.reject.empty() ? merge : fresh();
            // The merge instruction must directly precede the conditional branch. The condition
            // and its guard are therefore written first.
            put(s.body, Op::SelectionMerge, {merge, 0});
            put(s.body, Op::BranchConditional, {condition, accept, reject});
            new_block(s, accept);
            block(s, i.accept, depth + 1);
            branch(s, merge);
            if (!i.reject.empty()) {
              new_block(s, reject);
              block(s, i.reject, depth + 1);
              branch(s, merge);
            }
            new_block(s, merge);
          },
          [&](const stmt::Switch& sw) { write_switch(s, sw, depth); },
          [&](const stmt::Loop& l) { write_loop(s, l, depth); },
          [&](const stmt::Break&) {
            if (s.constructs.empty()) fail("break outside a loop or switch");
            // The innermost construct is used whether it is a loop or a switch, so a break in a
            // switch inside a loop leaves the switch and not the loop.
            branch(s, s.constructs.back().break_label);
          },
          [&](const stmt::Continue&) {
            // Searches outwards from the innermost construct and passes over switches, whose
            // continue label is 0. In a loop that holds two nested switches, a continue in the
            // inner one skips both and reaches the loop's continuing block.
            for (auto it = s.constructs.rbegin(); it != s.constructs.rend(); ++it) {
              if (it->continue_label != 0) {
                branch(s, it->continue_label);
                return;
              }
            }
            fail("continue outside a loop");
          },
          [&](const stmt::Return& r) { write_return(s, r.value); },
          [&](const stmt::Kill&) {
            // SPIR-V 1.6 deprecates the older kill instruction in favour of TerminateInvocation,
            // which is core from that version. Either one ends the block.
            put(s.body, at_least(0x10600) ? Op::TerminateInvocation : Op::Kill, {});
            s.block_open = false;
          },
          [&](const stmt::ControlBarrier& b) { write_barrier(s, b.barrier, true); },
          [&](const stmt::MemoryBarrier& b) { write_barrier(s, b.barrier, false); },
          [&](const stmt::Store& store) {
            const std::uint32_t pointer = value(s, store.pointer);
            const std::uint32_t v = value(s, store.value);
            // Memory of an atomic type is written with an atomic store, with the scope chosen from
            // the address space as for other atomics and relaxed semantics. Everything else gets
            // an ordinary store.
            if (const auto* p = std::get_if<type::Pointer>(&inner_of(s, store.pointer));
                p != nullptr && std::holds_alternative<type::Atomic>(type_at(p->base).inner)) {
              const std::uint32_t scope_id =
                  const_u32(p->space.kind == AddressSpaceKind::WorkGroup ? scope::WORKGROUP : scope::DEVICE);
              put(s.body, Op::AtomicStore, {pointer, scope_id, const_u32(0), v});
              return;
            }
            put(s.body, Op::Store, {pointer, v});
          },
          [&](const stmt::ImageStore& store) {
            const std::uint32_t image = value(s, store.image);
            const std::uint32_t coordinate = image_coordinate(s, store.coordinate, store.array_index, true);
            put(s.body, Op::ImageWrite, {image, coordinate, value(s, store.value)});
          },
          [&](const stmt::Atomic& atomic) { write_atomic(s, atomic); },
          [&](const stmt::ImageAtomic& atomic) { write_image_atomic(s, atomic); },
          [&](const stmt::WorkGroupUniformLoad& load) {
            const Barrier workgroup{Barrier::WORK_GROUP};
            // The load stands between two control barriers. The first makes the work group's
            // earlier writes visible before anyone reads, and the second holds back later writes
            // until every invocation has read, so all of them get the same value.
            write_barrier(s, workgroup, true);
            const std::uint32_t pointer = value(s, load.pointer);
            if (!s.function->expressions.contains(load.result)) fail("a uniform load result does not exist");
            // The load is written explicitly between the barriers and its id is bound to the
            // result, so later uses refer to this read.
            const std::uint32_t result = op(s, Op::Load, type_of(s, load.result), {pointer});
            write_barrier(s, workgroup, true);
            s.ids[load.result.index()] = result;
          },
          [&](const stmt::Call& call) {
            if (!module_.functions.contains(call.function)) fail("a call to a function that does not exist");
            // The count is compared with the callee's declaration before anything is written, as
            // SPIR-V requires one operand for each parameter.
            if (call.arguments.size() != module_.functions[call.function].arguments.size())
              fail("a call passes the wrong number of arguments");
            Words operands{function_ids_[call.function.index()]};
            for (const auto argument : call.arguments) operands.push_back(value(s, argument));
            // A call instruction has a result id even when the callee returns nothing. The id is
            // bound to an expression only if the statement names a result.
            const std::uint32_t result =
                op(s, Op::FunctionCall, function_result_types_[call.function.index()], std::move(operands));
            s.callees.insert(call.function.index());
            if (call.result) {
              if (!s.function->expressions.contains(*call.result)) fail("a call result does not exist");
              s.ids[call.result->index()] = result;
            }
          },
          [&](const stmt::RayQuery& query) { write_ray_query(s, query); },
          [&](const stmt::SubgroupBallot& b) { write_subgroup_ballot(s, b); },
          [&](const stmt::SubgroupGather& g) { write_subgroup_gather(s, g); },
          [&](const stmt::SubgroupCollectiveOperation& c) { write_subgroup_collective(s, c); },
      },
      st.kind);
}

}  // namespace platform::shader::spirv::detail
