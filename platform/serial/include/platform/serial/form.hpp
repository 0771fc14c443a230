#pragma once

#include "platform/serial/error.hpp"
#include "platform/serial/reader.hpp"
#include "platform/serial/visitor.hpp"
#include "platform/serial/writer.hpp"

#include <array>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

// How a C++ type is written and read: Form<T> with
//   static Status write(const T& value, Writer& writer);
//   static Result<T> read(Reader& reader);
// given here for bool, the integers, float, double, char32_t (a character),
// std::string, std::monostate (the unit value), std::optional, std::vector,
// std::array, std::pair, std::tuple, std::map, std::unordered_map, std::set
// and std::unordered_set. Plain records get theirs from Record (below).
namespace platform::serial {

template <class T, class = void>
struct Form;

template <class T>
concept Serializable = requires(const T& value, Writer& writer, Reader& reader) {
  { Form<T>::write(value, writer) } -> std::same_as<Status>;
  { Form<T>::read(reader) } -> std::same_as<Result<T>>;
};

template <class T>
Status write(const T& value, Writer& writer) {
  return Form<T>::write(value, writer);
}

template <class T>
Result<T> read(Reader& reader) {
  return Form<T>::read(reader);
}

namespace detail {
template <class T>
Status write_erased(const void* value, Writer& writer) {
  return Form<T>::write(*static_cast<const T*>(value), writer);
}
template <class T>
void destroy_erased(void* value) noexcept {
  delete static_cast<T*>(value);
}
}  // namespace detail

// The one table of T: writes with Form<T>, destroys a `new`-allocated T.
template <class T>
inline constexpr SerializeTable SERIALIZE_TABLE{&detail::write_erased<T>, &detail::destroy_erased<T>};

template <class T>
Serialize Serialize::of(const T& value) noexcept {
  return Serialize(&value, SERIALIZE_TABLE<T>);
}

// A read request that reads one T with Form<T> and keeps it.
template <class T>
class ValueSeed final : public Seed {
 public:
  Status read(Reader& reader) override {
    auto result = Form<T>::read(reader);
    if (!result) return fail(std::move(result).error());
    value.emplace(std::move(*result));
    return {};
  }
  std::optional<T> value;
};

template <class T>
Result<std::optional<T>> SeqAccess::next_element() {
  ValueSeed<T> seed;
  auto more = next_element_seed(seed);
  if (!more) return fail(std::move(more).error());
  return std::move(seed.value);
}

template <class T>
Result<std::optional<T>> MapAccess::next_key() {
  ValueSeed<T> seed;
  auto more = next_key_seed(seed);
  if (!more) return fail(std::move(more).error());
  return std::move(seed.value);
}

template <class T>
Result<T> MapAccess::next_value() {
  ValueSeed<T> seed;
  if (auto r = next_value_seed(seed); !r) return fail(std::move(r).error());
  return std::move(*seed.value);
}

template <class T>
Result<T> VariantAccess::newtype_variant() {
  ValueSeed<T> seed;
  if (auto r = newtype_variant_seed(seed); !r) return fail(std::move(r).error());
  return std::move(*seed.value);
}

// A visitor that produces one T into `value`.
template <class T>
class ValueVisitor : public Visitor {
 public:
  std::optional<T> value;

 protected:
  Status done(T v) {
    value.emplace(std::move(v));
    return {};
  }
};

// Runs `read` (a call of one Reader function with the visitor) and takes the value out.
template <class T, class V, class F>
Result<T> read_with(V& visitor, F&& read) {
  if (auto r = std::forward<F>(read)(visitor); !r) return fail(std::move(r).error());
  if (!visitor.value) return fail(Error::custom("the reader gave no value for " + visitor.expecting()));
  return std::move(*visitor.value);
}

// ---- scalars ----

template <>
struct Form<bool> {
  static Status write(bool value, Writer& writer) { return writer.write_bool(value); }
  static Result<bool> read(Reader& reader);
};

namespace detail {
template <class T>
concept PlainInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// "u8", "i64", "u128" by width and signedness.
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    case 8:
      return is_signed ? "i64" : "u64";
    default:
      return is_signed ? "i128" : "u128";
  }
}

