// Indexing: access chains and extracts, with the clamps checked code puts on indices.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

// Emits the instructions that reach one element of a vector, matrix, array, structure or binding
// array. access drives everything: it evaluates the base, works out the largest valid index
// through last_index, limits a computed index through clamp_index, then emits an access chain or
// an extract. Values that SPIR-V cannot index dynamically pass through spill first. Along the way
// access records facts by result id in the function's runtime_arrays and in image_pointers_ and
// non_uniform_, so a later step can look up where an id came from.
std::uint32_t Writer::to_u32(FunctionState& s, Handle<Expression> index) {
  const std::uint32_t id = value(s, index);
  const TypeInner& inner = inner_of(s, index);
  const auto* scalar = std::get_if<type::Scalar>(&inner);
  if (scalar == nullptr || scalar->scalar.width != 4 ||
      (scalar->scalar.kind != ScalarKind::Sint && scalar->scalar.kind != ScalarKind::Uint))
    fail("an index must be a 32-bit integer");
  if (scalar->scalar.kind == ScalarKind::Uint) return id;
  // The bitcast keeps the bits and changes just the type, so -1 becomes 4294967295, which
  // clamp_index depends on.
  return op(s, Op::Bitcast, u32_type(), {id});
}

// limit_id must be the id of the largest valid index, not of the element count. With a limit of 3,
// index 2 stays 2, while both 7 and -1 end up at 3.
std::uint32_t Writer::clamp_index(FunctionState& s, Handle<Expression> index, std::uint32_t limit_id) {
  // A negative signed index reads as a huge unsigned one, so one unsigned minimum covers both ends.
  return ext(s, Std450::UMin, u32_type(), {to_u32(s, index), limit_id});
}

// Copies a value into a new function variable and returns the pointer to it. SPIR-V wants function
// variables at the start of the first block, so the declaration goes to s.variables, while the
// store goes to the body, at a point where value_id is already defined.
std::uint32_t Writer::spill(FunctionState& s, std::uint32_t type, std::uint32_t value_id) {
  const std::uint32_t variable = fresh();
  put(s.variables, Op::Variable,
      {pointer_type(Sc::Function, type), variable, static_cast<std::uint32_t>(Sc::Function)});
  put(s.body, Op::Store, {variable, value_id});
  return variable;
}

