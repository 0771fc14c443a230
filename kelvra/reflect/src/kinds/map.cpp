/*
 * Gives maps their reflected behaviour: DynamicMap, a bucketed hash table of owned reflected keys
 * and values, and free functions that copy, patch, compare and print a map seen through MapRef or
 * MapMut. Two constant tables lead from untyped pointers through DynamicMapOps to the members or
 * the shared functions. Lookup, insertion and removal rest on find and bucket_of, so a key's
 * reflected hash and equality must not change while it is stored. Patching makes a map follow its
 * source: shared keys are patched, new ones inserted and the others removed.
 */
#include <kelvra_reflect/kinds/map.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <unordered_set>

namespace kelvra_reflect {

namespace {

struct DynamicMapOps : sequence_detail::DynamicBase<DynamicMap, DynamicMapOps> {
  // Bound after the table has been built, since building it needs this struct to be complete.
  static const PartialReflectTable& PARTIAL;

  static MapRef map(const void* p) { return self(p).as_map(); }
  static MapMut map_mut(void* p) { return self(p).as_map_mut(); }

  static ApplyResult try_apply(void* p, PartialReflectRef source);
  // Panics where try_apply returns an error; entries changed before the failure keep their
  // changes.
  static void apply(void* p, PartialReflectRef source) {
    ApplyResult r = try_apply(p, source);
    if (!r) platform::base::panic(r.error().message());
  }
  static ReflectKind kind(const void*) { return ReflectKind::Map; }
  // Alternative 5 is the map slot, matching Map's place among the kinds counted from 0.
  static ReflectView view(const void* p) {
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<5>, KindRef<MapTable>{&map_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<5>, KindMut<MapTable>{&map_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<5>, KindBox<MapTable>{&map_detail::DYNAMIC_KIND, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(map_to_dynamic_map(map(p)));
  }
  // No hash is offered, so a DynamicMap used as a key is filed among the unhashed keys and found
  // by equality alone.
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return map_partial_eq(map(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    FmtResult r = f.write_str("DynamicMap(");
    if (r) r = map_debug(map(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef key) {
    return self(p).get(key);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, PartialReflectRef key) {
    return self(p).get_mut(key);
  }
  static usize len(const void* p) { return self(p).len(); }
  static bool is_empty(const void* p) { return self(p).is_empty(); }
  static MapIter iter(const void* p) { return self(p).iter(); }
  static std::vector<MapEntryBox> drain(void* p) { return self(p).drain(); }
  static void retain(void* p, const MapRetain& keep) { self(p).retain(keep); }
  static DynamicMap to_dynamic_map(const void* p) { return map_to_dynamic_map(map(p)); }
  static std::optional<PartialReflectBox> insert_boxed(void* p, PartialReflectBox key,
                                                       PartialReflectBox value) {
    return self(p).insert_boxed(std::move(key), std::move(value));
  }
  static std::optional<PartialReflectBox> remove(void* p, PartialReflectRef key) {
    return self(p).remove(key);
  }
  static const MapInfo* represented_map_info(const void* p) { return map_represented_info(as_partial(p)); }
};

// Key equality of the dynamic map: an undecidable comparison stops the program.
bool same_key(PartialReflectRef probe, PartialReflectRef stored) {
  // Reading nullopt as "different" would let equal keys be stored side by side, so it is not
  // folded into false.
  std::optional<bool> same = probe.reflect_partial_eq(stored);
  if (!same) {
    platform::base::panic(
        "underlying type does not reflect `PartialEq` and hence doesn't support equality checks");
  }
  return *same;
}

// Counts the hashed buckets of the first allocation; grow adds one more for unhashed keys, 9 in
// all.
constexpr usize FIRST_MAP_BUCKETS = 8;

// Whether the entry holding `value` is one that the walk matched or inserted, known by the value's
// address, which stays where it is: the dynamic map owns each value through its own box.
bool matched_entry(const std::unordered_set<const void*>& matched, PartialReflectMut value) {
  return matched.contains(value.data());
}

}  // namespace

// The map patch over a dynamic map. Its keys are the dynamic copies of the source's keys, which the
// source's own lookup may not find again (a fixed table finds only concrete keys; a concrete key
// without a reflected hash is looked for among the unhashed ones): every entry that the walk applied
// or inserted is therefore kept by its value, and only the others are asked of the source.
ApplyResult DynamicMapOps::try_apply(void* p, PartialReflectRef source) {
  // A source that is not a map is refused before the target is touched.
  std::optional<MapRef> from = as_map(source);
  if (!from) {
    return platform::base::Unexpected(ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Map));
  }
  DynamicMap& map = self(p);
  std::unordered_set<const void*> matched;
  MapIter entries = from->iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    if (std::optional<PartialReflectMut> target = map.get_mut(entry->key)) {
      // A failure leaves before retain runs: earlier patches and insertions remain, and nothing
      // has been removed yet.
      ApplyResult r = target->try_apply(entry->value);
      if (!r) return r;
      matched.insert(target->data());
    } else {
      // The address has to be noted before the box is moved away. The move hands over the pointer
      // and not the value, so the same address identifies the entry in retain.
      PartialReflectBox value = entry->value.to_dynamic();
      matched.insert(value.data());
      (void)map.insert_boxed(entry->key.to_dynamic(), std::move(value));
    }
  }
  // With target {a, b} and source {b, c}, b is patched and c inserted, and both are recorded; a is
  // neither recorded nor known to the source, so it is dropped.
  map.retain([&](PartialReflectRef key, PartialReflectMut value) {
    return matched_entry(matched, value) || from->get(key).has_value();
  });
  return {};
}

namespace map_detail {

constexpr PartialReflectTable DYNAMIC_PARTIAL = make_dynamic_partial_table<DynamicMapOps>();
constexpr MapTable DYNAMIC_KIND{
    .partial = &DYNAMIC_PARTIAL,
    .get = &DynamicMapOps::get,
    .get_mut = &DynamicMapOps::get_mut,
    .len = &DynamicMapOps::len,
    .is_empty = &DynamicMapOps::is_empty,
    .iter = &DynamicMapOps::iter,
    .drain = &DynamicMapOps::drain,
    .retain = &DynamicMapOps::retain,
    .to_dynamic_map = &DynamicMapOps::to_dynamic_map,
    .insert_boxed = &DynamicMapOps::insert_boxed,
    .remove = &DynamicMapOps::remove,
    .get_represented_map_info = &DynamicMapOps::represented_map_info,
};

// For callers that cannot do without a hash: a key lacking one panics, with a message that tells a
// concrete type, a dynamic type representing another and a plain dynamic type apart.
u64 internal_hash(PartialReflectRef key) {
  if (std::optional<u64> hash = key.reflect_hash()) return *hash;
  const std::string path(key.type_path());
  if (!key.is_dynamic())
    platform::base::panic("the given key of type `" + path + "` does not support hashing");
  if (const TypeInfo* represented = key.get_represented_type_info()) {
    platform::base::panic("the dynamic type `" + path + "` (representing `" +
                          std::string(represented->type_path()) + "`) does not support hashing");
  }
  // This path has no return statement, so the function relies on panic not coming back.
  platform::base::panic("the dynamic type `" + path + "` does not support hashing");
}

}  // namespace map_detail

const PartialReflectTable& DynamicMapOps::PARTIAL = map_detail::DYNAMIC_PARTIAL;

// ---- Shared behaviour ----

std::optional<MapRef> as_map(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* map = view.get<ReflectKind::Map>()) return MapRef(*map);
  return std::nullopt;
}

std::optional<MapMut> as_map_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* map = view.get<ReflectKind::Map>()) return MapMut(*map);
  return std::nullopt;
}

DynamicMap map_to_dynamic_map(MapRef map) {
  DynamicMap out;
  // Uses the checking setter, so a source whose info is not a map's panics here, before any entry
  // is copied.
  out.set_represented_type(map.as_partial().get_represented_type_info());
  MapIter entries = map.iter();
  // insert_boxed replaces on equal keys: if the dynamic copies of two source keys compare equal,
  // the later value wins and the copy is shorter than the source.
  while (std::optional<MapEntryRef> entry = entries.next()) {
    (void)out.insert_boxed(entry->key.to_dynamic(), entry->value.to_dynamic());
  }
  return out;
}

const MapInfo* map_represented_info(PartialReflectRef value) {
  const TypeInfo* info = value.get_represented_type_info();
  return info != nullptr ? info->as_map() : nullptr;
}

// Without try_insert, missing entries are added as dynamic copies; with it, the hook gets the
// borrowed key and value and may refuse them with an error. Any error returns before the removal
// step and leaves earlier changes in place.
ApplyResult map_try_apply(MapMut map, PartialReflectRef source, MapTryInsert try_insert) {
  std::optional<MapRef> from = as_map(source);
  if (!from) {
    return platform::base::Unexpected(ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Map));
  }
  MapIter entries = from->iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    if (std::optional<PartialReflectMut> target = map.get_mut(entry->key)) {
      ApplyResult r = target->try_apply(entry->value);
      if (!r) return r;
    } else if (try_insert != nullptr) {
      if (std::optional<ApplyError> refused = try_insert(map.as_partial().data(), entry->key, entry->value)) {
        return platform::base::Unexpected(std::move(*refused));
      }
    } else {
      (void)map.insert_boxed(entry->key.to_dynamic(), entry->value.to_dynamic());
    }
  }
  // A fixed table's lookups match only concrete keys, and a source read from text holds dynamic
  // ones: such a key is asked for again in its dynamic form, so the entries just inserted stay.
  map.retain([&](PartialReflectRef key, PartialReflectMut) {
    // The temporary dynamic key lives until the end of the full expression, which covers the
    // lookup; only a bool is kept from the result.
    return from->get(key).has_value() ||
           (try_insert != nullptr && from->get(key.to_dynamic().as_ref()).has_value());
  });
  return {};
}