template <class T>
class IntegerVisitor final : public ValueVisitor<T> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(integer_name<T>()); }
  Status visit_i64(i64 v) override { return take(static_cast<i128>(v)); }
  Status visit_u64(u64 v) override { return take(static_cast<u128>(v)); }
  Status visit_i128(i128 v) override { return take(v); }
  Status visit_u128(u128 v) override { return take(v); }

 private:
  Status take(i128 v) {
    if (v < 0) {
      if constexpr (std::is_signed_v<T>) {
        if (sizeof(T) == 16 || v >= static_cast<i128>(std::numeric_limits<T>::min())) {
          return this->done(static_cast<T>(v));
        }
      }
      return fail(Error::invalid_value(Unexpected::signed_integer(v), expecting()));
    }
    return take(static_cast<u128>(v));
  }
  Status take(u128 v) {
    if (sizeof(T) == 16 && !std::is_signed_v<T>) return this->done(static_cast<T>(v));
    constexpr u128 max = sizeof(T) == 16 ? static_cast<u128>(std::numeric_limits<i128>::max())
                                         : static_cast<u128>(std::numeric_limits<T>::max());
    if (v > max) return fail(Error::invalid_value(Unexpected::unsigned_integer(v), expecting()));
    return this->done(static_cast<T>(v));
  }
};
}  // namespace detail

template <detail::PlainInteger T>
struct Form<T> {
  static Status write(T value, Writer& writer) {
    constexpr bool is_signed = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) {
      return is_signed ? writer.write_i8(static_cast<i8>(value)) : writer.write_u8(static_cast<u8>(value));
    } else if constexpr (sizeof(T) == 2) {
      return is_signed ? writer.write_i16(static_cast<i16>(value))
                       : writer.write_u16(static_cast<u16>(value));
    } else if constexpr (sizeof(T) == 4) {
      return is_signed ? writer.write_i32(static_cast<i32>(value))
                       : writer.write_u32(static_cast<u32>(value));
    } else if constexpr (sizeof(T) == 8) {
      return is_signed ? writer.write_i64(static_cast<i64>(value))
                       : writer.write_u64(static_cast<u64>(value));
    } else {
      return is_signed ? writer.write_i128(static_cast<i128>(value))
                       : writer.write_u128(static_cast<u128>(value));
    }
  }
  static Result<T> read(Reader& reader) {
    detail::IntegerVisitor<T> visitor;
    return read_with<T>(visitor, [&](Visitor& v) {
      constexpr bool is_signed = std::is_signed_v<T>;
      if constexpr (sizeof(T) == 1) {
        return is_signed ? reader.read_i8(v) : reader.read_u8(v);
      } else if constexpr (sizeof(T) == 2) {
        return is_signed ? reader.read_i16(v) : reader.read_u16(v);
      } else if constexpr (sizeof(T) == 4) {
        return is_signed ? reader.read_i32(v) : reader.read_u32(v);
      } else if constexpr (sizeof(T) == 8) {
        return is_signed ? reader.read_i64(v) : reader.read_u64(v);
      } else {
        return is_signed ? reader.read_i128(v) : reader.read_u128(v);
      }
    });
  }
};

namespace detail {
// The 128-bit integers, which the standard traits do not count as integers in strict mode.
template <class T>
class WideIntegerVisitor final : public ValueVisitor<T> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::is_same_v<T, i128> ? "i128" : "u128"; }
  Status visit_i64(i64 v) override { return visit_i128(v); }
  Status visit_u64(u64 v) override { return visit_u128(v); }
  Status visit_i128(i128 v) override {
    if constexpr (std::is_same_v<T, u128>) {
      if (v < 0) return fail(Error::invalid_value(Unexpected::signed_integer(v), expecting()));
    }
    return this->done(static_cast<T>(v));
  }
  Status visit_u128(u128 v) override {
    if constexpr (std::is_same_v<T, i128>) {
      if (v > (~u128(0) >> 1))
        return fail(Error::invalid_value(Unexpected::unsigned_integer(v), expecting()));
    }
    return this->done(static_cast<T>(v));
  }
};
}  // namespace detail

template <>
struct Form<i128> {
  static Status write(i128 value, Writer& writer) { return writer.write_i128(value); }
  static Result<i128> read(Reader& reader) {
    detail::WideIntegerVisitor<i128> visitor;
    return read_with<i128>(visitor, [&](Visitor& v) { return reader.read_i128(v); });
  }
};

