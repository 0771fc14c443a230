/*
 * Implements a set whose element types are known only at run time, plus the conversion, apply,
 * equality and print routines for anything that presents itself as a set. Callers reach a
 * DynamicSet through constant tables of function pointers, whose entries turn a void pointer back
 * into the object and call its members. Those members share buckets_, which holds vectors of boxed
 * values, and len_, which counts them, so a change in the number of values must reach both.
 * Lookup, insertion and removal all go through find, which hashes to one bucket and then compares.
 */
#include <kelvra_reflect/kinds/set.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

namespace {

struct DynamicSetOps : sequence_detail::DynamicBase<DynamicSet, DynamicSetOps> {
  // Bound further down, because the table takes its entries from this struct. It refers to a
  // constexpr object, so the binding is in place before run-time initializers start.
  static const PartialReflectTable& PARTIAL;

  static SetRef set(const void* p) { return self(p).as_set(); }
  static SetMut set_mut(void* p) { return self(p).as_set_mut(); }

  static void apply(void* p, PartialReflectRef source) { set_apply(set_mut(p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return set_try_apply(set_mut(p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Set; }
  static ReflectView view(const void* p) {
    // The index picks the set alternative of the view; as_set gets it back through
    // ReflectKind::Set, so the two must name the same slot.
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<6>, KindRef<SetTable>{&set_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<6>, KindMut<SetTable>{&set_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<6>, KindBox<SetTable>{&set_detail::DYNAMIC_KIND, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(set_to_dynamic_set(set(p)));
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return set_partial_eq(set(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    FmtResult r = f.write_str("DynamicSet(");
    if (r) r = set_debug(set(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef value) {
    return self(p).get(value);
  }
  static usize len(const void* p) { return self(p).len(); }
  static bool is_empty(const void* p) { return self(p).is_empty(); }
  static SetIter iter(const void* p) { return self(p).iter(); }
  // Empties the set but leaves the object with its owner, unlike the drain entry of DynamicTuple,
  // which also frees the object.
  static std::vector<PartialReflectBox> drain(void* p) { return self(p).drain(); }
  static void retain(void* p, const SetRetain& keep) { self(p).retain(keep); }
  static DynamicSet to_dynamic_set(const void* p) { return set_to_dynamic_set(set(p)); }
  static bool insert_boxed(void* p, PartialReflectBox value) {
    return self(p).insert_boxed(std::move(value));
  }
  static bool remove(void* p, PartialReflectRef value) { return self(p).remove(value); }
  static bool contains(const void* p, PartialReflectRef value) { return self(p).contains(value); }
};

// Value equality of the dynamic set: an undecidable comparison stops the
// program.
bool same_value(PartialReflectRef probe, PartialReflectRef stored) {
  std::optional<bool> same = probe.reflect_partial_eq(stored);
  // No answer is kept apart from false: taking it for a mismatch would let insert_boxed store a
  // value beside one it could not be compared with.
  if (!same) {
    platform::base::panic(
        "Underlying type does not reflect `PartialEq` and hence doesn't support equality checks");
  }
  return *same;
}

// Must stay above zero, or insert_boxed would index an empty array after the first grow. Doubling
// gives 8, 16, 32 buckets.
constexpr usize FIRST_SET_BUCKETS = 8;

}  // namespace

namespace set_detail {

constexpr PartialReflectTable DYNAMIC_PARTIAL = make_dynamic_partial_table<DynamicSetOps>();
constexpr SetTable DYNAMIC_KIND{
    .partial = &DYNAMIC_PARTIAL,
    .get = &DynamicSetOps::get,
    .len = &DynamicSetOps::len,
    .is_empty = &DynamicSetOps::is_empty,
    .iter = &DynamicSetOps::iter,
    .drain = &DynamicSetOps::drain,
    .retain = &DynamicSetOps::retain,
    .to_dynamic_set = &DynamicSetOps::to_dynamic_set,
    .insert_boxed = &DynamicSetOps::insert_boxed,
    .remove = &DynamicSetOps::remove,
    .contains = &DynamicSetOps::contains,
};

}  // namespace set_detail

const PartialReflectTable& DynamicSetOps::PARTIAL = set_detail::DYNAMIC_PARTIAL;

// ---- Shared behaviour ----

std::optional<SetRef> as_set(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* set = view.get<ReflectKind::Set>()) return SetRef(*set);
  return std::nullopt;
}

std::optional<SetMut> as_set_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* set = view.get<ReflectKind::Set>()) return SetMut(*set);
  return std::nullopt;
}

DynamicSet set_to_dynamic_set(SetRef set) {
  DynamicSet out;
  // Uses the checked setter, so a source that claims to represent a type of another kind stops the
  // program before any value is converted.
  out.set_represented_type(set.as_partial().get_represented_type_info());
  SetIter values = set.iter();
  while (std::optional<PartialReflectRef> value = values.next()) (void)out.insert_boxed(value->to_dynamic());
  return out;
}

// Works in two passes: add what is missing, then drop what the source lacks. With {1, 2} and a
// source of {2, 3}, the first pass adds 3 and the second removes 1, leaving {2, 3}. A value
// already present stays as it is and is not replaced by the source's equal one. A source of
// another kind is refused before anything changes.
ApplyResult set_try_apply(SetMut set, PartialReflectRef source, bool retry_dynamic) {
  std::optional<SetRef> from = as_set(source);
  if (!from) {
    return platform::base::Unexpected(ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Set));
  }
  SetIter values = from->iter();
  while (std::optional<PartialReflectRef> value = values.next()) {
    if (!set.as_ref().get(*value)) (void)set.insert_boxed(value->to_dynamic());
  }
  // A source such as a set's own dynamic form holds dynamic values, which a fixed table's lookups
  // do not match with a concrete one: such a value is asked for again in its dynamic form, so the
  // values just inserted stay.
  set.retain([&](PartialReflectRef value) {
    return from->get(value).has_value() ||
           (retry_dynamic && from->get(value.to_dynamic().as_ref()).has_value());
  });
  return {};
}

void set_apply(SetMut set, PartialReflectRef source) {
  ApplyResult r = set_try_apply(set, source);
  if (!r) platform::base::panic(r.error().message());
}

// Order plays no part. Since a set holds no duplicates, equal sizes and finding each value of one
// in the other are enough: {1, 2} against {2, 3} passes the size check and fails when 1 is not
// found.
std::optional<bool> set_partial_eq(SetRef set, PartialReflectRef other) {
  std::optional<SetRef> that = as_set(other);
  if (!that) return false;
  if (that->len() != set.len()) return false;
  SetIter values = set.iter();
  while (std::optional<PartialReflectRef> value = values.next()) {
    std::optional<PartialReflectRef> theirs = that->get(*value);
    if (!theirs) return false;
    std::optional<bool> same = value->reflect_partial_eq(*theirs);
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

FmtResult set_debug(SetRef set, Formatter& f) {
  DebugList out = f.debug_set();
  SetIter values = set.iter();
  while (std::optional<PartialReflectRef> value = values.next()) {
    out.entry_with([&](Formatter& inner) { return value->debug(inner); });
  }
  return out.finish();
}

// ---- DynamicSet ----

void DynamicSet::set_represented_type(const TypeInfo* info) {
  if (info != nullptr && info->kind() != ReflectKind::Set) {
    platform::base::panic("expected TypeInfo::Set but received: " + debug_string(*info));
  }
  represented_type_ = info;
}

// The bucket is the remainder of the hash: 29 lands in bucket 5 of 8, but in bucket 13 of 16. The
// 0 given for an empty table only avoids a division by zero and is not a usable index.
usize DynamicSet::bucket_of(PartialReflectRef value) const {
  const u64 hash = map_detail::internal_hash(value);
  return buckets_.empty() ? 0 : static_cast<usize>(hash % buckets_.size());
}

// Full hashes are not stored, so values with different hashes that share a bucket are compared
// too, and an undecided comparison stops the program. The returned position holds only until the
// buckets next change, as growth moves values and erasing shifts the later ones.
std::optional<std::pair<usize, usize>> DynamicSet::find(PartialReflectRef value) const {
  const usize at = bucket_of(value);
  if (buckets_.empty()) return std::nullopt;
  const Bucket& bucket = buckets_[at];
  for (usize i = 0; i < bucket.size(); ++i) {
    if (same_value(value, bucket[i].as_ref())) return std::pair{at, i};
  }
  return std::nullopt;
}

// A value's bucket depends on the bucket count, so each one is placed afresh. The new array must
// be in buckets_ before the loop, because bucket_of reads its size.
void DynamicSet::grow() {
  std::vector<Bucket> old = std::move(buckets_);
  buckets_ = std::vector<Bucket>(old.empty() ? FIRST_SET_BUCKETS : old.size() * 2);
  for (Bucket& bucket : old) {
    for (PartialReflectBox& value : bucket) {
      const usize at = bucket_of(value.as_ref());
      buckets_[at].push_back(std::move(value));
    }
  }
}

bool DynamicSet::insert_boxed(PartialReflectBox value) {
  // A value that does not equal itself could be stored but not found again by get or remove. Both
  // false, as a NaN gives in ordinary float comparison, and no answer are refused.
  const std::optional<bool> self_equal = value.as_ref().reflect_partial_eq(value.as_ref());
  if (self_equal != std::optional<bool>(true)) {
    platform::base::panic(
        "Values inserted in `Set` like types are expected to reflect "
        "`PartialEq` (compared with itself it gave " +
        debug_string(self_equal) + ", not Some(true))");
  }
  if (std::optional<std::pair<usize, usize>> stored = find(value.as_ref())) {
    // The incoming value takes the place of the equal one and the length stays the same. This
    // comes before the growth check, so a duplicate does not enlarge the table.
    buckets_[stored->first][stored->second] = std::move(value);
    return false;
  }
  // Keeps the average at one value per bucket or less: the first insertion sees 0 + 1 > 0 and
  // makes 8 buckets, the ninth sees 8 + 1 > 8 and makes 16. The bucket must be computed after this
  // step.
  if (len_ + 1 > buckets_.size()) grow();
  const usize at = bucket_of(value.as_ref());
  buckets_[at].push_back(std::move(value));
  ++len_;
  return true;
}

std::optional<PartialReflectRef> DynamicSet::get(PartialReflectRef value) const {
  std::optional<std::pair<usize, usize>> stored = find(value);
  if (!stored) return std::nullopt;
  return buckets_[stored->first][stored->second].as_ref();
}

bool DynamicSet::remove(PartialReflectRef value) {
  std::optional<std::pair<usize, usize>> stored = find(value);
  if (!stored) return false;
  Bucket& bucket = buckets_[stored->first];
  bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(stored->second));
  --len_;
  return true;
}

SetIter DynamicSet::iter() const {
  // The closure keeps a bare pointer to the set and its own position, so the set must outlive the
  // iterator, stay at its address and not be changed during the walk.
  return SetIter(
      [set = this, bucket = usize{0}, index = usize{0}]() mutable -> std::optional<PartialReflectRef> {
        while (bucket < set->buckets_.size()) {
          const Bucket& values = set->buckets_[bucket];
          if (index < values.size()) return values[index++].as_ref();
          ++bucket;
          index = 0;
        }
        return std::nullopt;
      });
}

// Values come out in bucket order, not insertion order. The emptied buckets are kept, so refilling
// the set to the same size needs no growth.
std::vector<PartialReflectBox> DynamicSet::drain() {
  std::vector<PartialReflectBox> out;
  out.reserve(len_);
  for (Bucket& bucket : buckets_) {
    for (PartialReflectBox& value : bucket) out.push_back(std::move(value));
    bucket.clear();
  }
  len_ = 0;
  return out;
}

void DynamicSet::retain(const SetRetain& keep) {
  for (Bucket& bucket : buckets_) {
    for (auto value = bucket.begin(); value != bucket.end();) {
      if (keep(value->as_ref())) {
        ++value;
      } else {
        // erase returns the position of the next value, so the loop must not advance as well, or
        // it would skip one.
        value = bucket.erase(value);
        --len_;
      }
    }
  }
}

SetRef DynamicSet::as_set() const { return SetRef(&set_detail::DYNAMIC_KIND, this); }
SetMut DynamicSet::as_set_mut() { return SetMut(&set_detail::DYNAMIC_KIND, this); }

PartialReflectRef as_partial_reflect(const DynamicSet& value) {
  return PartialReflectRef(&set_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectMut as_partial_reflect_mut(DynamicSet& value) {
  return PartialReflectMut(&set_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectBox partial_reflect_box(DynamicSet value) {
  return PartialReflectBox(&set_detail::DYNAMIC_PARTIAL, new DynamicSet(std::move(value)));
}

}  // namespace kelvra_reflect
