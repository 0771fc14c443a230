/*
 * Pairs an operation table with the address of a value, so that code can work on a value whose C++
 * type it does not know. The handles come in two families, one over PartialReflectTable and one
 * over the larger ReflectTable, each with a read-only, a mutable and an owning form. A call passes
 * the stored address to a function pointer in the table. Ref and Mut handles are plain pairs that
 * own nothing, so the value must outlive them, while a Box destroys its value unless ownership has
 * moved on.
 */
#pragma once

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <optional>
#include <platform/base/expected.hpp>
#include <string_view>
#include <utility>

namespace kelvra_reflect {

// Names alone are enough here because the handles store only pointers to the tables and merely
// declare functions that return the other types. The bodies that look inside a table have to come
// after the full table definitions, in reflect.hpp.
struct PartialReflectTable;
struct ReflectTable;
class TypeInfo;
struct ApplyError;
struct ReflectCloneError;
// The underlying type must be repeated exactly in the full definition, since an enum declared
// ahead of its enumerators has a fixed size.
enum class ReflectKind : u8;
class ReflectView;
class ReflectViewMut;
class ReflectViewOwned;
class PartialReflectBox;
class ReflectRef;
class ReflectMut;
class ReflectBox;

using ApplyResult = platform::base::Expected<void, ApplyError>;
using OptionalText = std::optional<std::string_view>;

// A reflected value through the PartialReflect table: {table, address}.
class PartialReflectRef {
 public:
  PartialReflectRef(const PartialReflectTable* table, const void* value) : table_(table), value_(value) {}

  // The table's address also serves as a quick type check: exact_value compares it with a type's
  // own table before it falls back to a call through try_as_reflect.
  [[nodiscard]] const PartialReflectTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }

  [[nodiscard]] std::string_view type_path() const;
  [[nodiscard]] std::string_view short_type_path() const;
  [[nodiscard]] OptionalText type_ident() const;
  [[nodiscard]] OptionalText crate_name() const;
  [[nodiscard]] OptionalText module_path() const;
  [[nodiscard]] const TypeInfo* get_represented_type_info() const;
  // None when the value has no Reflect side, as with dynamic values; this is the checked way from
  // the partial family to the full one.
  [[nodiscard]] std::optional<ReflectRef> try_as_reflect() const;
  [[nodiscard]] ReflectKind reflect_kind() const;
  [[nodiscard]] ReflectView reflect_ref() const;
  [[nodiscard]] PartialReflectBox to_dynamic() const;
  [[nodiscard]] platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone() const;
  // None means that the type offers no hash, which is what the default operation reports; it must
  // not be read as a hash of zero.
  [[nodiscard]] std::optional<u64> reflect_hash() const;
  // Three outcomes: equal, unequal, or none when no comparison is available. Testing the optional
  // itself only tells whether there was an answer, so callers must also look at the bool inside.
  [[nodiscard]] std::optional<bool> reflect_partial_eq(PartialReflectRef other) const;
  FmtResult debug(Formatter& f) const;
  [[nodiscard]] bool is_dynamic() const;

 private:
  const PartialReflectTable* table_;
  const void* value_;
};

// A mutable reflected value through the PartialReflect table.
class PartialReflectMut {
 public:
  PartialReflectMut(const PartialReflectTable* table, void* value) : table_(table), value_(value) {}

  [[nodiscard]] const PartialReflectTable* table() const { return table_; }
  [[nodiscard]] void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_ref() const { return PartialReflectRef(table_, value_); }
  // Lets a mutable handle be passed wherever a source to read is expected; there is no conversion
  // the other way.
  operator PartialReflectRef() const { return as_ref(); }

  [[nodiscard]] std::optional<ReflectMut> try_as_reflect_mut() const;
  // Stops the program when try_apply fails.
  void apply(PartialReflectRef source) const;
  // Reports a mismatch as an ApplyError where apply would end the program, so this is the one to
  // use when the source may not fit.
  [[nodiscard]] ApplyResult try_apply(PartialReflectRef source) const;
  [[nodiscard]] ReflectViewMut reflect_mut() const;

 private:
  const PartialReflectTable* table_;
  void* value_;
};

// An owned reflected value through the PartialReflect table; dropping it
// destroys the value through the table.
class PartialReflectBox {
 public:
  PartialReflectBox(const PartialReflectTable* table, void* value) : table_(table), value_(value) {}
  // Nulling the source's address is what keeps two boxes from destroying one value; the source
  // keeps its table but must not be used for calls on the value.
  PartialReflectBox(PartialReflectBox&& other) noexcept
      : table_(other.table_), value_(std::exchange(other.value_, nullptr)) {}
  // Destroys the value held so far before taking over the other one; assigning a box to itself
  // leaves it untouched.
  PartialReflectBox& operator=(PartialReflectBox&& other) noexcept;
  PartialReflectBox(const PartialReflectBox&) = delete;
  PartialReflectBox& operator=(const PartialReflectBox&) = delete;
  ~PartialReflectBox();