template <>
struct Form<u128> {
  static Status write(u128 value, Writer& writer) { return writer.write_u128(value); }
  static Result<u128> read(Reader& reader) {
    detail::WideIntegerVisitor<u128> visitor;
    return read_with<u128>(visitor, [&](Visitor& v) { return reader.read_u128(v); });
  }
};

template <>
struct Form<f32> {
  static Status write(f32 value, Writer& writer) { return writer.write_f32(value); }
  static Result<f32> read(Reader& reader);
};

template <>
struct Form<f64> {
  static Status write(f64 value, Writer& writer) { return writer.write_f64(value); }
  static Result<f64> read(Reader& reader);
};

template <>
struct Form<char32_t> {
  static Status write(char32_t value, Writer& writer) { return writer.write_char(value); }
  static Result<char32_t> read(Reader& reader);
};

template <>
struct Form<std::string> {
  static Status write(const std::string& value, Writer& writer) { return writer.write_str(value); }
  static Result<std::string> read(Reader& reader);
};

template <>
struct Form<std::monostate> {
  static Status write(std::monostate, Writer& writer) { return writer.write_unit(); }
  static Result<std::monostate> read(Reader& reader);
};

// ---- containers ----

template <class T>
struct Form<std::optional<T>> {
  static Status write(const std::optional<T>& value, Writer& writer) {
    if (!value) return writer.write_none();
    return writer.write_some(Serialize::of(*value));
  }
  static Result<std::optional<T>> read(Reader& reader) {
    struct V final : ValueVisitor<std::optional<T>> {
      [[nodiscard]] std::string expecting() const override { return "option"; }
      Status visit_none() override { return this->done(std::nullopt); }
      Status visit_some(Reader& inner) override {
        auto value = Form<T>::read(inner);
        if (!value) return fail(std::move(value).error());
        return this->done(std::optional<T>(std::move(*value)));
      }
    } visitor;
    return read_with<std::optional<T>>(visitor, [&](Visitor& v) { return reader.read_option(v); });
  }
};

namespace detail {
template <class C>
Status write_sequence(const C& items, Writer& writer) {
  auto seq = writer.write_seq(items.size());
  if (!seq) return fail(std::move(seq).error());
  for (const auto& item : items) {
    if (auto r = (*seq)->element(Serialize::of(item)); !r) return r;
  }
  return (*seq)->end();
}

// Reads a sequence of T, handing each element to `add`; never sized from a hint.
template <class C, class T, class Add>
Result<C> read_sequence(Reader& reader, Add add) {
  struct V final : ValueVisitor<C> {
    explicit V(Add a) : add(std::move(a)) {}
    [[nodiscard]] std::string expecting() const override { return "a sequence"; }
    Status visit_seq(SeqAccess& seq) override {
      C out;
      for (;;) {
        auto item = seq.template next_element<T>();
        if (!item) return fail(std::move(item).error());
        if (!*item) break;
        add(out, std::move(**item));
      }
      return this->done(std::move(out));
    }
    Add add;
  } visitor(std::move(add));
  return read_with<C>(visitor, [&](Visitor& v) { return reader.read_seq(v); });
}

template <class C>
Status write_mapping(const C& entries, Writer& writer) {
  auto map = writer.write_map(entries.size());
  if (!map) return fail(std::move(map).error());
  for (const auto& [key, value] : entries) {
    if (auto r = (*map)->entry(Serialize::of(key), Serialize::of(value)); !r) return r;
  }
  return (*map)->end();
}

// Reads a map; a key given twice keeps its later value.
template <class C, class K, class V>
Result<C> read_mapping(Reader& reader) {
  struct Vis final : ValueVisitor<C> {
    [[nodiscard]] std::string expecting() const override { return "a map"; }
    Status visit_map(MapAccess& map) override {
      C out;
      for (;;) {
        auto key = map.template next_key<K>();
        if (!key) return fail(std::move(key).error());
        if (!*key) break;
        auto value = map.template next_value<V>();
        if (!value) return fail(std::move(value).error());
        out.insert_or_assign(std::move(**key), std::move(*value));
      }
      return this->done(std::move(out));
    }
  } visitor;
  return read_with<C>(visitor, [&](Visitor& v) { return reader.read_map(v); });
}

template <class Tuple, usize... I>
Status write_tuple_elements(const Tuple& value, SeqWriter& seq, std::index_sequence<I...>) {
  Status status;
  ((status = seq.element(Serialize::of(std::get<I>(value)))) && ...);
  return status;
}

template <class Tuple, usize... I>
Status read_tuple_elements(Tuple& out, SeqAccess& seq, const std::string& expected,
                           std::index_sequence<I...>) {
  Status status;
  auto one = [&]<usize K>(std::integral_constant<usize, K>) {
    auto item = seq.template next_element<std::tuple_element_t<K, Tuple>>();
    if (!item) {
      status = fail(std::move(item).error());
    } else if (!*item) {
      status = fail(Error::invalid_length(K, expected));
    } else {
      std::get<K>(out) = std::move(**item);
    }
    return static_cast<bool>(status);
  };
  (one(std::integral_constant<usize, I>{}) && ...);
  return status;
}
}  // namespace detail

