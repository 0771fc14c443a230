/*
 * Records that describe a type's shape, one record class per kind, held together by TypeInfo as
 * the alternatives of a std::variant. A record is made by its static `of`, may be given its
 * generics through `with_generics`, and is then moved into a TypeInfo; there are no setters to
 * change it later. Members arrive as spans and are copied into vectors the record owns, and
 * records with named members also file the names through NamedMembers. Lookups return pointers or
 * references into the record itself, so they last no longer than the record does. Item, key and
 * value infos are reached through stored functions, which are called only when asked for.
 */
#pragma once

#include <kelvra_reflect/type/attributes.hpp>
#include <kelvra_reflect/type/fields.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/kinds/kind.hpp>
#include <kelvra_reflect/type/type.hpp>

#include <platform/base/hash.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_reflect {

// Name -> position, hashed with the fixed-seed hasher.
using NameIndex = platform::base::HashMap<std::string_view, usize>;

// The index's lookup and filing, compiled once in the library rather than in
// every unit that reads a record's members by name.
[[nodiscard]] std::optional<usize> find_name(const NameIndex& index, std::string_view name);
// The index is keyed by views, so the text behind `names` must outlive the index; the array of
// views itself need not.
void file_names(NameIndex& index, std::span<const std::string_view> names);

// The named members of a record: the members, their names, and the index.
// Built with the index at its final size; a repeated name maps to its last
// position while both members stay in the arrays.
template <class Member>
struct NamedMembers {
  // Position i here and position i in `names` are the same member, in the order of the list given
  // to build. The index stores these positions, so changing one of the three alone breaks lookup.
  std::vector<Member> members;
  std::vector<std::string_view> names;
  NameIndex indices;

  // Names are read from the elements of `list`, not from the copies in `members`, so a member's
  // name must view text stored outside the member. For a list named x, y, x the arrays keep all
  // three, the index holds x -> 2 and y -> 1, and the first x can be reached only by position,
  // with at(0).
  static NamedMembers build(std::span<const Member> list) {
    NamedMembers out;
    out.names.reserve(list.size());
    for (const Member& m : list) out.names.push_back(member_name(m));
    // Runs after the loop because it takes a span over the finished `names`; a push_back after
    // that span was made could leave it dangling.
    file_names(out.indices, out.names);
    out.members.assign(list.begin(), list.end());
    return out;
  }

  // Empty when no member has the name; otherwise a position valid for both `members` and `names`.
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const {
    return find_name(indices, name);
  }
  // Null for an unknown name. The position is used without a bounds check, which holds because
  // build fills the index and `members` from the same list.
  [[nodiscard]] const Member* by_name(std::string_view name) const {
    auto i = index_of(name);
    return i ? &members[*i] : nullptr;
  }
  // Null past the end: with three members, at(2) is the last one and at(3) is null. An empty
  // record gives null for every position.
  [[nodiscard]] const Member* at(usize i) const { return i < members.size() ? &members[i] : nullptr; }

 private:
  // The one demand on Member besides being copyable: a name() whose result converts to a
  // string_view. The view is stored, so name() must not return a temporary string.
  static std::string_view member_name(const Member& m) { return m.name(); }
};

// Writes a name index in map style.
FmtResult write_name_index(Formatter& f, const NameIndex& index);

