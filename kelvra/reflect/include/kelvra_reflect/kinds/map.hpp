#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicMap;
class MapIter;

// One entry of a map, read-only.
struct MapEntryRef {
  PartialReflectRef key;
  PartialReflectRef value;
};

// One owned entry, as drain gives them.
struct MapEntryBox {
  PartialReflectBox key;
  PartialReflectBox value;
};

// Called with each entry; false removes and destroys it.
using MapRetain = std::function<bool(PartialReflectRef, PartialReflectMut)>;

// The Map operations of one type, after its PartialReflect table.
struct MapTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*get)(const void*, PartialReflectRef);  // 1
  std::optional<PartialReflectMut> (*get_mut)(void*, PartialReflectRef);    // 2
  usize (*len)(const void*);                                                // 3
  bool (*is_empty)(const void*);                                            // 4
  MapIter (*iter)(const void*);                                             // 5
  std::vector<MapEntryBox> (*drain)(void*);                                 // 6: the map stays, empty
  void (*retain)(void*, const MapRetain&);                                  // 7
  DynamicMap (*to_dynamic_map)(const void*);                                // 8
  std::optional<PartialReflectBox> (*insert_boxed)(void*, PartialReflectBox, PartialReflectBox);  // 9
  std::optional<PartialReflectBox> (*remove)(void*, PartialReflectRef);                           // 10
  const MapInfo* (*get_represented_map_info)(const void*);                                        // 11
};

// The entries of a map in storage order; owns its position.
class MapIter {
 public:
  using Next = std::function<std::optional<MapEntryRef>()>;
  explicit MapIter(Next next) : next_(std::move(next)) {}

  std::optional<MapEntryRef> next() { return next_(); }

 private:
  Next next_;
};

// Any map, read-only.
class MapRef {
 public:
  MapRef(const MapTable* table, const void* value) : table_(table), value_(value) {}
  MapRef(KindRef<MapTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const MapTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef key) const {
    return table_->get(value_, key);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] bool is_empty() const { return table_->is_empty(value_); }
  [[nodiscard]] MapIter iter() const { return table_->iter(value_); }
  [[nodiscard]] DynamicMap to_dynamic_map() const;
  [[nodiscard]] const MapInfo* get_represented_map_info() const {
    return table_->get_represented_map_info(value_);
  }

 private:
  const MapTable* table_;
  const void* value_;
};

// Any map, mutable.
class MapMut {
 public:
  MapMut(const MapTable* table, void* value) : table_(table), value_(value) {}
  MapMut(KindMut<MapTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] MapRef as_ref() const { return MapRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(PartialReflectRef key) const {
    return table_->get_mut(value_, key);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] std::vector<MapEntryBox> drain() const { return table_->drain(value_); }
  void retain(const MapRetain& keep) const { table_->retain(value_, keep); }
  std::optional<PartialReflectBox> insert_boxed(PartialReflectBox key, PartialReflectBox value) const {
    return table_->insert_boxed(value_, std::move(key), std::move(value));
  }
  std::optional<PartialReflectBox> remove(PartialReflectRef key) const { return table_->remove(value_, key); }

 private:
  const MapTable* table_;
  void* value_;
};

// The Map view of a value, if it gives one.
std::optional<MapRef> as_map(PartialReflectRef value);
std::optional<MapMut> as_map_mut(PartialReflectMut value);

// Shared behaviour of maps: a DynamicMap of the to_dynamic copies of the
// entries, representing the value's represented type (a non-map type stops
// the program).
DynamicMap map_to_dynamic_map(MapRef map);
// The MapInfo of the represented type when it is a map.
const MapInfo* map_represented_info(PartialReflectRef value);
// Patches any map from a Map source: values under keys the target has are
// applied in place, missing entries inserted as to_dynamic copies, and then
// entries whose keys the source lacks removed. The first value error is
// passed on unchanged, and nothing is removed then.
ApplyResult map_try_apply(MapMut map, PartialReflectRef source);
// map_try_apply; an error stops the program with its display message.
void map_apply(MapMut map, PartialReflectRef source);
// False unless the other value is a map with as many entries, each of whose
// keys it finds; then the first value comparison that is not true, else true.
std::optional<bool> map_partial_eq(MapRef map, PartialReflectRef other);
// Map style: {k: v, k: v}.
FmtResult map_debug(MapRef map, Formatter& f);

// A map that only has the shape: owned keys and values, hashed and compared
// through the keys' own reflected hash and equality, and perhaps the TypeInfo
// of the map type it stands for. A key without them stops the program.
class DynamicMap {
 public:
  DynamicMap() = default;
  DynamicMap(DynamicMap&&) noexcept = default;
  DynamicMap& operator=(DynamicMap&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; a map info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  // The value that was under an equal key, which keeps its key object.
  std::optional<PartialReflectBox> insert_boxed(PartialReflectBox key, PartialReflectBox value);
  template <Reflected K, Reflected V>
  std::optional<PartialReflectBox> insert(K key, V value) {
    return insert_boxed(partial_reflect_box(std::move(key)), partial_reflect_box(std::move(value)));
  }

  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef key) const;
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(PartialReflectRef key);
  std::optional<PartialReflectBox> remove(PartialReflectRef key);
  [[nodiscard]] usize len() const { return len_; }
  [[nodiscard]] bool is_empty() const { return len_ == 0; }
  [[nodiscard]] MapIter iter() const;
  // The entries in storage order; the map stays, empty.
  std::vector<MapEntryBox> drain();
  void retain(const MapRetain& keep);