template <class T, class A>
struct Form<std::vector<T, A>> {
  static Status write(const std::vector<T, A>& value, Writer& writer) {
    return detail::write_sequence(value, writer);
  }
  static Result<std::vector<T, A>> read(Reader& reader) {
    return detail::read_sequence<std::vector<T, A>, T>(
        reader, [](std::vector<T, A>& out, T&& v) { out.push_back(std::move(v)); });
  }
};

template <class T, class C, class A>
struct Form<std::set<T, C, A>> {
  static Status write(const std::set<T, C, A>& value, Writer& writer) {
    return detail::write_sequence(value, writer);
  }
  static Result<std::set<T, C, A>> read(Reader& reader) {
    return detail::read_sequence<std::set<T, C, A>, T>(
        reader, [](std::set<T, C, A>& out, T&& v) { out.insert(std::move(v)); });
  }
};

template <class T, class H, class E, class A>
struct Form<std::unordered_set<T, H, E, A>> {
  using Set = std::unordered_set<T, H, E, A>;
  static Status write(const Set& value, Writer& writer) { return detail::write_sequence(value, writer); }
  static Result<Set> read(Reader& reader) {
    return detail::read_sequence<Set, T>(reader, [](Set& out, T&& v) { out.insert(std::move(v)); });
  }
};

template <class K, class V, class C, class A>
struct Form<std::map<K, V, C, A>> {
  static Status write(const std::map<K, V, C, A>& value, Writer& writer) {
    return detail::write_mapping(value, writer);
  }
  static Result<std::map<K, V, C, A>> read(Reader& reader) {
    return detail::read_mapping<std::map<K, V, C, A>, K, V>(reader);
  }
};

template <class K, class V, class H, class E, class A>
struct Form<std::unordered_map<K, V, H, E, A>> {
  using Map = std::unordered_map<K, V, H, E, A>;
  static Status write(const Map& value, Writer& writer) { return detail::write_mapping(value, writer); }
  static Result<Map> read(Reader& reader) { return detail::read_mapping<Map, K, V>(reader); }
};

// A fixed-length array is a tuple of its length.
template <class T, usize N>
struct Form<std::array<T, N>> {
  static Status write(const std::array<T, N>& value, Writer& writer) {
    auto seq = writer.write_tuple(N);
    if (!seq) return fail(std::move(seq).error());
    for (const auto& item : value) {
      if (auto r = (*seq)->element(Serialize::of(item)); !r) return r;
    }
    return (*seq)->end();
  }
  static Result<std::array<T, N>> read(Reader& reader) requires std::default_initializable<T> {
    struct V final : ValueVisitor<std::array<T, N>> {
      [[nodiscard]] std::string expecting() const override {
        return "an array of length " + std::to_string(N);
      }
      Status visit_seq(SeqAccess& seq) override {
        std::array<T, N> out{};
        for (usize i = 0; i < N; ++i) {
          auto item = seq.template next_element<T>();
          if (!item) return fail(std::move(item).error());
          if (!*item) return fail(Error::invalid_length(i, expecting()));
          out[i] = std::move(**item);
        }
        return this->done(std::move(out));
      }
    } visitor;
    return read_with<std::array<T, N>>(visitor, [&](Visitor& v) { return reader.read_tuple(N, v); });
  }
};

