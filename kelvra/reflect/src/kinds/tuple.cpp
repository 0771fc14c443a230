/*
 * Implements a tuple whose fields are boxed values of types known only at run time, together with
 * routines that convert, apply, compare and print anything of the tuple kind. Fields are matched
 * by position. Calls arrive through constant tables whose entries cast a void pointer back to
 * DynamicTuple; several of them then wrap the object in a TupleRef or TupleMut and call the shared
 * routines, which in turn read the fields back through that wrapper.
 */
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/base/panic.hpp>

namespace kelvra_reflect {

namespace {

struct DynamicTupleOps : sequence_detail::DynamicBase<DynamicTuple, DynamicTupleOps> {
  static const PartialReflectTable& PARTIAL;

  static TupleMut tuple_mut(void* p) { return self(p).as_tuple_mut(); }
  static TupleRef tuple(const void* p) { return self(p).as_tuple(); }

  static void apply(void* p, PartialReflectRef source) { tuple_apply(tuple_mut(p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return tuple_try_apply(tuple_mut(p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Tuple; }
  static ReflectView view(const void* p) {
    // Slot 2 must be the one that as_tuple reads through ReflectKind::Tuple. The view holds only
    // the table and the pointer, so it is valid no longer than the tuple.
    return ReflectView(ReflectView::VariantType(std::in_place_index<2>,
                                                KindRef<TupleTable>{&tuple_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<2>,
                                                      KindMut<TupleTable>{&tuple_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<2>, KindBox<TupleTable>{&tuple_detail::DYNAMIC_KIND, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(tuple_to_dynamic_tuple(tuple(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) { return defaults::reflect_hash(p); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return tuple_partial_eq(tuple(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    FmtResult r = f.write_str("DynamicTuple(");
    if (r) r = tuple_debug(tuple(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> field(const void* p, usize index) { return self(p).field(index); }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) { return self(p).field_mut(index); }
  static usize field_len(const void* p) { return self(p).field_len(); }
  static std::vector<PartialReflectBox> drain(void* p) {
    // This entry takes ownership of p, which must have come from new, as in partial_reflect_box.
    // The fields are moved into the result before the unique_ptr deletes the emptied tuple on
    // return.
    std::unique_ptr<DynamicTuple> owned(static_cast<DynamicTuple*>(p));
    return std::move(*owned).drain();
  }
  static DynamicTuple to_dynamic_tuple(const void* p) { return tuple_to_dynamic_tuple(tuple(p)); }
  static const TupleInfo* represented_tuple_info(const void* p) {
    return tuple_represented_info(as_partial(p));
  }
};

}  // namespace

namespace tuple_detail {

constexpr PartialReflectTable DYNAMIC_PARTIAL = make_dynamic_partial_table<DynamicTupleOps>();
constexpr TupleTable DYNAMIC_KIND{
    .partial = &DYNAMIC_PARTIAL,
    .field = &DynamicTupleOps::field,
    .field_mut = &DynamicTupleOps::field_mut,
    .field_len = &DynamicTupleOps::field_len,
    .drain = &DynamicTupleOps::drain,
    .to_dynamic_tuple = &DynamicTupleOps::to_dynamic_tuple,
    .get_represented_tuple_info = &DynamicTupleOps::represented_tuple_info,
};

}  // namespace tuple_detail

const PartialReflectTable& DynamicTupleOps::PARTIAL = tuple_detail::DYNAMIC_PARTIAL;

// ---- Shared behaviour ----

std::vector<PartialReflectBox> drain(KindBox<TupleTable> tuple) {
  // release gives up the box's ownership without destroying the object, so a table's drain entry
  // must free it. Passing the pointer without release would leave two owners.
  return tuple.table->drain(tuple.value.release());
}

std::optional<TupleRef> as_tuple(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* tuple = view.get<ReflectKind::Tuple>()) return TupleRef(*tuple);
  return std::nullopt;
}

std::optional<TupleMut> as_tuple_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* tuple = view.get<ReflectKind::Tuple>()) return TupleMut(*tuple);
  return std::nullopt;
}

DynamicTuple tuple_to_dynamic_tuple(TupleRef tuple) {
  DynamicTuple out;
  TupleFieldIter fields = tuple.iter_fields();
  // The hint only saves reallocations; the loop still copies the right number of fields if it is
  // too low.
  out.fields_.reserve(fields.size_hint().first);
  while (std::optional<PartialReflectRef> field = fields.next()) out.fields_.push_back(field->to_dynamic());
  // Unchecked: whatever the value says it represents.
  out.represented_type_ = tuple.as_partial().get_represented_type_info();
  return out;
}

const TupleInfo* tuple_represented_info(PartialReflectRef value) {
  // Null covers both cases: the value represents no type, or as_tuple finds no tuple info in the
  // type it names.
  const TypeInfo* info = value.get_represented_type_info();
  return info != nullptr ? info->as_tuple() : nullptr;
}

// Applies field by field up to the shorter length. A source of three fields on a tuple of two sets
// indexes 0 and 1 and stops at 2; a source of one field leaves index 1 untouched. There is no
// rollback: if a field fails, the earlier ones keep their new values.
ApplyResult tuple_try_apply(TupleMut tuple, PartialReflectRef source) {
  std::optional<TupleRef> from = as_tuple(source);
  if (!from) {
    return platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Tuple));
  }
  TupleFieldIter fields = from->iter_fields();
  const usize len = tuple.field_len();
  while (std::optional<PartialReflectRef> field = fields.next()) {
    // index() counts the fields already handed out, so after the first call to next it is 1 and
    // the field is number 0.
    const usize index = fields.index() - 1;
    if (index >= len) break;
    if (std::optional<PartialReflectMut> target = tuple.field_mut(index)) {
      ApplyResult r = target->try_apply(*field);
      if (!r) return r;
    }
  }
  return {};
}

void tuple_apply(TupleMut tuple, PartialReflectRef source) {
  ApplyResult r = tuple_try_apply(tuple, source);
  // The message may come from a field deep inside the tuple, as errors from nested try_apply calls
  // are passed up unchanged.
  if (!r) platform::base::panic(r.error().message());
}

// Tuples of different lengths are unequal, with no field compared. Otherwise the walk ends at the
// first field that is not plainly equal, and its result, false or undecided, becomes the answer
// for the whole tuple.
std::optional<bool> tuple_partial_eq(TupleRef tuple, PartialReflectRef other) {
  std::optional<TupleRef> that = as_tuple(other);
  if (!that) return false;
  if (that->field_len() != tuple.field_len()) return false;
  TupleFieldIter fields = that->iter_fields();
  while (std::optional<PartialReflectRef> field = fields.next()) {
    std::optional<PartialReflectRef> mine = tuple.field(fields.index() - 1);
    if (!mine) return false;
    std::optional<bool> same = mine->reflect_partial_eq(*field);
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

FmtResult tuple_debug(TupleRef tuple, Formatter& f) {
  DebugTuple out = f.debug_tuple("");
  TupleFieldIter fields = tuple.iter_fields();
  while (std::optional<PartialReflectRef> field = fields.next()) {
    // The lambda borrows the loop's field, so it has to run before the next step replaces that
    // value.
    out.field_with([&](Formatter& inner) { return field->debug(inner); });
  }
  return out.finish();
}

// ---- DynamicTuple ----

void DynamicTuple::set_represented_type(const TypeInfo* info) {
  // Null passes the check and clears the represented type.
  if (info != nullptr && info->kind() != ReflectKind::Tuple) {
    platform::base::panic("expected TypeInfo::Tuple but received: " + debug_string(*info));
  }
  represented_type_ = info;
}

void DynamicTuple::insert_boxed(PartialReflectBox value) {
  // An added field may no longer fit the type the tuple claimed to represent, so the claim is
  // dropped. Call set_represented_type after the last insertion, or it is lost.
  represented_type_ = nullptr;
  fields_.push_back(std::move(value));
}

// The iterator reads through a reference to this tuple, so the tuple must stay alive and in place
// while it is used.
TupleFieldIter DynamicTuple::iter_fields() const { return TupleFieldIter(as_tuple()); }
TupleRef DynamicTuple::as_tuple() const { return TupleRef(&tuple_detail::DYNAMIC_KIND, this); }
TupleMut DynamicTuple::as_tuple_mut() { return TupleMut(&tuple_detail::DYNAMIC_KIND, this); }

PartialReflectRef as_partial_reflect(const DynamicTuple& value) {
  return PartialReflectRef(&tuple_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectMut as_partial_reflect_mut(DynamicTuple& value) {
  return PartialReflectMut(&tuple_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectBox partial_reflect_box(DynamicTuple value) {
  // The box needs an object of its own on the heap, so the argument is moved there and the box
  // becomes its owner.
  return PartialReflectBox(&tuple_detail::DYNAMIC_PARTIAL, new DynamicTuple(std::move(value)));
}

}  // namespace kelvra_reflect