// A type described by nothing but its Type and generics. There is no with_generics here, so
// `generics_` stays as default-constructed.
class OpaqueInfo {
 public:
  template <class T>
  static OpaqueInfo of() {
    return OpaqueInfo(Type::of<T>());
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  FmtResult debug(Formatter& f) const;

 private:
  explicit OpaqueInfo(Type ty) : ty_(ty) {}
  Type ty_;
  Generics generics_;
};

// A type with named fields, reachable by name or by position. The position of a field is its place
// in the span passed to `of`.
class StructInfo {
 public:
  // T serves only to pick the Type; the fields are whatever the caller passes, so the caller has
  // to keep the two in step.
  template <class T>
  static StructInfo of(std::span<const NamedField> fields) {
    return StructInfo(Type::of<T>(), fields);
  }
  // Callable only on an rvalue, so it chains directly onto `of`, as in
  // StructInfo::of<T>(fields).with_generics(g). It replaces the generics rather than adding to
  // them, and the std::move on the return moves the vectors and the index instead of copying them.
  // The object it was called on is left moved-from.
  StructInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  // When a name is repeated this gives the last field of that name; field_at still reaches the
  // earlier ones.
  [[nodiscard]] const NamedField* field(std::string_view name) const { return fields_.by_name(name); }
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const { return fields_.index_of(name); }
  [[nodiscard]] const NamedField* field_at(usize i) const { return fields_.at(i); }
  [[nodiscard]] usize field_len() const { return fields_.members.size(); }
  [[nodiscard]] const std::vector<NamedField>& fields() const { return fields_.members; }
  [[nodiscard]] const std::vector<std::string_view>& field_names() const { return fields_.names; }
  [[nodiscard]] const NameIndex& field_indices() const { return fields_.indices; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  StructInfo(Type ty, std::span<const NamedField> fields);
  Type ty_;
  Generics generics_;
  NamedMembers<NamedField> fields_;
  SharedAttributes custom_attributes_;
};

// A type whose fields are known by position alone, so a plain vector takes the place of
// NamedMembers and there is no lookup by name.
class TupleStructInfo {
 public:
  template <class T>
  static TupleStructInfo of(std::span<const UnnamedField> fields) {
    return TupleStructInfo(Type::of<T>(), fields);
  }
  TupleStructInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  // Null when `i` is not below field_len(), so a loop may also stop at the first null.
  [[nodiscard]] const UnnamedField* field_at(usize i) const {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] const std::vector<UnnamedField>& fields() const { return fields_; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  // The fields are copied, so the caller's span only has to live through this call. Generics start
  // default-constructed until with_generics replaces them.
  TupleStructInfo(Type ty, std::span<const UnnamedField> fields)
      : ty_(ty), fields_(fields.begin(), fields.end()), custom_attributes_(fresh_attributes()) {}
  Type ty_;
  Generics generics_;
  std::vector<UnnamedField> fields_;
  SharedAttributes custom_attributes_;
};

// Positional fields as in TupleStructInfo, but with no custom attributes and no with_generics.
class TupleInfo {
 public:
  template <class T>
  static TupleInfo of(std::span<const UnnamedField> fields) {
    // The tuple's path is composed (and cached) before the members are copied.
    return TupleInfo(Type::of<T>(), fields);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] const UnnamedField* field_at(usize i) const {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] const std::vector<UnnamedField>& fields() const { return fields_; }
  FmtResult debug(Formatter& f) const;

 private:
  TupleInfo(Type ty, std::span<const UnnamedField> fields) : ty_(ty), fields_(fields.begin(), fields.end()) {}
  Type ty_;
  Generics generics_;
  std::vector<UnnamedField> fields_;
};

// A sequence with one item type. The record holds no length, since that belongs to a value and not
// to its type.
class ListInfo {
 public:
  template <class T, class Item>
  static ListInfo of() {
    // The address of maybe_type_info<Item> is stored and the function is not called here.
    // Describing a list therefore does not ask for its item's info, which matters for a type that
    // contains a list of itself. The item's Type, in contrast, is made at once.
    return ListInfo(Type::of<T>(), &maybe_type_info<Item>, Type::of<Item>());
  }
  ListInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] TypeInfoFn item_info_fn() const { return item_info_; }
  // Runs the stored function on each call and passes its result on unchanged, so test the pointer
  // before using it.
  [[nodiscard]] const TypeInfo* item_info() const { return item_info_(); }
  [[nodiscard]] const Type& item_ty() const { return item_ty_; }
  FmtResult debug(Formatter& f) const;

