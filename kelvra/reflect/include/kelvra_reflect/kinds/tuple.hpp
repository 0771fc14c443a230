#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicTuple;

// The Tuple operations of one type, after its PartialReflect table.
struct TupleTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*field)(const void*, usize);  // 1
  std::optional<PartialReflectMut> (*field_mut)(void*, usize);    // 2
  usize (*field_len)(const void*);                                // 3
  // 4 (iter_fields) is the shared TupleFieldIter over the value.
  std::vector<PartialReflectBox> (*drain)(void*);               // 5: consumes the owned value
  DynamicTuple (*to_dynamic_tuple)(const void*);                // 6
  const TupleInfo* (*get_represented_tuple_info)(const void*);  // 7
};

class TupleFieldIter;

// Any tuple, read-only.
class TupleRef {
 public:
  TupleRef(const TupleTable* table, const void* value) : table_(table), value_(value) {}
  TupleRef(KindRef<TupleTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const TupleTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> field(usize index) const {
    return table_->field(value_, index);
  }
  [[nodiscard]] usize field_len() const { return table_->field_len(value_); }
  [[nodiscard]] TupleFieldIter iter_fields() const;
  [[nodiscard]] DynamicTuple to_dynamic_tuple() const;
  [[nodiscard]] const TupleInfo* get_represented_tuple_info() const {
    return table_->get_represented_tuple_info(value_);
  }

 private:
  const TupleTable* table_;
  const void* value_;
};

// Any tuple, mutable.
class TupleMut {
 public:
  TupleMut(const TupleTable* table, void* value) : table_(table), value_(value) {}
  TupleMut(KindMut<TupleTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] TupleRef as_ref() const { return TupleRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(usize index) const {
    return table_->field_mut(value_, index);
  }
  [[nodiscard]] usize field_len() const { return table_->field_len(value_); }

 private:
  const TupleTable* table_;
  void* value_;
};

// Gives the fields of an owned tuple, consuming it.
std::vector<PartialReflectBox> drain(KindBox<TupleTable> tuple);

// The fields of a tuple in order. Reports the fields still to come as both
// bounds of its length: the field count before iteration starts.
class TupleFieldIter {
 public:
  explicit TupleFieldIter(TupleRef tuple) : tuple_(tuple) {}

  std::optional<PartialReflectRef> next() {
    std::optional<PartialReflectRef> value = tuple_.field(index_);
    if (value) ++index_;
    return value;
  }
  [[nodiscard]] std::pair<usize, std::optional<usize>> size_hint() const {
    const usize len = tuple_.field_len();
    const usize rest = index_ < len ? len - index_ : 0;
    return {rest, rest};
  }
  [[nodiscard]] usize index() const { return index_; }

 private:
  TupleRef tuple_;
  usize index_ = 0;
};

inline TupleFieldIter TupleRef::iter_fields() const { return TupleFieldIter(*this); }

// The Tuple view of a value, if it gives one.
std::optional<TupleRef> as_tuple(PartialReflectRef value);
std::optional<TupleMut> as_tuple_mut(PartialReflectMut value);

// Shared behaviour of tuples: the to_dynamic copies of the fields in order,
// representing the value's represented type (unchecked).
DynamicTuple tuple_to_dynamic_tuple(TupleRef tuple);
// The TupleInfo of the represented type when it is a tuple.
const TupleInfo* tuple_represented_info(PartialReflectRef value);
// Applies the source's fields below this tuple's field count, in order; the
// first error is passed on, fields applied before it keep their contents.
ApplyResult tuple_try_apply(TupleMut tuple, PartialReflectRef source);
// tuple_try_apply; an error stops the program with its display message.
void tuple_apply(TupleMut tuple, PartialReflectRef source);
// False unless the other value is a tuple of the same length; then the first
// field comparison that is not true, else true.
std::optional<bool> tuple_partial_eq(TupleRef tuple, PartialReflectRef other);
// Tuple style with an empty name: (a, b), (a,) or nothing.
FmtResult tuple_debug(TupleRef tuple, Formatter& f);

// A tuple that only has the shape: owned fields, and perhaps the TypeInfo of
// the tuple type it stands for.
class DynamicTuple {
 public:
  DynamicTuple() = default;
  DynamicTuple(DynamicTuple&&) noexcept = default;
  DynamicTuple& operator=(DynamicTuple&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; a tuple info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  // Appends a field; the tuple no longer represents any type.
  void insert_boxed(PartialReflectBox value);
  template <Reflected T>
  void insert(T value) {
    insert_boxed(partial_reflect_box(std::move(value)));
  }

  [[nodiscard]] std::optional<PartialReflectRef> field(usize index) const {
    if (index >= fields_.size()) return std::nullopt;
    return fields_[index].as_ref();
  }
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(usize index) {
    if (index >= fields_.size()) return std::nullopt;
    return fields_[index].as_mut();
  }
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] TupleFieldIter iter_fields() const;
  [[nodiscard]] std::vector<PartialReflectBox> drain() && { return std::move(fields_); }
  // A dynamic tuple struct taking over the fields in order, representing no
  // type (whatever this tuple represented).
  template <class TupleStruct>
  [[nodiscard]] TupleStruct into_tuple_struct() && {
    TupleStruct out;
    for (PartialReflectBox& field : fields_) out.insert_boxed(std::move(field));
    fields_.clear();
    return out;
  }