namespace map_detail {

void invalid_insert(std::string_view role, std::string_view given_path, std::string_view owner_path,
                    bool fixed_table) {
  // The flag only chooses the wording; both branches panic.
  if (fixed_table) {
    platform::base::panic("Attempted to insert invalid " + std::string(role) + " of type " +
                          std::string(given_path) + ".");
  }
  platform::base::panic("a value of type `" + std::string(given_path) + "` cannot become a " +
                        std::string(role) + " of `" + std::string(owner_path) + "`");
}

void invalid_clone_key(std::string_view given_path) {
  platform::base::panic("Attempted to clone invalid key of type " + std::string(given_path) + ".");
}

// Differs from map_to_dynamic_map in the keys alone: key_copy decides what each key becomes, while
// values still turn into dynamic copies.
DynamicMap concrete_key_dynamic_map(MapRef map, PartialReflectBox (*key_copy)(PartialReflectRef)) {
  DynamicMap out;
  out.set_represented_type(map.as_partial().get_represented_type_info());
  MapIter entries = map.iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    (void)out.insert_boxed(key_copy(entry->key), entry->value.to_dynamic());
  }
  return out;
}

}  // namespace map_detail

// Passes no insertion hook, and turns a failed patch into a panic with the error's message.
void map_apply(MapMut map, PartialReflectRef source) {
  ApplyResult r = map_try_apply(map, source);
  if (!r) platform::base::panic(r.error().message());
}