template <class... Ts>
struct Form<std::tuple<Ts...>> {
  using Tuple = std::tuple<Ts...>;
  static Status write(const Tuple& value, Writer& writer) {
    auto seq = writer.write_tuple(sizeof...(Ts));
    if (!seq) return fail(std::move(seq).error());
    if (auto r = detail::write_tuple_elements(value, **seq, std::index_sequence_for<Ts...>{}); !r) return r;
    return (*seq)->end();
  }
  static Result<Tuple> read(Reader& reader) {
    struct V final : ValueVisitor<Tuple> {
      [[nodiscard]] std::string expecting() const override {
        return "a tuple of size " + std::to_string(sizeof...(Ts));
      }
      Status visit_seq(SeqAccess& seq) override {
        Tuple out{};
        if (auto r = detail::read_tuple_elements(out, seq, expecting(), std::index_sequence_for<Ts...>{});
            !r) {
          return r;
        }
        return this->done(std::move(out));
      }
    } visitor;
    return read_with<Tuple>(visitor, [&](Visitor& v) { return reader.read_tuple(sizeof...(Ts), v); });
  }
};

template <class A, class B>
struct Form<std::pair<A, B>> {
  static Status write(const std::pair<A, B>& value, Writer& writer) {
    return Form<std::tuple<A, B>>::write(std::tuple<A, B>(value.first, value.second), writer);
  }
  static Result<std::pair<A, B>> read(Reader& reader) {
    auto t = Form<std::tuple<A, B>>::read(reader);
    if (!t) return fail(std::move(t).error());
    return std::pair<A, B>(std::move(std::get<0>(*t)), std::move(std::get<1>(*t)));
  }
};

// ---- plain records ----

// One named field of a record type T, held as a member pointer.
template <class T, class M>
struct FieldRef {
  std::string_view name;
  M T::*member;
};

template <class T, class M>
constexpr FieldRef<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// What reading does with a field name the record does not have.
enum class UnknownFields {
  Skip,  // the value is read (it must be well formed) and dropped
  Deny,  // unknown_field error listing the record's fields
};

namespace detail {
template <class M>
inline constexpr bool IS_OPTIONAL = false;
template <class M>
inline constexpr bool IS_OPTIONAL<std::optional<M>> = true;
}  // namespace detail

// The written and read form of a plain record: a struct of its name with its
// fields in order. Fields of std::optional type are optional: an absent
// value is not written, and a missing field reads as none. Every other field
// is required (missing_field); a field given twice is duplicate_field.
//
//   inline constexpr auto SETTINGS_FORM = serial::record<Settings>(
//       "Settings", serial::field("width", &Settings::width), serial::field("title", &Settings::title));
//   template <> struct serial::Form<Settings> {
//     static Status write(const Settings& v, Writer& w) { return SETTINGS_FORM.write(v, w); }
//     static Result<Settings> read(Reader& r) { return SETTINGS_FORM.read(r); }
//   };
template <class T, class... Ms>
class Record {
 public:
  static constexpr usize COUNT = sizeof...(Ms);

  constexpr Record(std::string_view name, UnknownFields unknown, FieldRef<T, Ms>... fields)
      : name_(name), unknown_(unknown), fields_(fields...), names_{fields.name...} {}

  [[nodiscard]] constexpr std::string_view name() const { return name_; }
  [[nodiscard]] constexpr std::span<const std::string_view> field_names() const { return names_; }

  Status write(const T& value, Writer& writer) const {
    auto out = writer.write_struct(name_, present_count(value));
    if (!out) return fail(std::move(out).error());
    return write_fields(value, **out);
  }

  // As a struct variant `variant` (at `index`) of the enum `enum_name`.
  Status write_variant(const T& value, Writer& writer, std::string_view enum_name, u32 index,
                       std::string_view variant) const {
    auto out = writer.write_struct_variant(enum_name, index, variant, present_count(value));
    if (!out) return fail(std::move(out).error());
    return write_fields(value, **out);
  }

  Result<T> read(Reader& reader) const {
    FieldsVisitor visitor(*this);
    return read_with<T>(visitor, [&](Visitor& v) { return reader.read_struct(name_, names_, v); });
  }