  [[nodiscard]] TupleRef as_tuple() const;
  [[nodiscard]] TupleMut as_tuple_mut();

 private:
  friend DynamicTuple tuple_to_dynamic_tuple(TupleRef tuple);

  const TypeInfo* represented_type_ = nullptr;
  std::vector<PartialReflectBox> fields_;
};

template <>
struct TypePath<DynamicTuple> : NamedTypePath<sequence_detail::DYNAMIC_TUPLE_PATH> {};

namespace tuple_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const TupleTable DYNAMIC_KIND;
}  // namespace tuple_detail

PartialReflectRef as_partial_reflect(const DynamicTuple& value);
PartialReflectMut as_partial_reflect_mut(DynamicTuple& value);
PartialReflectBox partial_reflect_box(DynamicTuple value);

inline DynamicTuple TupleRef::to_dynamic_tuple() const { return table_->to_dynamic_tuple(value_); }

// ---- std::tuple<...>, with the unit value std::tuple<> ----

namespace tuple_detail {

struct InfoDefinition;

template <class Tuple, class F, std::size_t... I>
void visit_at(Tuple& tuple, usize index, F&& f, std::index_sequence<I...>) {
  (void)((I == index ? (f(std::get<I>(tuple)), true) : false) || ...);
}

}  // namespace tuple_detail

// Static type information of a tuple type, kept in the tuples' one cell.
template <class... Ts>
struct Typed<std::tuple<Ts...>> {
  static const TypeInfo& type_info() {
    return generic_type_info<tuple_detail::InfoDefinition, std::tuple<Ts...>>([] {
      std::vector<UnnamedField> fields;
      fields.reserve(sizeof...(Ts));
      [&]<std::size_t... I>(std::index_sequence<I...>) { (fields.push_back(UnnamedField::of<Ts>(I)), ...); }
      (std::index_sequence_for<Ts...>{});
      return TypeInfo(TupleInfo::of<std::tuple<Ts...>>(fields));
    });
  }
};

// The operations of the concrete tuple types.
template <class... Ts>
struct TupleOps : ConcreteBase<std::tuple<Ts...>, TupleOps<Ts...>> {
  using T = std::tuple<Ts...>;
  using Base = ConcreteBase<T, TupleOps<Ts...>>;
  using Base::self;
  static constexpr usize LEN = sizeof...(Ts);
  static constexpr bool UNIT = LEN == 0;

  static const ReflectTable TABLE;
  static const TupleTable KIND;