 private:
  ListInfo(Type ty, TypeInfoFn item_info, Type item_ty) : ty_(ty), item_info_(item_info), item_ty_(item_ty) {}
  Type ty_;
  Generics generics_;
  TypeInfoFn item_info_;
  Type item_ty_;
};

// Like ListInfo, with the item count as part of the description.
class ArrayInfo {
 public:
  // The capacity is a plain argument and is not derived from T: an array of four items needs
  // `of<T, Item>(4)`, and a different number would be stored just as given.
  template <class T, class Item>
  static ArrayInfo of(usize capacity) {
    return ArrayInfo(Type::of<T>(), &maybe_type_info<Item>, Type::of<Item>(), capacity);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] TypeInfoFn item_info_fn() const { return item_info_; }
  [[nodiscard]] const TypeInfo* item_info() const { return item_info_(); }
  [[nodiscard]] const Type& item_ty() const { return item_ty_; }
  [[nodiscard]] usize capacity() const { return capacity_; }
  FmtResult debug(Formatter& f) const;

 private:
  ArrayInfo(Type ty, TypeInfoFn item_info, Type item_ty, usize capacity)
      : ty_(ty), item_info_(item_info), item_ty_(item_ty), capacity_(capacity) {}
  Type ty_;
  Generics generics_;
  TypeInfoFn item_info_;
  Type item_ty_;
  usize capacity_;
};

// Two item descriptions side by side, one for keys and one for values, each a function for the
// info plus a Type.
class MapInfo {
 public:
  template <class T, class K, class V>
  static MapInfo of() {
    // Key first, then value. Both pairs have the same parameter types, so swapping K and V here
    // would still compile and only show up as wrong answers from key_ty() and value_ty().
    return MapInfo(Type::of<T>(), &maybe_type_info<K>, Type::of<K>(), &maybe_type_info<V>, Type::of<V>());
  }
  MapInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] TypeInfoFn key_info_fn() const { return key_info_; }
  [[nodiscard]] const TypeInfo* key_info() const { return key_info_(); }
  [[nodiscard]] const Type& key_ty() const { return key_ty_; }
  [[nodiscard]] TypeInfoFn value_info_fn() const { return value_info_; }
  [[nodiscard]] const TypeInfo* value_info() const { return value_info_(); }
  [[nodiscard]] const Type& value_ty() const { return value_ty_; }
  FmtResult debug(Formatter& f) const;

 private:
  MapInfo(Type ty, TypeInfoFn key_info, Type key_ty, TypeInfoFn value_info, Type value_ty)
      : ty_(ty), key_info_(key_info), key_ty_(key_ty), value_info_(value_info), value_ty_(value_ty) {}
  Type ty_;
  Generics generics_;
  TypeInfoFn key_info_;
  Type key_ty_;
  TypeInfoFn value_info_;
  Type value_ty_;
};

// Keeps only the Type of its values; unlike the list and map records it stores no function that
// leads to their TypeInfo.
class SetInfo {
 public:
  template <class T, class V>
  static SetInfo of() {
    return SetInfo(Type::of<T>(), Type::of<V>());
  }
  SetInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] const Type& value_ty() const { return value_ty_; }
  FmtResult debug(Formatter& f) const;

 private:
  SetInfo(Type ty, Type value_ty) : ty_(ty), value_ty_(value_ty) {}
  Type ty_;
  Generics generics_;
  Type value_ty_;
};

// An enum variant with named fields. A variant is not a type of its own, so it has a name where
// StructInfo has a Type and generics.
class StructVariantInfo {
 public:
  StructVariantInfo(std::string_view name, std::span<const NamedField> fields);

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] const NamedField* field(std::string_view name) const { return fields_.by_name(name); }
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const { return fields_.index_of(name); }
  [[nodiscard]] const NamedField* field_at(usize i) const { return fields_.at(i); }
  [[nodiscard]] usize field_len() const { return fields_.members.size(); }
  [[nodiscard]] const std::vector<NamedField>& fields() const { return fields_.members; }
  [[nodiscard]] const std::vector<std::string_view>& field_names() const { return fields_.names; }
  [[nodiscard]] const NameIndex& field_indices() const { return fields_.indices; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  // A view, not a copy: the text must outlive this record and every copy of it, including the
  // names and index keys an EnumInfo takes from it.
  std::string_view name_;
  NamedMembers<NamedField> fields_;
  SharedAttributes custom_attributes_;
};