// Entry order does not matter. Once the lengths agree, finding each key of one map in the other is
// enough, because the keys within a map are distinct.
std::optional<bool> map_partial_eq(MapRef map, PartialReflectRef other) {
  std::optional<MapRef> that = as_map(other);
  if (!that) return false;
  if (that->len() != map.len()) return false;
  MapIter entries = map.iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    std::optional<PartialReflectRef> theirs = that->get(entry->key);
    if (!theirs) return false;
    std::optional<bool> same = entry->value.reflect_partial_eq(*theirs);
    // The first value pair that is not equal ends the walk, and an undecidable one is passed on as
    // nullopt rather than false.
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

FmtResult map_debug(MapRef map, Formatter& f) {
  DebugMap out = f.debug_map();
  MapIter entries = map.iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    out.entry_with([&](Formatter& inner) { return entry->key.debug(inner); },
                   [&](Formatter& inner) { return entry->value.debug(inner); });
  }
  return out.finish();
}

// ---- DynamicMap ----

void DynamicMap::set_represented_type(const TypeInfo* info) {
  // Null clears the represented type; info of another kind panics before the assignment.
  if (info != nullptr && info->kind() != ReflectKind::Map) {
    platform::base::panic("expected TypeInfo::Map but received: " + debug_string(*info));
  }
  represented_type_ = info;
}