  // The unit value applies like any value (a failure stops with the standard
  // message); tuples with fields stop with the error's display message alone.
  static void apply(void* p, PartialReflectRef source) {
    if constexpr (UNIT) {
      defaults::apply(TABLE.partial, p, source);
    } else {
      tuple_apply(TupleMut(&KIND, p), source);
    }
  }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return tuple_try_apply(TupleMut(&KIND, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Tuple; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<2>, KindRef<TupleTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<2>, KindMut<TupleTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<2>,
                                                          KindBox<TupleTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(tuple_to_dynamic_tuple(TupleRef(&KIND, p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    std::optional<ReflectCloneError> failure;
    std::tuple<std::optional<Ts>...> parts;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (failure) return;
            using E = std::tuple_element_t<I, T>;
            auto part = as_partial_reflect(std::get<I>(self(p))).reflect_clone();
            if (!part) {
              failure.emplace(std::move(part).error());
              return;
            }
            // An element's clone is always of the element's own type.
            auto taken = take<E>(std::move(*part));
            if (!taken) platform::base::panic("`Reflect::reflect_clone` should return the same type");
            std::get<I>(parts).emplace(std::move(*taken));
          }(),
          ...);
    }
    (std::index_sequence_for<Ts...>{});
    if (failure) return platform::base::Unexpected(std::move(*failure));
    return std::apply([](auto&... part) { return ReflectBox(&TABLE, new T(std::move(*part)...)); }, parts);
  }
  // Tuples have no reflected hash.
  static std::optional<u64> reflect_hash(const void* p) { return defaults::reflect_hash(p); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return tuple_partial_eq(TupleRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return tuple_debug(TupleRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> field(const void* p, usize index) {
    std::optional<PartialReflectRef> out;
    tuple_detail::visit_at(
        self(p), index, [&](const auto& e) { out.emplace(as_partial_reflect(e)); },
        std::index_sequence_for<Ts...>{});
    return out;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) {
    std::optional<PartialReflectMut> out;
    tuple_detail::visit_at(
        self(p), index, [&](auto& e) { out.emplace(as_partial_reflect_mut(e)); },
        std::index_sequence_for<Ts...>{});
    return out;
  }
  static usize field_len(const void*) { return LEN; }
  static std::vector<PartialReflectBox> drain(void* p) {
    std::unique_ptr<T> owned(static_cast<T*>(p));
    std::vector<PartialReflectBox> out;
    out.reserve(LEN);
    std::apply([&](auto&... e) { (out.push_back(partial_reflect_box(std::move(e))), ...); }, *owned);
    return out;
  }
  static DynamicTuple to_dynamic_tuple(const void* p) { return tuple_to_dynamic_tuple(TupleRef(&KIND, p)); }
  static const TupleInfo* represented_tuple_info(const void*) { return Typed<T>::type_info().as_tuple(); }
};

template <class... Ts>
constexpr ReflectTable TupleOps<Ts...>::TABLE = make_reflect_table<TupleOps<Ts...>>();

template <class... Ts>
constexpr TupleTable TupleOps<Ts...>::KIND{
    .partial = &TupleOps<Ts...>::TABLE.partial,
    .field = &TupleOps<Ts...>::field,
    .field_mut = &TupleOps<Ts...>::field_mut,
    .field_len = &TupleOps<Ts...>::field_len,
    .drain = &TupleOps<Ts...>::drain,
    .to_dynamic_tuple = &TupleOps<Ts...>::to_dynamic_tuple,
    .get_represented_tuple_info = &TupleOps<Ts...>::represented_tuple_info,
};

template <class... Ts>
requires(Reflected<Ts>&&...) struct ReflectTableOf<std::tuple<Ts...>> {
  static constexpr const ReflectTable* get() { return &TupleOps<Ts...>::TABLE; }
};

// A tuple type from a Tuple view whose first fields all convert; further
// fields are ignored.
template <class... Ts>
requires(IsFromReflect<Ts>&&...) struct FromReflect<std::tuple<Ts...>> {
  static std::optional<std::tuple<Ts...>> from_reflect(PartialReflectRef value) {
    std::optional<TupleRef> tuple = as_tuple(value);
    if (!tuple) return std::nullopt;
    std::tuple<std::optional<Ts>...> parts;
    bool complete = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (!complete) return;
            std::optional<PartialReflectRef> field = tuple->field(I);
            if (field) std::get<I>(parts) = FromReflect<Ts>::from_reflect(*field);
            complete = std::get<I>(parts).has_value();
          }(),
          ...);
    }
    (std::index_sequence_for<Ts...>{});
    if (!complete) return std::nullopt;
    return std::apply([](auto&... part) { return std::tuple<Ts...>(std::move(*part)...); }, parts);
  }
};

}  // namespace kelvra_reflect