  [[nodiscard]] MapRef as_map() const;
  [[nodiscard]] MapMut as_map_mut();

 private:
  using Bucket = std::vector<MapEntryBox>;

  [[nodiscard]] usize bucket_of(PartialReflectRef key) const;
  // The stored entry with a key equal to `key`.
  [[nodiscard]] const MapEntryBox* find(PartialReflectRef key) const;
  void grow();

  const TypeInfo* represented_type_ = nullptr;
  std::vector<Bucket> buckets_;
  usize len_ = 0;
};

inline constexpr NamedPath DYNAMIC_MAP_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicMap");

template <>
struct TypePath<DynamicMap> : NamedTypePath<DYNAMIC_MAP_PATH> {};

namespace map_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const MapTable DYNAMIC_KIND;

// The reflected hash of a key of a dynamic map or set; a key without one
// stops the program with a message naming its type.
u64 internal_hash(PartialReflectRef key);
}  // namespace map_detail

PartialReflectRef as_partial_reflect(const DynamicMap& value);
PartialReflectMut as_partial_reflect_mut(DynamicMap& value);
PartialReflectBox partial_reflect_box(DynamicMap value);

inline DynamicMap MapRef::to_dynamic_map() const { return table_->to_dynamic_map(value_); }

// ---- std::unordered_map<K, V>, the hash map ----

// The hash map's path: "std::HashMap<K, V>" (short "HashMap<K, V>", ident
// "HashMap").
inline constexpr NamedPath HASH_MAP_PATH = KELVRA_NAMED_PATH("std", "HashMap");

template <class K, class V>
struct TypePath<std::unordered_map<K, V>> : GenericTypePath<std::unordered_map<K, V>, HASH_MAP_PATH, K, V> {};

namespace map_detail {
struct InfoDefinition;

// A stored key or element of a concrete map or set from a probe: the probe
// itself when it is a T, else built with from_reflect.
template <class T>
struct Probe {
  const T* direct = nullptr;
  std::optional<T> built;

  explicit Probe(PartialReflectRef value) {
    if (std::optional<ReflectRef> reflect = value.try_as_reflect()) direct = reflect->downcast_ref<T>();
    if (direct == nullptr) built = FromReflect<T>::from_reflect(value);
  }
  [[nodiscard]] const T* get() const { return direct != nullptr ? direct : (built ? &*built : nullptr); }
};

// An owned value as a T; a value that is not one and cannot be built as one
// stops the program.
template <class T, class Owner>
T owned_as(PartialReflectBox value, const char* role) {
  auto taken = take_from_reflect<T>(std::move(value));
  if (!taken) {
    platform::base::panic("a value of type `" + std::string(taken.error().as_ref().type_path()) +
                          "` cannot become " + role + " of `" + std::string(TypePath<Owner>::type_path()) +
                          "`");
  }
  return std::move(*taken);
}
}  // namespace map_detail

// Static type information of a hash map type; all hash maps share one cell.
template <class K, class V>
struct Typed<std::unordered_map<K, V>> {
  static const TypeInfo& type_info() {
    return generic_type_info<map_detail::InfoDefinition, std::unordered_map<K, V>>([] {
      return TypeInfo(MapInfo::of<std::unordered_map<K, V>, K, V>().with_generics(
          Generics{GenericInfo{TypeParamInfo::of<K>("K")}, GenericInfo{TypeParamInfo::of<V>("V")}}));
    });
  }
};

// The operations of the hash map from K to V. Keys and values come in as
// owned values, moved out when they are of the stored types, else built with
// from_reflect; probes are used as they are when of type K, else converted.
template <class K, class V>
struct HashMapOps : ConcreteBase<std::unordered_map<K, V>, HashMapOps<K, V>> {
  using M = std::unordered_map<K, V>;
  using Base = ConcreteBase<M, HashMapOps<K, V>>;
  using Base::self;

  static const ReflectTable TABLE;
  static const MapTable KIND;

