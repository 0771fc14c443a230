// The reflection of `WindowEvent`: 27 tuple variants, each holding one field, the message of the
// variant's name (the alternative itself).

#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include "event_names.hpp"

#include <platform/base/panic.hpp>

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_window::event::event_reflect {

namespace {

using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::usize;

// The count comes from the variant type itself, so a new alternative enlarges the table and the
// loops below without an edit. `window_event_variant_name` must then answer for the new index too,
// in the same order.
constexpr usize WINDOW_EVENT_VARIANT_COUNT = std::variant_size_v<WindowEventVariant>;
template <usize I>
using WindowEventPayload = std::variant_alternative_t<I, WindowEventVariant>;

// One entry per variant, made from the payload type.
struct WindowEventVariantOps {
  // The accessors use `std::get<I>`, which throws when another alternative is active. An entry
  // must therefore be chosen by the event's own current index, as `WindowEventOps` does.
  PartialReflectRef (*payload)(const WindowEvent&);
  PartialReflectMut (*payload_mut)(WindowEvent&);
  // The variant from a reflected payload, or none when it does not convert.
  std::optional<WindowEvent> (*build)(PartialReflectRef);
  // `try_apply` uses this to name the wanted type in its mismatch error, when no payload value of
  // that type exists to ask.
  std::string_view (*payload_type_path)();
  kelvra_reflect::UnnamedField (*payload_field)();
  // A payload's hash, none when its type has none.
  std::optional<kelvra_reflect::u64> (*payload_hash)(const WindowEvent&);
};

// Each lambda captures nothing, so it converts to a plain function pointer, with `I` fixed at
// compile time. That turns a run-time variant index into typed access through a single array
// lookup.
template <usize I>
constexpr WindowEventVariantOps window_event_variant_ops() {
  using P = WindowEventPayload<I>;
  return WindowEventVariantOps{
      .payload = [](const WindowEvent& e) { return kelvra_reflect::as_partial_reflect(std::get<I>(e)); },
      .payload_mut = [](WindowEvent& e) { return kelvra_reflect::as_partial_reflect_mut(std::get<I>(e)); },
      .build = [](PartialReflectRef field) -> std::optional<WindowEvent> {
        // A payload that does not convert ends the build here, before any event is constructed.
        std::optional<P> payload = kelvra_reflect::FromReflect<P>::from_reflect(field);
        if (!payload) return std::nullopt;
        // Constructing by index selects exactly alternative `I`. Constructing from the payload
        // alone would leave the choice to overload resolution among the alternatives.
        return WindowEvent(std::in_place_index<I>, std::move(*payload));
      },
      .payload_type_path = [] { return kelvra_reflect::TypePath<P>::type_path(); },
      .payload_field = [] { return kelvra_reflect::UnnamedField::of<P>(0); },
      .payload_hash =
          [](const WindowEvent& e) {
            return kelvra_reflect::as_partial_reflect(std::get<I>(e)).reflect_hash();
          },
  };
}

// The lambda runs at once and expands the indices in order, so slot 0 serves alternative 0 and,
// with 27 variants, slot 26 the last. Lookups by `index()` rely on slot and variant index being
// equal.
constexpr std::array<WindowEventVariantOps, WINDOW_EVENT_VARIANT_COUNT> WINDOW_EVENT_VARIANTS =
    []<usize... I>(std::index_sequence<I...>) {
  return std::array<WindowEventVariantOps, WINDOW_EVENT_VARIANT_COUNT>{window_event_variant_ops<I>()...};
}
(std::make_index_sequence<WINDOW_EVENT_VARIANT_COUNT>{});

// This maps a name to this enum's own index by scanning the declared names; the match is exact and
// case-sensitive. Both `try_apply` and `window_event_from_reflect` use it, so they accept the same
// names.
std::optional<usize> window_event_variant_named(std::string_view name) {
  for (usize i = 0; i < WINDOW_EVENT_VARIANT_COUNT; ++i) {
    const std::string_view declared = window_event_variant_name(i);
    if (declared.size() == name.size() && declared == name) return i;
  }
  return std::nullopt;
}

// The registration's description: the pointer views, then conversion; no default.
struct WindowEventDesc {
  using Type = WindowEvent;
  static constexpr bool DEFAULT = false;
};

// The operations receive an untyped pointer, which `self` turns back into a `WindowEvent`; passing
// a pointer to anything else is undefined behaviour. `index` then selects the slot of
// `WINDOW_EVENT_VARIANTS` that does the typed work.
struct WindowEventOps : kelvra_reflect::CopyEnumBase<WindowEvent, WindowEventOps> {
  using Base = kelvra_reflect::CopyEnumBase<WindowEvent, WindowEventOps>;
  using Base::as_enum_ref;
  using Base::self;
  using ApplyError = kelvra_reflect::ApplyError;
  using VariantShape = kelvra_reflect::VariantShape;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = WINDOW_EVENT_TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static usize index(const void* p) { return self(p).index(); }

  // ---- Enum operations: every variant is a tuple of one field ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Lookups by name answer none for every string, because the single field has a position and no
  // name. Callers have to ask for position 0.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static kelvra_reflect::OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    // Position 0 is the only one that exists, in step with `field_len` returning 1; position 1 or
    // higher gives none and the payload is not touched.
    if (at != 0) return std::nullopt;
    return WINDOW_EVENT_VARIANTS[index(p)].payload(self(p));
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    if (at != 0) return std::nullopt;
    return WINDOW_EVENT_VARIANTS[index(p)].payload_mut(self(p));
  }
  static usize field_len(const void*) { return 1; }
  static std::string_view variant_name(const void* p) { return window_event_variant_name(index(p)); }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void*) { return VariantShape::Tuple; }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Tuple; }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return window_event_type_info().as_enum();
  }

  // ---- PartialReflect operations ----

  // The same variant name applies the source's fields in place (a tuple source's field 0 onto the
  // payload); another name rebuilds the value from the source's field 0, replacing it only once
  // the new payload is whole.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    // The source may be any reflected enum, not just a `WindowEvent`: no type check is made, and
    // what follows is decided by variant name.
    std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      // The view pairs `KIND` with `p`, so the shared helper reaches the payload through the field
      // operations of this same struct. The active alternative stays as it is.
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    // The index is looked up by name in this enum and not taken from the source, whose own
    // numbering may differ.
    std::optional<usize> target = window_event_variant_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(WINDOW_EVENT_PATH.full), std::string(name)));
    }
    std::optional<PartialReflectRef> offered = from->field_at(0);
    // A source variant of the right name but without a field 0, such as a unit variant, stops here
    // with ".0" as the missing field.
    if (!offered) return platform::base::Unexpected(ApplyError::missing_enum_field(std::string(name), ".0"));
    std::optional<WindowEvent> built = WINDOW_EVENT_VARIANTS[*target].build(*offered);
    if (!built) {
      return platform::base::Unexpected(
          ApplyError::mismatched_types(std::string(offered->type_path()),
                                       std::string(WINDOW_EVENT_VARIANTS[*target].payload_type_path())));
    }
    self(p) = std::move(*built);
    return {};
  }
  // The type, the variant name, the tuple shape and the payload's hash; none without one.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    // The payload is hashed first because its type may have no hash, and then the whole event has
    // none.
    std::optional<kelvra_reflect::u64> payload = WINDOW_EVENT_VARIANTS[index(p)].payload_hash(self(p));
    if (!payload) return std::nullopt;
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<WindowEvent>());
    // Feeding the name separates variants whose payload hashes happen to be equal. The payload
    // enters as its finished 64-bit hash and not field by field.
    hasher.write_bytes(variant_name(p));
    hasher.write_u64(static_cast<kelvra_reflect::u64>(VariantShape::Tuple));
    hasher.write_u64(*payload);
    return hasher.finish();
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return Base::own_debug(p, f);
  }
};

