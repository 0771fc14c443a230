#pragma once

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/refs.hpp>

#include <optional>
#include <string_view>
#include <variant>

namespace kelvra_reflect {

// The kind of a reflected value; the tags are fixed.
enum class ReflectKind : u8 {
  Struct = 0,
  TupleStruct = 1,
  Tuple = 2,
  List = 3,
  Array = 4,
  Map = 5,
  Set = 6,
  Enum = 7,
  Opaque = 8,
};

// "TupleStruct" and so on.
std::string_view kind_debug_name(ReflectKind kind);
// "tuple struct" and so on.
std::string_view kind_display_word(ReflectKind kind);

// Debug form: the variant name, unpadded.
FmtResult debug_kind(Formatter& f, ReflectKind kind);
// Display form: the word, padded or cut by the formatter's options.
FmtResult display_kind(Formatter& f, ReflectKind kind);

// Wrapper giving a kind the debug() and display() members the formatting
// helpers look for.
struct KindText {
  ReflectKind kind;
  FmtResult debug(Formatter& f) const { return debug_kind(f, kind); }
  FmtResult display(Formatter& f) const { return display_kind(f, kind); }
};

// The operation tables of the kinds with parts; defined with their kinds.
struct StructTable;
struct TupleStructTable;
struct TupleTable;
struct ListTable;
struct ArrayTable;
struct MapTable;
struct SetTable;
struct EnumTable;

// A value through its kind's table: {table, address}.
template <class Table>
struct KindRef {
  const Table* table;
  const void* value;
};

template <class Table>
struct KindMut {
  const Table* table;
  void* value;
};

// An owned value through its kind's table; owns through its PartialReflect
// box, which destroys it.
template <class Table>
struct KindBox {
  const Table* table;
  PartialReflectBox value;
};

namespace kind_detail {

template <template <class> class Holder, class Opaque>
using ViewVariant =
    std::variant<Holder<StructTable>, Holder<TupleStructTable>, Holder<TupleTable>, Holder<ListTable>,
                 Holder<ArrayTable>, Holder<MapTable>, Holder<SetTable>, Holder<EnumTable>, Opaque>;

template <class Variant>
class View {
 public:
  using VariantType = Variant;
  explicit View(Variant value) : value_(std::move(value)) {}

  [[nodiscard]] ReflectKind kind() const { return static_cast<ReflectKind>(value_.index()); }
  template <ReflectKind K>
  [[nodiscard]] auto* get() {
    return std::get_if<static_cast<std::size_t>(K)>(&value_);
  }
  template <ReflectKind K>
  [[nodiscard]] const auto* get() const {
    return std::get_if<static_cast<std::size_t>(K)>(&value_);
  }
  [[nodiscard]] Variant& variant() { return value_; }
  [[nodiscard]] const Variant& variant() const { return value_; }

 private:
  Variant value_;
};

}  // namespace kind_detail

// A value by kind, read-only: each kind through its table, Opaque through
// PartialReflect. The variant index is the kind's tag.
class ReflectView : public kind_detail::View<kind_detail::ViewVariant<KindRef, PartialReflectRef>> {
  using View::View;
};

class ReflectViewMut : public kind_detail::View<kind_detail::ViewVariant<KindMut, PartialReflectMut>> {
  using View::View;
};

class ReflectViewOwned : public kind_detail::View<kind_detail::ViewVariant<KindBox, PartialReflectBox>> {
  using View::View;
};

}  // namespace kelvra_reflect
