#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicArray;
class ArrayIter;

// The Array operations of one type, after its PartialReflect table.
struct ArrayTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*get)(const void*, usize);  // 1
  std::optional<PartialReflectMut> (*get_mut)(void*, usize);    // 2
  usize (*len)(const void*);                                    // 3
  bool (*is_empty)(const void*);                                // 4
  // 5 (iter) is the shared ArrayIter over the value.
  std::vector<PartialReflectBox> (*drain)(void*);               // 6: consumes the owned value
  DynamicArray (*to_dynamic_array)(const void*);                // 7
  const ArrayInfo* (*get_represented_array_info)(const void*);  // 8
};

// Any array, read-only.
class ArrayRef {
 public:
  ArrayRef(const ArrayTable* table, const void* value) : table_(table), value_(value) {}
  ArrayRef(KindRef<ArrayTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const ArrayTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> get(usize index) const { return table_->get(value_, index); }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] bool is_empty() const { return table_->is_empty(value_); }
  [[nodiscard]] ArrayIter iter() const;
  [[nodiscard]] DynamicArray to_dynamic_array() const;
  [[nodiscard]] const ArrayInfo* get_represented_array_info() const {
    return table_->get_represented_array_info(value_);
  }

 private:
  const ArrayTable* table_;
  const void* value_;
};

// Any array, mutable.
class ArrayMut {
 public:
  ArrayMut(const ArrayTable* table, void* value) : table_(table), value_(value) {}
  ArrayMut(KindMut<ArrayTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] ArrayRef as_ref() const { return ArrayRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(usize index) const {
    return table_->get_mut(value_, index);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }

 private:
  const ArrayTable* table_;
  void* value_;
};

// Gives the elements of an owned array, consuming it.
std::vector<PartialReflectBox> drain(KindBox<ArrayTable> array);

// The elements of an array in order.
class ArrayIter {
 public:
  explicit ArrayIter(ArrayRef array) : array_(array) {}

  std::optional<PartialReflectRef> next() {
    std::optional<PartialReflectRef> value = array_.get(index_);
    if (value) ++index_;
    return value;
  }
  [[nodiscard]] usize index() const { return index_; }

 private:
  ArrayRef array_;
  usize index_ = 0;
};

inline ArrayIter ArrayRef::iter() const { return ArrayIter(*this); }

// The Array view of a value, if it gives one.
std::optional<ArrayRef> as_array(PartialReflectRef value);
std::optional<ArrayMut> as_array_mut(PartialReflectMut value);

// Shared behaviour of arrays: the to_dynamic copies of the elements in order,
// representing the value's represented type (unchecked).
DynamicArray array_to_dynamic_array(ArrayRef array);
// The ArrayInfo of the represented type when it is an array.
const ArrayInfo* array_represented_info(PartialReflectRef value);
// Fails unless the source is an array of the same length; then applies each
// element in order, passing the first element error on unchanged.
ApplyResult array_try_apply(ArrayMut array, PartialReflectRef source);
// The same checks as stops of their own, then each element's apply.
void array_apply(ArrayMut array, PartialReflectRef source);
// False unless the other value is an array of the same length; then the first
// element comparison that is not true, else true.
std::optional<bool> array_partial_eq(ArrayRef array, PartialReflectRef other);
// The element count and element hashes after the type id `owner`; none when
// an element has no hash.
std::optional<u64> array_hash(TypeId owner, ArrayRef array);
// List style: [a, b].
FmtResult array_debug(ArrayRef array, Formatter& f);

// An array that only has the shape: a fixed number of owned elements, and
// perhaps the TypeInfo of the array type it stands for.
class DynamicArray {
 public:
  // The elements in order; their count is the array's length.
  explicit DynamicArray(std::vector<PartialReflectBox> values) : values_(std::move(values)) {}
  DynamicArray(DynamicArray&&) noexcept = default;
  DynamicArray& operator=(DynamicArray&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; an array info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  [[nodiscard]] std::optional<PartialReflectRef> get(usize index) const;
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(usize index);
  [[nodiscard]] usize len() const { return values_.size(); }
  [[nodiscard]] bool is_empty() const { return values_.empty(); }
  [[nodiscard]] ArrayIter iter() const;
  [[nodiscard]] std::vector<PartialReflectBox> drain() && { return std::move(values_); }

  [[nodiscard]] ArrayRef as_array() const;
  [[nodiscard]] ArrayMut as_array_mut();

 private:
  friend DynamicArray array_to_dynamic_array(ArrayRef array);

  std::vector<PartialReflectBox> values_;
  const TypeInfo* represented_type_ = nullptr;
};

template <>
struct TypePath<DynamicArray> : NamedTypePath<sequence_detail::DYNAMIC_ARRAY_PATH> {};

namespace array_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const ArrayTable DYNAMIC_KIND;
}  // namespace array_detail

PartialReflectRef as_partial_reflect(const DynamicArray& value);
PartialReflectMut as_partial_reflect_mut(DynamicArray& value);
PartialReflectBox partial_reflect_box(DynamicArray value);

inline DynamicArray ArrayRef::to_dynamic_array() const { return table_->to_dynamic_array(value_); }

// ---- std::array<T, N> ----

namespace array_detail {
struct InfoDefinition;
}  // namespace array_detail

// Static type information of an array type; all arrays share one cell.
template <class T, std::size_t N>
struct Typed<std::array<T, N>> {
  static const TypeInfo& type_info() {
    return generic_type_info<array_detail::InfoDefinition, std::array<T, N>>(
        [] { return TypeInfo(ArrayInfo::of<std::array<T, N>, T>(N)); });
  }
};

// The operations of the array of N T's.
template <class T, std::size_t N>
struct ArrayOps : ConcreteBase<std::array<T, N>, ArrayOps<T, N>> {
  using A = std::array<T, N>;
  using Base = ConcreteBase<A, ArrayOps<T, N>>;
  using Base::self;