  static void apply(void* p, PartialReflectRef source) { map_apply(MapMut(&KIND, p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return map_try_apply(MapMut(&KIND, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Map; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<5>, KindRef<MapTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<5>, KindMut<MapTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<5>,
                                                          KindBox<MapTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(map_to_dynamic_map(MapRef(&KIND, p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto out = std::make_unique<M>();
    out->reserve(self(p).size());
    for (const auto& [key, value] : self(p)) {
      auto key_clone = Base::clone_element(key);
      if (!key_clone) return platform::base::Unexpected(std::move(key_clone).error());
      auto value_clone = Base::clone_element(value);
      if (!value_clone) return platform::base::Unexpected(std::move(value_clone).error());
      out->emplace(std::move(*key_clone), std::move(*value_clone));
    }
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return map_partial_eq(MapRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return map_debug(MapRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    return as_partial_reflect(found->second);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    return as_partial_reflect_mut(found->second);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static MapIter iter(const void* p) {
    const M* map = &self(p);
    return MapIter([map, at = map->begin()]() mutable -> std::optional<MapEntryRef> {
      if (at == map->end()) return std::nullopt;
      MapEntryRef entry{as_partial_reflect(at->first), as_partial_reflect(at->second)};
      ++at;
      return entry;
    });
  }
  static std::vector<MapEntryBox> drain(void* p) {
    std::vector<MapEntryBox> out;
    out.reserve(self(p).size());
    while (!self(p).empty()) {
      auto node = self(p).extract(self(p).begin());
      out.push_back(MapEntryBox{partial_reflect_box(std::move(node.key())),
                                partial_reflect_box(std::move(node.mapped()))});
    }
    return out;
  }
  static void retain(void* p, const MapRetain& keep) {
    M& map = self(p);
    for (auto at = map.begin(); at != map.end();) {
      if (keep(as_partial_reflect(at->first), as_partial_reflect_mut(at->second))) {
        ++at;
      } else {
        at = map.erase(at);
      }
    }
  }
  static DynamicMap to_dynamic_map(const void* p) { return map_to_dynamic_map(MapRef(&KIND, p)); }
  static std::optional<PartialReflectBox> insert_boxed(void* p, PartialReflectBox key,
                                                       PartialReflectBox value) {
    K k = map_detail::owned_as<K, M>(std::move(key), "a key");
    V v = map_detail::owned_as<V, M>(std::move(value), "a value");
    M& map = self(p);
    auto found = map.find(k);
    if (found == map.end()) {
      map.emplace(std::move(k), std::move(v));
      return std::nullopt;
    }
    V old = std::exchange(found->second, std::move(v));
    return partial_reflect_box(std::move(old));
  }
  static std::optional<PartialReflectBox> remove(void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    auto node = self(p).extract(found);
    return partial_reflect_box(std::move(node.mapped()));
  }
  static const MapInfo* represented_map_info(const void*) { return Typed<M>::type_info().as_map(); }
};

template <class K, class V>
constexpr ReflectTable HashMapOps<K, V>::TABLE = make_reflect_table<HashMapOps<K, V>>();

template <class K, class V>
constexpr MapTable HashMapOps<K, V>::KIND{
    .partial = &HashMapOps<K, V>::TABLE.partial,
    .get = &HashMapOps<K, V>::get,
    .get_mut = &HashMapOps<K, V>::get_mut,
    .len = &HashMapOps<K, V>::len,
    .is_empty = &HashMapOps<K, V>::is_empty,
    .iter = &HashMapOps<K, V>::iter,
    .drain = &HashMapOps<K, V>::drain,
    .retain = &HashMapOps<K, V>::retain,
    .to_dynamic_map = &HashMapOps<K, V>::to_dynamic_map,
    .insert_boxed = &HashMapOps<K, V>::insert_boxed,
    .remove = &HashMapOps<K, V>::remove,
    .get_represented_map_info = &HashMapOps<K, V>::represented_map_info,
};

template <class K, class V>
requires Reflected<K> && IsFromReflect<K> && Reflected<V> && IsFromReflect<V>
struct ReflectTableOf<std::unordered_map<K, V>> {
  static constexpr const ReflectTable* get() { return &HashMapOps<K, V>::TABLE; }
};

// A hash map from a Map view whose keys and values all convert.
template <class K, class V>
requires IsFromReflect<K> && IsFromReflect<V>
struct FromReflect<std::unordered_map<K, V>> {
  static std::optional<std::unordered_map<K, V>> from_reflect(PartialReflectRef value) {
    std::optional<MapRef> map = as_map(value);
    if (!map) return std::nullopt;
    std::unordered_map<K, V> out;
    out.reserve(map->len());
    MapIter entries = map->iter();
    while (std::optional<MapEntryRef> entry = entries.next()) {
      std::optional<K> key = FromReflect<K>::from_reflect(entry->key);
      if (!key) return std::nullopt;
      std::optional<V> converted = FromReflect<V>::from_reflect(entry->value);
      if (!converted) return std::nullopt;
      out.insert_or_assign(std::move(*key), std::move(*converted));
    }
    return out;
  }
};

}  // namespace kelvra_reflect
