#pragma once

// The generated struct operations of the window records, with one shortcut: a source struct that
// lists its fields in our declaration order (the dynamic copies and scene text usually do) finds
// each field at its own index, and only a name out of place is looked up among all the names.
// A source that is a concrete value of the type itself applies and converts whole, by the type's
// own copy, which is what every field's apply from its own type does. The results are those of the
// generic struct rules.

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <platform/base/panic.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_window::window {

template <class T, class Own>
struct WindowStructOps : kelvra_reflect::OwnStructOps<T, Own> {
  using Base = kelvra_reflect::OwnStructOps<T, Own>;
  using Base::index_of;
  using Base::MUTS;
  using Base::N;
  using Base::NAMES;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using StructRef = kelvra_reflect::StructRef;
  using usize = kelvra_reflect::usize;

  // Field names are short: compared in place, in words that may overlap, so that the number of
  // branches depends on the length class only and not on each byte.
  static std::uint64_t word8(const char* p) noexcept {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint32_t word4(const char* p) noexcept {
    std::uint32_t w = 0;
    std::memcpy(&w, p, 4);
    return w;
  }
  static bool same_name(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
      for (std::size_t k = 0; k + 8 < n; k += 8) {
        if (word8(x + k) != word8(y + k)) return false;
      }
      return word8(x + n - 8) == word8(y + n - 8);
    }
    if (n >= 4) return ((word4(x) ^ word4(y)) | (word4(x + n - 4) ^ word4(y + n - 4))) == 0;
    if (n == 0) return true;
    // One to three bytes: the first, the middle and the last cover them all.
    return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
  }

  // Our field named as the source's field `i`.
  static std::optional<usize> target_of(usize i, std::string_view name) {
    if (i < N && same_name(NAMES[i], name)) return i;
    return index_of(name);
  }

  static const T* same_type(PartialReflectRef source) {
    return kelvra_reflect::exact_value<T>(source, Own::TABLE);
  }

  // Each field of the source, in its order, applied to our field of that name; names we lack are
  // passed over; the first error is answered, the fields applied before it keep their values.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* whole = same_type(source)) {
      Base::self(p) = *whole;
      return {};
    }
    // A dynamic struct, the usual source, is read in place; it names every field it holds.
    if (const kelvra_reflect::DynamicStruct* dynamic = kelvra_reflect::DynamicStruct::of(source)) {
      for (usize i = 0; i < dynamic->field_len(); ++i) {
        std::optional<usize> target = target_of(i, *dynamic->name_at(i));
        if (!target) continue;
        if (kelvra_reflect::ApplyResult r = MUTS[*target](p).try_apply(*dynamic->field_at(i)); !r) return r;
      }
      return {};
    }
    std::optional<StructRef> from = kelvra_reflect::as_struct(source);
    if (!from) {
      return platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_kinds(
          source.reflect_kind(), kelvra_reflect::ReflectKind::Struct));
    }
    for (usize i = 0;; ++i) {
      std::optional<PartialReflectRef> value = from->field_at(i);
      if (!value) return {};
      kelvra_reflect::OptionalText name = from->name_at(i);
      if (!name) {
        platform::base::panic("struct `" + std::string(source.type_path()) + "` yields field " +
                              std::to_string(i) + " without a name");
      }
      std::optional<usize> target = target_of(i, *name);
      if (!target) continue;
      if (kelvra_reflect::ApplyResult r = MUTS[*target](p).try_apply(*value); !r) return r;
    }
  }

  // From any struct view, each field by name, starting from the default.
  static std::optional<T> from_reflect(PartialReflectRef value) {
    if (const T* whole = same_type(value)) return *whole;
    if (const kelvra_reflect::DynamicStruct* dynamic = kelvra_reflect::DynamicStruct::of(value)) {
      return Base::from_fields([&](usize i) -> std::optional<PartialReflectRef> {
        kelvra_reflect::OptionalText name = dynamic->name_at(i);
        if (name && same_name(*name, NAMES[i])) return dynamic->field_at(i);
        return dynamic->field(NAMES[i]);
      });
    }
    std::optional<StructRef> from = kelvra_reflect::as_struct(value);
    if (!from) return std::nullopt;
    return Base::from_fields([&](usize i) -> std::optional<PartialReflectRef> {
      kelvra_reflect::OptionalText name = from->name_at(i);
      if (name && same_name(*name, NAMES[i])) return from->field_at(i);
      return from->field(NAMES[i]);
    });
  }
};

}  // namespace kelvra_window::window