  static const ReflectTable TABLE;
  static const ArrayTable KIND;

  static void apply(void* p, PartialReflectRef source) { array_apply(ArrayMut(&KIND, p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return array_try_apply(ArrayMut(&KIND, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Array; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<4>, KindRef<ArrayTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<4>, KindMut<ArrayTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<4>,
                                                          KindBox<ArrayTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(array_to_dynamic_array(ArrayRef(&KIND, p)));
  }
  // An array is not cloned through reflection; a record holding one copies it itself.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void*) {
    return platform::base::Unexpected(
        ReflectCloneError::not_implemented(std::string(TypePath<A>::type_path())));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return array_hash(type_id_of<A>(), ArrayRef(&KIND, p));
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return array_partial_eq(ArrayRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return array_debug(ArrayRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> get(const void* p, usize index) {
    if (index >= N) return std::nullopt;
    return as_partial_reflect(self(p)[index]);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) {
    if (index >= N) return std::nullopt;
    return as_partial_reflect_mut(self(p)[index]);
  }
  static usize len(const void*) { return N; }
  static bool is_empty(const void*) { return N == 0; }
  static std::vector<PartialReflectBox> drain(void* p) {
    std::unique_ptr<A> owned(static_cast<A*>(p));
    std::vector<PartialReflectBox> out;
    out.reserve(N);
    for (T& element : *owned) out.push_back(partial_reflect_box(std::move(element)));
    return out;
  }
  static DynamicArray to_dynamic_array(const void* p) { return array_to_dynamic_array(ArrayRef(&KIND, p)); }
  static const ArrayInfo* represented_array_info(const void*) { return Typed<A>::type_info().as_array(); }
};

template <class T, std::size_t N>
constexpr ReflectTable ArrayOps<T, N>::TABLE = make_reflect_table<ArrayOps<T, N>>();

template <class T, std::size_t N>
constexpr ArrayTable ArrayOps<T, N>::KIND{
    .partial = &ArrayOps<T, N>::TABLE.partial,
    .get = &ArrayOps<T, N>::get,
    .get_mut = &ArrayOps<T, N>::get_mut,
    .len = &ArrayOps<T, N>::len,
    .is_empty = &ArrayOps<T, N>::is_empty,
    .drain = &ArrayOps<T, N>::drain,
    .to_dynamic_array = &ArrayOps<T, N>::to_dynamic_array,
    .get_represented_array_info = &ArrayOps<T, N>::represented_array_info,
};

template <class T, std::size_t N>
requires Reflected<T>
struct ReflectTableOf<std::array<T, N>> {
  static constexpr const ReflectTable* get() { return &ArrayOps<T, N>::TABLE; }
};

// An array from an Array view of the same length whose elements all convert.
template <class T, std::size_t N>
requires IsFromReflect<T>
struct FromReflect<std::array<T, N>> {
  static std::optional<std::array<T, N>> from_reflect(PartialReflectRef value) {
    std::optional<ArrayRef> array = as_array(value);
    if (!array || array->len() != N) return std::nullopt;
    std::array<std::optional<T>, N> parts;
    for (std::size_t i = 0; i < N; ++i) {
      std::optional<PartialReflectRef> element = array->get(i);
      if (element) parts[i] = FromReflect<T>::from_reflect(*element);
      if (!parts[i]) return std::nullopt;
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<T, N>{std::move(*parts[I])...};
    }
    (std::make_index_sequence<N>{});
  }
};

}  // namespace kelvra_reflect
