// The reflection of the three message enums: `Ime` and `FileDragAndDrop` through the variant-enum
// operations, `AppLifecycle` through the unit-enum operations.

#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/declare/variant_enum_ops.hpp>

#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>

#include <kelvra_reflect/cell.hpp>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

namespace kelvra_window::event::event_reflect {

namespace {

using kelvra_reflect::EnumForm;
using kelvra_reflect::field;
using kelvra_reflect::struct_variant;

// The hash of one message field as the enum hash feeds it. The pre-edit cursor is a pair, and pairs
// answer no reflected hash of their own: it is hashed here from the option's type, its variant name
// and shape and the two positions, so that every `Ime` has a hash.
template <class M>
std::optional<kelvra_reflect::u64> event_field_hash(const M& value) {
  return kelvra_reflect::as_partial_reflect(value).reflect_hash();
}
// Overload resolution prefers this plain function to the template above on an equal match, so a
// cursor comes here and other field types go to the template. It has to stay declared before
// `EventEnumForms::field_hash`, whose unqualified call would otherwise find the template alone.
std::optional<kelvra_reflect::u64> event_field_hash(const ime::PreeditCursor& cursor) {
  kelvra_reflect::ReflectHasher hasher;
  hasher.write_type_id(kelvra_reflect::type_id_of<ime::PreeditCursor>());
  if (!cursor) {
    // An absent cursor still feeds its name and shape, so it does not hash like `Some((0, 0))`:
    // the first feeds "None" and the unit shape, the second "Some", the tuple shape, 0 and 0.
    hasher.write_bytes("None");
    hasher.write_u64(static_cast<kelvra_reflect::u64>(kelvra_reflect::VariantShape::Unit));
  } else {
    hasher.write_bytes("Some");
    hasher.write_u64(static_cast<kelvra_reflect::u64>(kelvra_reflect::VariantShape::Tuple));
    // The order of the two writes is part of the hash: (2, 5) feeds 2 then 5, while (5, 2) feeds 5
    // then 2. The casts give both positions the same 64-bit width on each platform.
    hasher.write_u64(static_cast<kelvra_reflect::u64>(std::get<0>(*cursor)));
    hasher.write_u64(static_cast<kelvra_reflect::u64>(std::get<1>(*cursor)));
  }
  // Both branches end here with a value, so a cursor is never the field that leaves an `Ime`
  // without a hash.
  return hasher.finish();
}

// Both enums of struct variants: own equality, debug text and copy; the enum hash with the fields
// hashed by `event_field_hash`; no default.
struct EventEnumForms {
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = false;
  template <class M>
  static std::optional<kelvra_reflect::u64> field_hash(const M& value) {
    // The static type `M` picks the overload at compile time, so one hook serves both enums and
    // the cursor needs no special case in their descriptors.
    return event_field_hash(value);
  }
};

struct ImeDesc : EventEnumForms {
  using Type = Ime;
  // This binds a reference to a table defined further down, which is itself built from operations
  // that use this descriptor. The circle holds because a constant reference needs only the table's
  // address, not its finished contents.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = IME_TABLE;
  // Each string is the reflected name and each member pointer the storage behind it. Renaming a
  // member breaks the build here, but a changed string compiles and silently changes the reflected
  // name.
  static constexpr auto VARIANTS = std::tuple(
      struct_variant("Preedit", field("window", &ime::Preedit::window), field("value", &ime::Preedit::value),
                     field("cursor", &ime::Preedit::cursor)),
      struct_variant("Commit", field("window", &ime::Commit::window), field("value", &ime::Commit::value)),
      struct_variant("Enabled", field("window", &ime::Enabled::window)),
      struct_variant("Disabled", field("window", &ime::Disabled::window)));
};

// `DroppedFile` and `HoveredFile` expose the same two field names, but the pointers belong to
// different structs. A line copied between them must have its struct changed as well as its
// variant name.
struct FileDragAndDropDesc : EventEnumForms {
  using Type = FileDragAndDrop;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = FILE_DRAG_AND_DROP_TABLE;
  static constexpr auto VARIANTS =
      std::tuple(struct_variant("DroppedFile", field("window", &file_drag_and_drop::DroppedFile::window),
                                field("path_buf", &file_drag_and_drop::DroppedFile::path_buf)),
                 struct_variant("HoveredFile", field("window", &file_drag_and_drop::HoveredFile::window),
                                field("path_buf", &file_drag_and_drop::HoveredFile::path_buf)),
                 struct_variant("HoveredFileCanceled",
                                field("window", &file_drag_and_drop::HoveredFileCanceled::window)));
};

using ImeOps = kelvra_reflect::VariantEnumOps<ImeDesc>;
using FileDragAndDropOps = kelvra_reflect::VariantEnumOps<FileDragAndDropDesc>;

// ---- AppLifecycle: five unit variants; the stored value is the variant index ----

constexpr std::array<std::string_view, 5> APP_LIFECYCLE_VARIANTS{"Idle", "Running", "WillSuspend",
                                                                 "Suspended", "WillResume"};

struct AppLifecycleDesc {
  using Type = AppLifecycle;
  // The span does not own the names. It views the namespace-scope array, which has static storage,
  // so it stays valid for the whole run; a temporary array here would not do.
  static constexpr std::span<const std::string_view> NAMES{APP_LIFECYCLE_VARIANTS};
  static constexpr const kelvra_reflect::ReflectTable& TABLE = APP_LIFECYCLE_TABLE;
  // This enum does not inherit `EventEnumForms`: its variants have no fields, so there is no
  // `field_hash` hook, and the hash form is `Reflected` where the other two enums use `Own`.
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Own;
  static constexpr bool DEFAULT = false;
};

}  // namespace

// `constinit` makes the build fail if the table cannot be computed at compile time. The table is
// therefore ready before any dynamic initialiser runs, in whatever order translation units start.
constinit const kelvra_reflect::ReflectTable IME_TABLE = kelvra_reflect::make_reflect_table<ImeOps>();
constinit const kelvra_reflect::ReflectTable FILE_DRAG_AND_DROP_TABLE =
    kelvra_reflect::make_reflect_table<FileDragAndDropOps>();
constinit const kelvra_reflect::ReflectTable APP_LIFECYCLE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<AppLifecycleDesc>>();

const kelvra_reflect::TypeInfo& ime_type_info() { return ImeOps::type_info(); }
const kelvra_reflect::TypeInfo& file_drag_and_drop_type_info() { return FileDragAndDropOps::type_info(); }
const kelvra_reflect::TypeInfo& app_lifecycle_type_info() {
  return kelvra_reflect::unit_enum_type_info<AppLifecycleDesc>();
}

// An empty optional is the only failure signal of the three conversions; no reason for the failure
// comes with it.
std::optional<Ime> ime_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return ImeOps::from_reflect(value);
}
std::optional<FileDragAndDrop> file_drag_and_drop_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return FileDragAndDropOps::from_reflect(value);
}
std::optional<AppLifecycle> app_lifecycle_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<AppLifecycleDesc>(value);
}

kelvra_reflect::TypeRegistration ime_registration() { return kelvra_reflect::enum_registration<ImeDesc>(); }
kelvra_reflect::TypeRegistration file_drag_and_drop_registration() {
  return kelvra_reflect::enum_registration<FileDragAndDropDesc>();
}
kelvra_reflect::TypeRegistration app_lifecycle_registration() {
  return kelvra_reflect::enum_registration<AppLifecycleDesc>();
}

// Registration goes by type and not by field, so one `Entity` line is enough although all four
// variants have a `window`. A variant field of a new type needs its own line here.
void register_ime_dependencies(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<std::string>();
  registry.register_type<ime::PreeditCursor>();
}
// `std::filesystem::path` is listed once for the `path_buf` of two variants. `AppLifecycle` has no
// function like this one, since its unit variants have no field types to register.
void register_file_drag_and_drop_dependencies(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<std::filesystem::path>();
}

}  // namespace kelvra_window::event::event_reflect
