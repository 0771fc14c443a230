#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/serial/form.hpp>
#include <platform/serial/writer.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

// The serialisation records: a serialisable view of a reflected value for any writer of the
// serialisation layer, and the list of fields left out of a type's written form.
namespace kelvra_reflect {

// A value that writes itself with any platform::serial::Writer: either borrowed from an existing
// value (nothing to free; it must not outlive the value, nor the value change meanwhile) or owned
// (a value made for the write, destroyed with this object). Both write through the one table of
// their type.
class Serializable {
 public:
  enum class Kind : u8 { Owned, Borrowed };

  [[nodiscard]] static Serializable borrowed(const void* value,
                                             const platform::serial::SerializeTable& table) {
    return Serializable(Kind::Borrowed, const_cast<void*>(value), table);
  }
  // Takes `value`, which must have been made with `new` as the table's type.
  [[nodiscard]] static Serializable owned(void* value, const platform::serial::SerializeTable& table) {
    return Serializable(Kind::Owned, value, table);
  }

  Serializable(Serializable&& other) noexcept
      : kind_(other.kind_), value_(std::exchange(other.value_, nullptr)), table_(other.table_) {}
  Serializable& operator=(Serializable&& other) noexcept {
    if (this != &other) {
      reset();
      kind_ = other.kind_;
      value_ = std::exchange(other.value_, nullptr);
      table_ = other.table_;
    }
    return *this;
  }
  Serializable(const Serializable&) = delete;
  Serializable& operator=(const Serializable&) = delete;
  ~Serializable() { reset(); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool is_owned() const noexcept { return kind_ == Kind::Owned; }
  [[nodiscard]] bool is_borrowed() const noexcept { return kind_ == Kind::Borrowed; }
  // The value written: the borrowed one itself, or the owned one.
  [[nodiscard]] const void* value() const noexcept { return value_; }

  // The value as the serialisation layer's "something that writes itself".
  [[nodiscard]] platform::serial::Serialize as_serialize() const noexcept {
    return platform::serial::Serialize(value_, *table_);
  }
  platform::serial::Status write(platform::serial::Writer& writer) const {
    return table_->write(value_, writer);
  }

 private:
  Serializable(Kind kind, void* value, const platform::serial::SerializeTable& table)
      : kind_(kind), value_(value), table_(&table) {}
  void reset() noexcept {
    if (kind_ == Kind::Owned && value_ != nullptr) table_->destroy(std::exchange(value_, nullptr));
  }

  Kind kind_;
  void* value_;
  const platform::serial::SerializeTable* table_;
};

namespace serialize_detail {

// Stops the program: `value` is neither a T nor convertible into one.
[[noreturn]] void unconvertible(std::string_view type_path, PartialReflectRef value);

template <class T>
Serializable make_serializable(PartialReflectRef value) {
  if (std::optional<ReflectRef> concrete = value.try_as_reflect()) {
    if (concrete->as_any().type_id() == type_id_of<T>()) {
      return Serializable::borrowed(concrete->data(), platform::serial::SERIALIZE_TABLE<T>);
    }
  }
  std::optional<T> made = FromReflect<T>::from_reflect(value);
  if (!made) unconvertible(TypePath<T>::type_path(), value);
  return Serializable::owned(new T(std::move(*made)), platform::serial::SERIALIZE_TABLE<T>);
}

}  // namespace serialize_detail

// Makes a serialisable view of a reflected value of one type: the value itself when it is of that
// type, else a new value built from it through the type's FromReflect (a dynamic value that
// represents the type takes this way). A value that is neither stops the program: the caller must
// hand in a value of, or representing, the record's type.
struct ReflectSerialize {
  Serializable (*make_serializable_fn)(PartialReflectRef);

  [[nodiscard]] Serializable make_serializable(PartialReflectRef value) const {
    return make_serializable_fn(value);
  }

  template <Reflected T>
  requires IsFromReflect<T> && platform::serial::Serializable<T>
  static ReflectSerialize from_type() {
    return ReflectSerialize{.make_serializable_fn = &serialize_detail::make_serializable<T>};
  }
};

// A field left out of a type's written form: makes the value that stands for it when reading.
struct SkippedField {
  ReflectBox (*default_fn)();

  // A new, independent value on each call.
  [[nodiscard]] ReflectBox generate_default() const { return default_fn(); }

  // A skipped field of type T that reads as T's default value.
  template <Reflected T>
  requires std::is_default_constructible_v<T>
  static SkippedField default_of() {
    return SkippedField{.default_fn = [] { return reflect_box(T{}); }};
  }
};

// The skipped fields of a struct, tuple struct or enum variant, by field index (the field's position
// in the declared field list; for an enum, the one list applies to whichever variant is read).
class SerializationData {
 public:
  using Map = platform::base::HashMap<usize, SkippedField>;

  SerializationData() = default;
  SerializationData(std::initializer_list<std::pair<usize, SkippedField>> fields) {
    for (const auto& [index, field] : fields) skipped_.insert_or_assign(index, field);
  }
  // A later entry for an index replaces an earlier one.
  void insert(usize index, SkippedField field) { skipped_.insert_or_assign(index, field); }

  [[nodiscard]] bool is_field_skipped(usize index) const {
    return !skipped_.empty() && skipped_.find(index) != skipped_.end();
  }
  // The skipped field at `index`, or null.
  [[nodiscard]] const SkippedField* get(usize index) const {
    if (skipped_.empty()) return nullptr;
    auto it = skipped_.find(index);
    return it != skipped_.end() ? &it->second : nullptr;
  }
  // A new value for the skipped field at `index`; none when that field is not skipped.
  [[nodiscard]] std::optional<ReflectBox> generate_default(usize index) const {
    const SkippedField* field = get(index);
    if (field == nullptr) return std::nullopt;
    return field->generate_default();
  }
  // Every entry once, as (index, field) pairs, in no particular order.
  [[nodiscard]] const Map& iter_skipped() const noexcept { return skipped_; }
  [[nodiscard]] usize len() const noexcept { return skipped_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return skipped_.empty(); }

 private:
  Map skipped_;
};

}  // namespace kelvra_reflect