  [[nodiscard]] const PartialReflectTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_ref() const { return PartialReflectRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_mut() { return PartialReflectMut(table_, value_); }
  const PartialReflectRef operator*() const { return as_ref(); }
  FmtResult debug(Formatter& f) const { return as_ref().debug(f); }

  // The owned value as Reflect, or this box back for a dynamic value.
  platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect() &&;
  // Releases the address before calling the table, so the operation becomes responsible for the
  // value and this box is left empty.
  ReflectViewOwned reflect_owned() &&;
  // Gives up ownership without destroying the value.
  void* release() { return std::exchange(value_, nullptr); }

 private:
  // Stays set after release or a move; a null value_ alone marks an empty box, and the destructor
  // tests for that.
  const PartialReflectTable* table_;
  void* value_;
};

// A value of a concrete reflected type through the Reflect table.
class ReflectRef {
 public:
  ReflectRef(const ReflectTable* table, const void* value) : table_(table), value_(value) {}

  [[nodiscard]] const ReflectTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  // Points at the `partial` member inside the ReflectTable, so no second table is needed and a
  // view made this way compares equal to `&own.partial` in exact_value.
  [[nodiscard]] PartialReflectRef as_partial() const;
  operator PartialReflectRef() const { return as_partial(); }

  [[nodiscard]] const TypeInfo& reflect_type_info() const;
  [[nodiscard]] TypeId type_id() const;
  [[nodiscard]] AnyRef as_any() const;
  [[nodiscard]] std::string_view type_path() const { return as_partial().type_path(); }
  FmtResult debug(Formatter& f) const { return as_partial().debug(f); }
  template <class T>
  [[nodiscard]] bool is() const {
    return type_id() == type_id_of<T>();
  }
  // Null when the value is not a T, so the result has to be tested before use.
  template <class T>
  [[nodiscard]] const T* downcast_ref() const {
    return as_any().downcast<T>();
  }

 private:
  const ReflectTable* table_;
  const void* value_;
};

// The mutable form of ReflectRef. Its methods are const because they leave the handle itself
// unchanged; the value behind it can still be written.
class ReflectMut {
 public:
  ReflectMut(const ReflectTable* table, void* value) : table_(table), value_(value) {}

  [[nodiscard]] const ReflectTable* table() const { return table_; }
  [[nodiscard]] void* data() const { return value_; }
  [[nodiscard]] ReflectRef as_ref() const { return ReflectRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const;
  operator ReflectRef() const { return as_ref(); }
  // Goes straight to the partial view because C++ applies at most one user-defined conversion
  // implicitly, so the route through ReflectRef would not be taken by itself.
  operator PartialReflectRef() const { return as_ref().as_partial(); }

  [[nodiscard]] AnyMut as_any_mut() const;
  // Moves `value` in when it is of this value's type; else gives it back.
  platform::base::Expected<void, ReflectBox> set(ReflectBox value) const;
  template <class T>
  [[nodiscard]] T* downcast_mut() const {
    return as_any_mut().downcast<T>();
  }

 private:
  const ReflectTable* table_;
  void* value_;
};

// An owned value of a concrete reflected type; dropping it destroys the value.
class ReflectBox {
 public:
  ReflectBox(const ReflectTable* table, void* value) : table_(table), value_(value) {}
  ReflectBox(ReflectBox&& other) noexcept
      : table_(other.table_), value_(std::exchange(other.value_, nullptr)) {}
  ReflectBox& operator=(ReflectBox&& other) noexcept;
  ReflectBox(const ReflectBox&) = delete;
  ReflectBox& operator=(const ReflectBox&) = delete;
  ~ReflectBox();

  [[nodiscard]] const ReflectTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] ReflectRef as_ref() const { return ReflectRef(table_, value_); }
  [[nodiscard]] ReflectMut as_mut() { return ReflectMut(table_, value_); }
  [[nodiscard]] PartialReflectRef as_partial() const { return as_ref().as_partial(); }
  FmtResult debug(Formatter& f) const { return as_ref().debug(f); }

  // Hands the same ownership to the partial family and leaves this box empty;
  // PartialReflectBox::try_into_reflect is the way back.
  PartialReflectBox into_partial_reflect() &&;
  // Gives up the box whatever T is wanted later, which is why the free function downcast compares
  // type ids first and can still return the box on a mismatch.
  AnyBox into_any() &&;
  // The caller takes over the value and must pass the address to an operation that consumes it or
  // to the table's `partial.destroy`; dropping the address leaks the value.
  void* release() { return std::exchange(value_, nullptr); }

 private:
  const ReflectTable* table_;
  void* value_;
};

}  // namespace kelvra_reflect