// The storage: `buckets_` holds the hashed buckets, then, last, the one bucket of the keys without a
// reflected hash (empty until the first entry). A key with a hash lives in the bucket of its hash; a
// key without one in the last bucket, found again by reflected equality alone, a linear search. A
// probe with a hash is looked for in its own bucket and then among the unhashed keys (a key without
// a hash may equal it, a concrete key and a dynamic copy of it, say); a probe without one among the
// unhashed keys only.

// The bucket that holds `key` or would: the bucket of its hash, or the last one for a key without a
// hash. The buckets must exist.
usize DynamicMap::bucket_of(PartialReflectRef key) const {
  // The last index doubles as the number of hashed buckets. With 9 buckets it is 8: a key with
  // hash 21 goes to 21 % 8 = 5, and a key without a hash to bucket 8.
  const usize unhashed = buckets_.size() - 1;
  const std::optional<u64> hash = key.reflect_hash();
  return hash ? static_cast<usize>(*hash % unhashed) : unhashed;
}

const MapEntryBox* DynamicMap::find(PartialReflectRef key) const {
  // Must come before bucket_of, whose size() - 1 would wrap around on an empty table.
  if (buckets_.empty()) return nullptr;
  const usize at = bucket_of(key);
  for (const MapEntryBox& entry : buckets_[at]) {
    if (same_key(key, entry.key.as_ref())) return &entry;
  }
  // A probe without a hash has just searched the last bucket, so a second pass would repeat the
  // same comparisons.
  if (at == buckets_.size() - 1) return nullptr;
  for (const MapEntryBox& entry : buckets_.back()) {
    if (same_key(key, entry.key.as_ref())) return &entry;
  }
  return nullptr;
}

void DynamicMap::grow() {
  std::vector<Bucket> old = std::move(buckets_);
  // The first call makes 8 hashed buckets, and later calls double that number to 16, 32 and so on,
  // leaving the unhashed bucket out of the count.
  const usize hashed = old.empty() ? FIRST_MAP_BUCKETS : (old.size() - 1) * 2;
  buckets_ = std::vector<Bucket>(hashed + 1);
  if (old.empty()) return;
  // Unhashed entries do not depend on the bucket count, so their bucket moves over whole. Popping
  // the emptied one leaves only hashed buckets for the loop.
  buckets_.back() = std::move(old.back());
  old.pop_back();
  for (Bucket& bucket : old) {
    for (MapEntryBox& entry : bucket) {
      // Computed against the new size, since the same hash can land elsewhere: 29 was in 29 % 8 =
      // 5 and now belongs in 29 % 16 = 13.
      const usize at = bucket_of(entry.key.as_ref());
      buckets_[at].push_back(std::move(entry));
    }
  }
}

// Returns the value that was replaced, or nullopt when the key is new.
std::optional<PartialReflectBox> DynamicMap::insert_boxed(PartialReflectBox key, PartialReflectBox value) {
  // A key that does not equal itself, as NaN does not, could be stored but never found again, so
  // it is refused up front.
  const std::optional<bool> self_equal = key.as_ref().reflect_partial_eq(key.as_ref());
  if (self_equal != std::optional<bool>(true)) {
    platform::base::panic(
        "keys inserted in `Map`-like types are expected to reflect "
        "`PartialEq` (compared with itself it gave " +
        debug_string(self_equal) + ", not Some(true))");
  }
  // On a match only the value changes hands: the stored key stays and the one passed in is
  // discarded. The table does not grow in this case.
  if (const MapEntryBox* stored = find(key.as_ref())) {
    auto& slot = const_cast<MapEntryBox&>(*stored);
    return std::exchange(slot.value, std::move(value));
  }
  const bool hashed = key.as_ref().reflect_hash().has_value();
  // Unhashed entries are left out because more hashed buckets would not shorten the search among
  // them.
  const usize hashed_len = len_ - (buckets_.empty() ? 0 : buckets_.back().size());
  // With 8 hashed buckets the eighth hashed key gives 7 + 1 = 8 and fits; the ninth gives 9 > 8
  // and doubles them. An empty table grows even for an unhashed key, because the last bucket must
  // exist.
  if (buckets_.empty() || (hashed && hashed_len + 1 > buckets_.size() - 1)) grow();
  // Looked up only after grow, which can change both the bucket storage and the key's place in it.
  Bucket& bucket = buckets_[bucket_of(key.as_ref())];
  bucket.push_back(MapEntryBox{std::move(key), std::move(value)});
  ++len_;
  return std::nullopt;
}