// Yields a pointer when the base is a pointer, the loaded element when it is a binding array, and
// a plain value otherwise. The index is either a number known now or an expression computed in the
// shader.
std::uint32_t Writer::access(FunctionState& s, Handle<Expression> handle, Handle<Expression> base,
                             std::variant<Handle<Expression>, std::uint32_t> index) {
  const TypeInner& base_inner = inner_of(s, base);
  const std::uint32_t base_id = value(s, base);
  const auto* fixed = std::get_if<std::uint32_t>(&index);
  const bool checks = options_.bounds_checks;

  // The element count of what is indexed, as an id of the largest valid index, or 0 when unknown.
  const auto last_index = [&](const TypeInner& indexed, std::uint32_t pointer_id) -> std::uint32_t {
    if (const auto* v = std::get_if<type::Vector>(&indexed))
      return const_u32(static_cast<std::uint32_t>(v->size) - 1);
    if (const auto* m = std::get_if<type::Matrix>(&indexed))
      return const_u32(static_cast<std::uint32_t>(m->columns) - 1);
    const ArraySize* size = nullptr;
    if (const auto* a = std::get_if<type::Array>(&indexed)) size = &a->size;
    if (const auto* b = std::get_if<type::BindingArray>(&indexed)) size = &b->size;
    if (size == nullptr) return 0;
    if (const auto* count = std::get_if<std::uint32_t>(size)) return const_u32(*count - 1);
    // The size is settled at specialization, so the subtraction has to be an instruction instead
    // of a constant. An id of 0 is what write_overrides leaves for an override computed from
    // others.
    if (const auto* o = std::get_if<Handle<Override>>(size)) {
      if (o->index() >= override_ids_.size() || override_ids_[o->index()] == 0)
        fail("an array is sized by a missing or computed override");
      return op(s, Op::ISub, u32_type(), {override_ids_[o->index()], const_u32(1)});
    }
    if (std::holds_alternative<type::Array>(indexed)) {
      // ArrayLength takes a pointer to the enclosing structure and a member number, not a pointer
      // to the array itself, so both are looked up by the id of the array pointer.
      const auto found = s.runtime_arrays.find(pointer_id);
      if (found == s.runtime_arrays.end()) return 0;
      capability(Cap::Shader);
      const std::uint32_t length =
          op(s, Op::ArrayLength, u32_type(), {found->second.first, found->second.second});
      // An empty array still clamps to element 0 instead of wrapping to the largest index.
      const std::uint32_t at_least_one = ext(s, Std450::UMax, u32_type(), {length, const_u32(1)});
      return op(s, Op::ISub, u32_type(), {at_least_one, const_u32(1)});
    }
    return 0;
  };

  const auto* pointer = std::get_if<type::Pointer>(&base_inner);
  const auto* value_pointer = std::get_if<type::ValuePointer>(&base_inner);
  const bool binding_array = std::holds_alternative<type::BindingArray>(base_inner);
  if (pointer != nullptr || value_pointer != nullptr || binding_array) {
    const TypeInner* pointee = nullptr;
    // A value pointer carries a size and a scalar but no type handle, so its vector type is
    // rebuilt here. It is declared outside the branches because pointee keeps its address until
    // the end of the block.
    TypeInner vector_pointee = type::Scalar{};
    if (pointer != nullptr) {
      pointee = &type_at(pointer->base).inner;
    } else if (value_pointer != nullptr) {
      if (!value_pointer->size) fail("a scalar cannot be indexed");
      vector_pointee = type::Vector{*value_pointer->size, value_pointer->scalar};
      pointee = &vector_pointee;
    } else {
      pointee = &base_inner;
    }
    std::uint32_t index_id = 0;
    const bool runtime = (std::holds_alternative<type::Array>(*pointee) &&
                          std::holds_alternative<ArraySizeDynamic>(std::get<type::Array>(*pointee).size));
    if (fixed != nullptr) {
      index_id = const_u32(*fixed);
      // A fixed index needs a run-time clamp just for a runtime-sized array, whose length is
      // unknown while writing. For other types it is used as given.
      if (checks && runtime) {
        if (const std::uint32_t last = last_index(*pointee, base_id); last != 0)
          index_id = ext(s, Std450::UMin, u32_type(), {index_id, last});
      }
    } else {
      const auto dynamic = std::get<Handle<Expression>>(index);
      const std::uint32_t last = checks ? last_index(*pointee, base_id) : 0;
      // Without a limit the index keeps its own signedness, which an access chain accepts.
      index_id = last != 0 ? clamp_index(s, dynamic, last) : value(s, dynamic);
    }
    if (binding_array) {
      const auto& ba = std::get<type::BindingArray>(base_inner);
      const std::uint32_t element = type_id(ba.base);
      const std::uint32_t chain =
          op(s, Op::AccessChain, pointer_type(Sc::UniformConstant, element), {base_id, index_id});
      const std::uint32_t loaded = op(s, Op::Load, element, {chain});
      // Callers receive the loaded object, so this map is the way back from it to the pointer it
      // was loaded from.
      image_pointers_[loaded] = chain;
      if (fixed == nullptr && options_.non_uniform_indexing) {
        // The index may differ between invocations: the descriptor and everything made from it say so.
        capability(Cap::ShaderNonUniform);
        const auto* image = std::get_if<type::Image>(&type_at(ba.base).inner);
        capability(image != nullptr && std::holds_alternative<ImageClassStorage>(image->image_class)
                       ? Cap::StorageImageArrayNonUniformIndexing
                       : Cap::SampledImageArrayNonUniformIndexing);
        // Below this version the non-uniform capabilities need the extension declared; from it on
        // they belong to core SPIR-V.
        if (!at_least(0x10500)) extensions_.insert("SPV_EXT_descriptor_indexing");
        decorate(chain, Dec::NonUniform);
        decorate(loaded, Dec::NonUniform);
        non_uniform_.insert(loaded);
      }
      return loaded;
    }
    const std::uint32_t result = op(s, Op::AccessChain, type_of(s, handle), {base_id, index_id});
    // A structure's last member may be a runtime-sized array whose length is asked for later.
    if (const auto* st = std::get_if<type::Struct>(pointee);
        st != nullptr && fixed != nullptr && *fixed < st->members.size()) {
      // The entry holds what ArrayLength needs when this result is indexed in turn. If member 2 of
      // structure pointer 40 gives chain 57, runtime_arrays[57] becomes {40, 2}.
      if (const auto* a = std::get_if<type::Array>(&type_at(st->members[*fixed].ty).inner);
          a != nullptr && std::holds_alternative<ArraySizeDynamic>(a->size))
        s.runtime_arrays[result] = {base_id, *fixed};
    }
    return result;
  }

  // Values: a fixed index extracts; a computed one picks a vector component, and goes through memory
  // for arrays and matrices.
  const std::uint32_t result_type = type_of(s, handle);
  // CompositeExtract takes the index as a literal number, not as the id of a constant.
  if (fixed != nullptr) return op(s, Op::CompositeExtract, result_type, {base_id, *fixed});
  const auto dynamic = std::get<Handle<Expression>>(index);
  // There is no pointer here, hence the 0; last_index reads that argument just for runtime-sized
  // arrays.
  const std::uint32_t last = checks ? last_index(base_inner, 0) : 0;
  const std::uint32_t index_id = last != 0 ? clamp_index(s, dynamic, last) : value(s, dynamic);
  if (std::holds_alternative<type::Vector>(base_inner))
    return op(s, Op::VectorExtractDynamic, result_type, {base_id, index_id});
  if (!std::holds_alternative<type::Array>(base_inner) && !std::holds_alternative<type::Matrix>(base_inner))
    fail("only arrays, matrices and vectors take a computed index");
  // CompositeExtract accepts no computed index and an access chain needs a pointer, so the whole
  // value is stored in a variable and the one element loaded back.
  const std::uint32_t variable = spill(s, type_of(s, base), base_id);
  const std::uint32_t chain =
      op(s, Op::AccessChain, pointer_type(Sc::Function, result_type), {variable, index_id});
  return op(s, Op::Load, result_type, {chain});
}

}  // namespace platform::shader::spirv::detail