  // The payload of a struct variant.
  Result<T> read_variant(VariantAccess& access) const {
    FieldsVisitor visitor(*this);
    return read_with<T>(visitor, [&](Visitor& v) { return access.struct_variant(names_, v); });
  }

 private:
  class FieldsVisitor final : public ValueVisitor<T> {
   public:
    explicit FieldsVisitor(const Record& record) : record_(record) {}
    [[nodiscard]] std::string expecting() const override { return "struct " + std::string(record_.name_); }
    Status visit_map(MapAccess& map) override {
      T out{};
      std::array<bool, COUNT> seen{};
      for (;;) {
        IdentifierSeed key;
        auto more = map.next_key_seed(key);
        if (!more) return fail(std::move(more).error());
        if (!*more) break;
        usize index = COUNT;
        for (usize i = 0; i < COUNT; ++i) {
          if (record_.names_[i] == key.value) index = i;
        }
        if (index == COUNT) {
          if (record_.unknown_ == UnknownFields::Deny) {
            return fail(Error::unknown_field(key.value, record_.names_));
          }
          if (auto r = map.skip_value(); !r) return r;
          continue;
        }
        if (seen[index]) return fail(Error::duplicate_field(key.value));
        seen[index] = true;
        if (auto r = record_.read_field(out, map, index, std::index_sequence_for<Ms...>{}); !r) return r;
      }
      if (auto r = record_.check_missing(seen, std::index_sequence_for<Ms...>{}); !r) return r;
      return this->done(std::move(out));
    }

   private:
    const Record& record_;
  };

  usize present_count(const T& value) const {
    usize count = 0;
    auto one = [&](const auto& fr) {
      const auto& member = value.*(fr.member);
      if constexpr (detail::IS_OPTIONAL<std::remove_cvref_t<decltype(member)>>) {
        if (!member) return;
      }
      ++count;
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, fields_);
    return count;
  }

  Status write_fields(const T& value, StructWriter& out) const {
    Status status;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fr) {
            const auto& member = value.*(fr.member);
            using M = std::remove_cvref_t<decltype(member)>;
            if constexpr (detail::IS_OPTIONAL<M>) {
              if (!member) {
                status = out.skip_field(fr.name);
                return static_cast<bool>(status);
              }
            }
            status = out.field(fr.name, Serialize::of(member));
            return static_cast<bool>(status);
          };
          (one(f) && ...);
        },
        fields_);
    if (!status) return status;
    return out.end();
  }

  template <usize... I>
  Status read_field(T& out, MapAccess& map, usize index, std::index_sequence<I...>) const {
    Status status;
    auto one = [&]<usize K>(std::integral_constant<usize, K>) {
      if (K != index) return false;
      const auto& fr = std::get<K>(fields_);
      using M = std::remove_cvref_t<decltype(out.*(fr.member))>;
      auto value = map.template next_value<M>();
      if (!value) {
        status = fail(std::move(value).error());
      } else {
        out.*(fr.member) = std::move(*value);
      }
      return true;
    };
    (one(std::integral_constant<usize, I>{}) || ...);
    return status;
  }

  template <usize... I>
  Status check_missing(const std::array<bool, COUNT>& seen, std::index_sequence<I...>) const {
    Status status;
    auto one = [&]<usize K>(std::integral_constant<usize, K>) {
      const auto& fr = std::get<K>(fields_);
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*(fr.member))>;
      if (!seen[K] && !detail::IS_OPTIONAL<M>) {
        status = fail(Error::missing_field(fr.name));
        return false;
      }
      return true;
    };
    (one(std::integral_constant<usize, I>{}) && ...);
    return status;
  }

  std::string_view name_;
  UnknownFields unknown_;
  std::tuple<FieldRef<T, Ms>...> fields_;
  std::array<std::string_view, COUNT> names_;
};

// A record whose unknown fields are skipped.
template <class T, class... Ms>
constexpr Record<T, Ms...> record(std::string_view name, FieldRef<T, Ms>... fields) {
  return Record<T, Ms...>(name, UnknownFields::Skip, fields...);
}

// A record whose unknown fields are errors.
template <class T, class... Ms>
constexpr Record<T, Ms...> strict_record(std::string_view name, FieldRef<T, Ms>... fields) {
  return Record<T, Ms...>(name, UnknownFields::Deny, fields...);
}

}  // namespace platform::serial