// An enum variant whose fields have positions but no names.
class TupleVariantInfo {
 public:
  TupleVariantInfo(std::string_view name, std::span<const UnnamedField> fields)
      : name_(name), fields_(fields.begin(), fields.end()), custom_attributes_(fresh_attributes()) {}

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] const UnnamedField* field_at(usize i) const {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] const std::vector<UnnamedField>& fields() const { return fields_; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  std::string_view name_;
  std::vector<UnnamedField> fields_;
  SharedAttributes custom_attributes_;
};

// An enum variant without fields; only its name and attributes are kept.
class UnitVariantInfo {
 public:
  explicit UnitVariantInfo(std::string_view name) : name_(name), custom_attributes_(fresh_attributes()) {}

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  std::string_view name_;
  SharedAttributes custom_attributes_;
};

// One variant of an enum: Struct (tag 0), Tuple (1) or Unit (2).
class VariantInfo {
 public:
  // These constructors are deliberately usable as implicit conversions, so one array of
  // VariantInfo can be initialised from a mix of the three records. Each takes its record by value
  // and moves it in.
  VariantInfo(StructVariantInfo info) : value_(std::move(info)) {}
  VariantInfo(TupleVariantInfo info) : value_(std::move(info)) {}
  VariantInfo(UnitVariantInfo info) : value_(std::move(info)) {}

  [[nodiscard]] std::string_view name() const;
  // Tells the form of the variant, not its place in the enum; for the latter use
  // EnumInfo::index_of.
  [[nodiscard]] std::size_t tag() const { return value_.index(); }
  // Exactly the accessor that matches tag() gives a pointer and the other two give null: with
  // tag() 1, as_tuple() is set while as_struct() and as_unit() are null.
  [[nodiscard]] const StructVariantInfo* as_struct() const { return std::get_if<0>(&value_); }
  [[nodiscard]] const TupleVariantInfo* as_tuple() const { return std::get_if<1>(&value_); }
  [[nodiscard]] const UnitVariantInfo* as_unit() const { return std::get_if<2>(&value_); }
  FmtResult debug(Formatter& f) const;

 private:
  // The order of the alternatives defines tag() and is repeated as the indices 0, 1 and 2 in the
  // accessors above, so all of them must change together.
  std::variant<StructVariantInfo, TupleVariantInfo, UnitVariantInfo> value_;
};

// An enum as a list of named variants, stored and looked up in the same way as the fields of a
// struct.
class EnumInfo {
 public:
  template <class T>
  static EnumInfo of(std::span<const VariantInfo> variants) {
    return EnumInfo(Type::of<T>(), variants);
  }
  EnumInfo with_generics(Generics generics) && {
    generics_ = std::move(generics);
    return std::move(*this);
  }

  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] const Generics& generics() const { return generics_; }
  [[nodiscard]] const VariantInfo* variant(std::string_view name) const { return variants_.by_name(name); }
  // The place in the span passed to `of`. For variants A (tuple), B (unit) and C (struct),
  // index_of("C") is 2 while the tag() of C is 0.
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const {
    return variants_.index_of(name);
  }
  [[nodiscard]] const VariantInfo* variant_at(usize i) const { return variants_.at(i); }
  [[nodiscard]] usize variant_len() const { return variants_.members.size(); }
  [[nodiscard]] const std::vector<VariantInfo>& variants() const { return variants_.members; }
  [[nodiscard]] const std::vector<std::string_view>& variant_names() const { return variants_.names; }
  [[nodiscard]] const NameIndex& variant_indices() const { return variants_.indices; }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }
  FmtResult debug(Formatter& f) const;

 private:
  EnumInfo(Type ty, std::span<const VariantInfo> variants);
  Type ty_;
  Generics generics_;
  NamedMembers<VariantInfo> variants_;
  SharedAttributes custom_attributes_;
};

