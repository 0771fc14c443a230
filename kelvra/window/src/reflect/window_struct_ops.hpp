#pragma once

// The generated struct operations of the window records, with one shortcut: a source struct that
// lists its fields in our declaration order (the dynamic copies and scene text usually do) finds
// each field at its own index, and only a name out of place is looked up among all the names.
// A source that is a concrete value of the type itself applies and converts whole, by the type's
// own copy, which is what every field's apply from its own type does. The results are those of the
// generic struct rules.

#include <kelvra_reflect/declare/own_struct_ops.hpp>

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

  // Field names are short: compared in place, eight bytes at a time, without a library call.
  static bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    std::size_t k = 0;
    for (; k + 8 <= a.size(); k += 8) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      if (x != y) return false;
    }
    for (; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  // Our field named as the source's field `i`.
  static std::optional<usize> target_of(usize i, std::string_view name) {
    if (i < N && same_name(NAMES[i], name)) return i;
    return index_of(name);
  }

  static const T* same_type(PartialReflectRef source) {
    std::optional<kelvra_reflect::ReflectRef> reflect = source.try_as_reflect();
    return reflect ? reflect->as_any().template downcast<T>() : nullptr;
  }

  // Each field of the source, in its order, applied to our field of that name; names we lack are
  // passed over; the first error is answered, the fields applied before it keep their values.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    if (const T* whole = same_type(source)) {
      Base::self(p) = *whole;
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