std::optional<PartialReflectRef> DynamicMap::get(PartialReflectRef key) const {
  const MapEntryBox* stored = find(key);
  if (stored == nullptr) return std::nullopt;
  return stored->value.as_ref();
}

std::optional<PartialReflectMut> DynamicMap::get_mut(PartialReflectRef key) {
  const MapEntryBox* stored = find(key);
  if (stored == nullptr) return std::nullopt;
  // find is const so that reads and writes can share it; the cast is sound because this member is
  // itself non-const.
  return const_cast<MapEntryBox*>(stored)->value.as_mut();
}

std::optional<PartialReflectBox> DynamicMap::remove(PartialReflectRef key) {
  const MapEntryBox* stored = find(key);
  if (stored == nullptr) return std::nullopt;
  // find gives the entry's address but not its bucket, so the two buckets it can come from are
  // searched for that address. For a probe without a hash both pointers name the same bucket, and
  // the first pass finds the entry.
  for (Bucket* bucket : {&buckets_[bucket_of(key)], &buckets_.back()}) {
    for (auto entry = bucket->begin(); entry != bucket->end(); ++entry) {
      if (&*entry != stored) continue;
      // Taken out before erase destroys the entry together with its key.
      PartialReflectBox value = std::move(entry->value);
      bucket->erase(entry);
      --len_;
      return value;
    }
  }
  return std::nullopt;
}

MapIter DynamicMap::iter() const {
  // The lambda holds the walk's position and a pointer to this map, so the map must outlive the
  // iterator and must not change during the walk: an insertion can rehash entries and a removal
  // shifts them. Hashed buckets come first and unhashed keys last.
  return MapIter([map = this, bucket = usize{0}, index = usize{0}]() mutable -> std::optional<MapEntryRef> {
    while (bucket < map->buckets_.size()) {
      const Bucket& entries = map->buckets_[bucket];
      if (index < entries.size()) {
        const MapEntryBox& entry = entries[index++];
        return MapEntryRef{entry.key.as_ref(), entry.value.as_ref()};
      }
      ++bucket;
      index = 0;
    }
    return std::nullopt;
  });
}

std::vector<MapEntryBox> DynamicMap::drain() {
  std::vector<MapEntryBox> out;
  out.reserve(len_);
  for (Bucket& bucket : buckets_) {
    for (MapEntryBox& entry : bucket) out.push_back(std::move(entry));
    // The emptied buckets are kept, so a later insertion can use them without starting from the
    // first allocation again. Clearing them and resetting len_ belong together, since insert_boxed
    // derives the hashed count from both.
    bucket.clear();
  }
  len_ = 0;
  return out;
}

void DynamicMap::retain(const MapRetain& keep) {
  for (Bucket& bucket : buckets_) {
    for (auto entry = bucket.begin(); entry != bucket.end();) {
      // keep gets the value as mutable and may change it in place.
      if (keep(entry->key.as_ref(), entry->value.as_mut())) {
        ++entry;
      } else {
        // erase returns the entry that follows, so the iterator must not be advanced as well or
        // one entry would go unchecked.
        entry = bucket.erase(entry);
        --len_;
      }
    }
  }
}

// Both views borrow this map by address and become invalid once it is moved or destroyed.
MapRef DynamicMap::as_map() const { return MapRef(&map_detail::DYNAMIC_KIND, this); }
MapMut DynamicMap::as_map_mut() { return MapMut(&map_detail::DYNAMIC_KIND, this); }

PartialReflectRef as_partial_reflect(const DynamicMap& value) {
  return PartialReflectRef(&map_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectMut as_partial_reflect_mut(DynamicMap& value) {
  return PartialReflectMut(&map_detail::DYNAMIC_PARTIAL, &value);
}
// Moves the map into a new heap object, which the box then owns.
PartialReflectBox partial_reflect_box(DynamicMap value) {
  return PartialReflectBox(&map_detail::DYNAMIC_PARTIAL, new DynamicMap(std::move(value)));
}

}  // namespace kelvra_reflect