// The static description of a type's shape. The variant index is the tag, the
// same as the ReflectKind of the same name.
class TypeInfo {
 public:
  using Variant = std::variant<StructInfo, TupleStructInfo, TupleInfo, ListInfo, ArrayInfo, MapInfo, SetInfo,
                               EnumInfo, OpaqueInfo>;

  // One implicit conversion per record, so a function returning TypeInfo can return any of the
  // records directly.
  TypeInfo(StructInfo info) : value_(std::move(info)) {}
  TypeInfo(TupleStructInfo info) : value_(std::move(info)) {}
  TypeInfo(TupleInfo info) : value_(std::move(info)) {}
  TypeInfo(ListInfo info) : value_(std::move(info)) {}
  TypeInfo(ArrayInfo info) : value_(std::move(info)) {}
  TypeInfo(MapInfo info) : value_(std::move(info)) {}
  TypeInfo(SetInfo info) : value_(std::move(info)) {}
  TypeInfo(EnumInfo info) : value_(std::move(info)) {}
  TypeInfo(OpaqueInfo info) : value_(std::move(info)) {}

  // A bare cast of the variant index: a ListInfo is the fourth alternative, so its kind is the
  // ReflectKind with value 3. Inserting or reordering alternatives without the same change to
  // ReflectKind would give wrong kinds with no compile error.
  [[nodiscard]] ReflectKind kind() const { return static_cast<ReflectKind>(value_.index()); }
  [[nodiscard]] const Type& ty() const;
  [[nodiscard]] TypeId type_id() const { return ty().id(); }
  [[nodiscard]] std::string_view type_path() const { return ty().path(); }
  [[nodiscard]] const Generics& generics() const;
  template <class T>
  [[nodiscard]] bool is() const {
    // type_id_of strips const, volatile and references, so is<const T&>() and is<T>() give the
    // same answer.
    return type_id() == type_id_of<T>();
  }

  // Null unless this info holds that record. These accessors select by type, which requires each
  // record to appear once in Variant; unlike kind(), they do not depend on its order.
  [[nodiscard]] const StructInfo* as_struct() const { return std::get_if<StructInfo>(&value_); }
  [[nodiscard]] const TupleStructInfo* as_tuple_struct() const {
    return std::get_if<TupleStructInfo>(&value_);
  }
  [[nodiscard]] const TupleInfo* as_tuple() const { return std::get_if<TupleInfo>(&value_); }
  [[nodiscard]] const ListInfo* as_list() const { return std::get_if<ListInfo>(&value_); }
  [[nodiscard]] const ArrayInfo* as_array() const { return std::get_if<ArrayInfo>(&value_); }
  [[nodiscard]] const MapInfo* as_map() const { return std::get_if<MapInfo>(&value_); }
  [[nodiscard]] const SetInfo* as_set() const { return std::get_if<SetInfo>(&value_); }
  [[nodiscard]] const EnumInfo* as_enum() const { return std::get_if<EnumInfo>(&value_); }
  [[nodiscard]] const OpaqueInfo* as_opaque() const { return std::get_if<OpaqueInfo>(&value_); }
  // For std::visit, when a caller wants to handle every kind in one place.
  [[nodiscard]] const Variant& variant() const { return value_; }

  // Tuple style: the variant name with the record as its one value.
  FmtResult debug(Formatter& f) const;

 private:
  // Holds the record inside this object, so a pointer from an as_ accessor ends with this TypeInfo
  // and does not follow it when it is copied or moved.
  Variant value_;
};

}  // namespace kelvra_reflect
