/*
 * Implements the descriptions of reflected types: name lookup, access to the data shared by all
 * kinds, and debug output. TypeInfo, VariantInfo and GenericInfo each wrap a variant and use
 * std::visit to reach the record inside, which then writes itself. Records with named members keep
 * the members, their names and a name-to-position index side by side, built together in the
 * constructor. Related types are held as functions and printed as addresses, so writing one
 * description does not descend into another.
 */
#include <kelvra_reflect/type/type_info.hpp>

namespace kelvra_reflect {

namespace {

// Struct style with the two fields every kind record begins with.
DebugStruct begin_record(Formatter& f, std::string_view name, const Type& ty, const Generics& generics) {
  // The record is handed back still open: the caller appends the fields of its own kind and has to
  // call finish().
  DebugStruct s = f.debug_struct(name);
  s.field("ty", ty).field("generics", generics);
  return s;
}

// The returned writer holds a reference to the shared pointer, not a share of its own. It must be
// used while the owning record is alive, as the debug methods do by passing it straight to
// field().
auto attributes_of(const SharedAttributes& attributes) {
  return [&attributes](Formatter& f) { return write_attributes(f, attributes); };
}

// Borrows the index in the same way as attributes_of, so it must not outlive the record.
auto name_index_of(const NameIndex& index) {
  return [&index](Formatter& f) { return write_name_index(f, index); };
}

// Prints where the function is instead of calling it. A type whose fields lead back to itself
// therefore cannot send the debug output round in circles.
auto address_of(TypeInfoFn fn) {
  return [fn](Formatter& f) { return write_debug_address(f, reinterpret_cast<const void*>(fn)); };
}

}  // namespace

// Gives the position filed for a name, or nullopt if there is none. With "x", "y" and "z" filed in
// that order, "y" gives 1.
std::optional<usize> find_name(const NameIndex& index, std::string_view name) {
  if (index.empty()) return std::nullopt;
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Later names replace earlier equal ones, so a repeated name maps to its last position.
void file_names(NameIndex& index, std::span<const std::string_view> names) {
  // The number of names is an upper bound, because repeated names share one entry.
  index.reserve(names.size());
  // Positions start at 0 on every call, so one index should serve one list of names. For "a", "b",
  // "a" the loop files a at 0, b at 1, then moves a to 2, leaving two entries.
  for (usize i = 0; i < names.size(); ++i) index.insert_or_assign(names[i], i);
}

// Entries appear in the iteration order of the index, which need not be the order of the
// positions.
FmtResult write_name_index(Formatter& f, const NameIndex& index) {
  DebugMap map = f.debug_map();
  for (const auto& [name, position] : index) map.entry(name, position);
  return map.finish();
}

FmtResult TypeParamInfo::debug(Formatter& f) const {
  return f.debug_struct("TypeParamInfo")
      .field("name", name)
      .field("ty", ty)
      .field("default", default_ty)
      .finish();
}

FmtResult ConstParamInfo::debug(Formatter& f) const {
  return f.debug_struct("ConstParamInfo")
      .field("name", name)
      .field("ty", ty)
      .field_with("default",
                  [&](Formatter& out) -> FmtResult {
                    // The default is a reflected value behind a pointer-like holder, so the
                    // optional form is written by hand: None when it is unset, otherwise Some
                    // around the partial view of the value.
                    if (!default_value) return out.write_str("None");
                    return out.debug_tuple("Some").field(default_value->as_partial()).finish();
                  })
      .finish();
}

std::string_view GenericInfo::name() const {
  return std::visit([](const auto& p) -> std::string_view { return p.name; }, value);
}

// The lambda's explicit reference return type matters: with a deduced one it would return a copy,
// and this method would hand out a reference to a dead temporary.
const Type& GenericInfo::ty() const {
  return std::visit([](const auto& p) -> const Type& { return p.ty; }, value);
}

FmtResult GenericInfo::debug(Formatter& f) const {
  if (const auto* type = std::get_if<TypeParamInfo>(&value))
    return f.debug_tuple("Type").field(*type).finish();
  // Whatever is not a type parameter is taken to be a const parameter. A further alternative in
  // the variant would make std::get throw here, so it needs a branch of its own.
  return f.debug_tuple("Const").field(std::get<ConstParamInfo>(value)).finish();
}

// Searches in stored order and returns the first match, unlike a NameIndex, where the last of
// several equal names wins. The pointer leads into params_ and is good only as long as that list
// is unchanged.
const GenericInfo* Generics::get_named(std::string_view name) const {
  for (const GenericInfo& p : params_) {
    if (p.name() == name) return &p;
  }
  return nullptr;
}

FmtResult Generics::debug(Formatter& f) const { return f.debug_tuple("Generics").field(params_).finish(); }

FmtResult NamedField::debug(Formatter& f) const {
  return f.debug_struct("NamedField")
      .field("name", name_)
      .field("type_info", address_of(type_info_))
      .field("ty", ty_)
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult UnnamedField::debug(Formatter& f) const {
  return f.debug_struct("UnnamedField")
      .field("index", index_)
      .field("type_info", address_of(type_info_))
      .field("ty", ty_)
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult OpaqueInfo::debug(Formatter& f) const {
  return begin_record(f, "OpaqueInfo", ty_, generics_).finish();
}

// The attributes start as an empty set, not a null pointer, because write_attributes dereferences
// them without a check. Other constructors of such records have to keep this up.
StructInfo::StructInfo(Type ty, std::span<const NamedField> fields)
    : ty_(ty), fields_(NamedMembers<NamedField>::build(fields)), custom_attributes_(fresh_attributes()) {}

FmtResult StructInfo::debug(Formatter& f) const {
  return begin_record(f, "StructInfo", ty_, generics_)
      .field("fields", fields_.members)
      .field("field_names", fields_.names)
      .field("field_indices", name_index_of(fields_.indices))
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult TupleStructInfo::debug(Formatter& f) const {
  return begin_record(f, "TupleStructInfo", ty_, generics_)
      .field("fields", fields_)
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult TupleInfo::debug(Formatter& f) const {
  return begin_record(f, "TupleInfo", ty_, generics_).field("fields", fields_).finish();
}

FmtResult ListInfo::debug(Formatter& f) const {
  return begin_record(f, "ListInfo", ty_, generics_)
      .field("item_info", address_of(item_info_))
      .field("item_ty", item_ty_)
      .finish();
}

FmtResult ArrayInfo::debug(Formatter& f) const {
  return begin_record(f, "ArrayInfo", ty_, generics_)
      .field("item_info", address_of(item_info_))
      .field("item_ty", item_ty_)
      .field("capacity", capacity_)
      .finish();
}

FmtResult MapInfo::debug(Formatter& f) const {
  return begin_record(f, "MapInfo", ty_, generics_)
      .field("key_info", address_of(key_info_))
      .field("key_ty", key_ty_)
      .field("value_info", address_of(value_info_))
      .field("value_ty", value_ty_)
      .finish();
}

FmtResult SetInfo::debug(Formatter& f) const {
  return begin_record(f, "SetInfo", ty_, generics_).field("value_ty", value_ty_).finish();
}

// Named fields of an enum variant are built just as those of a struct are, so both offer the same
// lookup by name.
StructVariantInfo::StructVariantInfo(std::string_view name, std::span<const NamedField> fields)
    : name_(name), fields_(NamedMembers<NamedField>::build(fields)), custom_attributes_(fresh_attributes()) {}

FmtResult StructVariantInfo::debug(Formatter& f) const {
  return f.debug_struct("StructVariantInfo")
      .field("name", name_)
      .field("fields", fields_.members)
      .field("field_names", fields_.names)
      .field("field_indices", name_index_of(fields_.indices))
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult TupleVariantInfo::debug(Formatter& f) const {
  return f.debug_struct("TupleVariantInfo")
      .field("name", name_)
      .field("fields", fields_)
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

FmtResult UnitVariantInfo::debug(Formatter& f) const {
  return f.debug_struct("UnitVariantInfo")
      .field("name", name_)
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

std::string_view VariantInfo::name() const {
  return std::visit([](const auto& v) { return v.name(); }, value_);
}

FmtResult VariantInfo::debug(Formatter& f) const {
  // Indexed by the position of the active alternative, so the order must match the variant's
  // declaration: index 2 prints as Unit(...). Reordering or adding alternatives means changing
  // this table too.
  static constexpr std::string_view NAMES[] = {"Struct", "Tuple", "Unit"};
  return std::visit([&](const auto& v) { return f.debug_tuple(NAMES[value_.index()]).field(v).finish(); },
                    value_);
}

EnumInfo::EnumInfo(Type ty, std::span<const VariantInfo> variants)
    : ty_(ty),
      variants_(NamedMembers<VariantInfo>::build(variants)),
      custom_attributes_(fresh_attributes()) {}

FmtResult EnumInfo::debug(Formatter& f) const {
  return begin_record(f, "EnumInfo", ty_, generics_)
      .field("variants", variants_.members)
      .field("variant_names", variants_.names)
      .field("variant_indices", name_index_of(variants_.indices))
      .field("custom_attributes", attributes_of(custom_attributes_))
      .finish();
}

// Every kind record must offer ty() and generics(), or these visitors do not compile. As in
// GenericInfo::ty(), the explicit return type keeps the result a reference into the held record,
// valid as long as this TypeInfo keeps it.
const Type& TypeInfo::ty() const {
  return std::visit([](const auto& r) -> const Type& { return r.ty(); }, value_);
}

const Generics& TypeInfo::generics() const {
  return std::visit([](const auto& r) -> const Generics& { return r.generics(); }, value_);
}

// Wraps the record's own output in the name of its kind, so the kind and the record's type name
// both appear.
FmtResult TypeInfo::debug(Formatter& f) const {
  return std::visit([&](const auto& r) { return f.debug_tuple(kind_debug_name(kind())).field(r).finish(); },
                    value_);
}

}  // namespace kelvra_reflect