// The definition stands outside the class because `enum_table` needs `WindowEventOps` complete,
// with all its operations declared. Inside the class there is only the declaration.
constexpr kelvra_reflect::EnumTable WindowEventOps::KIND = kelvra_reflect::enum_table<WindowEventOps>();

// The comma fold registers the payload types from left to right, in variant order. With an empty
// sequence it would do nothing.
template <usize... I>
void register_window_event_payloads(kelvra_reflect::TypeRegistry& registry, std::index_sequence<I...>) {
  (registry.register_type<WindowEventPayload<I>>(), ...);
}

}  // namespace

constinit const kelvra_reflect::ReflectTable WINDOW_EVENT_TABLE =
    kelvra_reflect::make_reflect_table<WindowEventOps>();

// The payloads' information is reached through each field when asked, not built here.
const kelvra_reflect::TypeInfo& window_event_type_info() {
  // The cell is constant-initialised, so it needs no start-up order. The closure fills it on the
  // first request, and later calls return the stored information.
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<kelvra_reflect::VariantInfo> variants;
    variants.reserve(WINDOW_EVENT_VARIANT_COUNT);
    for (usize i = 0; i < WINDOW_EVENT_VARIANT_COUNT; ++i) {
      const kelvra_reflect::UnnamedField fields[] = {WINDOW_EVENT_VARIANTS[i].payload_field()};
      // The same `i` picks the name and the payload field, so name 3 is paired with alternative 3.
      // A name list in another order would compile and describe the wrong payloads.
      variants.emplace_back(kelvra_reflect::TupleVariantInfo(window_event_variant_name(i), fields));
    }
    return kelvra_reflect::TypeInfo(kelvra_reflect::EnumInfo::of<WindowEvent>(variants));
  });
}

// None for a name that is no variant; a payload variant needs a field 0 that converts.
std::optional<WindowEvent> window_event_from_reflect(kelvra_reflect::PartialReflectRef value) {
  // This follows the same steps as the rebuilding branch of `try_apply`, but a non-enum, an
  // unknown name, a missing field 0 and a failed conversion all give the same empty result.
  std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  std::optional<usize> target = window_event_variant_named(name);
  if (!target) return std::nullopt;
  std::optional<PartialReflectRef> field = source->field_at(0);
  if (!field) return std::nullopt;
  return WINDOW_EVENT_VARIANTS[*target].build(*field);
}

kelvra_reflect::TypeRegistration window_event_registration() {
  return kelvra_reflect::enum_registration<WindowEventDesc>();
}

void register_window_event_dependencies(kelvra_reflect::TypeRegistry& registry) {
  // The sequence spans the full count, so a new alternative's payload is registered without a
  // change here.
  register_window_event_payloads(registry, std::make_index_sequence<WINDOW_EVENT_VARIANT_COUNT>{});
}

}  // namespace kelvra_window::event::event_reflect
