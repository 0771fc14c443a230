// The reflection of the three message enums: `Ime` and `FileDragAndDrop` through the record-enum
// operations, `AppLifecycle` as an enum of unit variants.

#include "kelvra_window/reflect/event.hpp"

#include "event_names.hpp"
#include "reflect/event_enum_ops.hpp"

#include <kelvra_reflect/cell.hpp>

#include <array>
#include <string>
#include <string_view>
#include <tuple>

namespace kelvra_window::event::event_reflect {

void event_unknown_variant_stop(std::string_view name, std::string_view enum_path) {
  std::string message = "variant with name `";
  message += name;
  message += "` does not exist on enum `";
  message += enum_path;
  message += "`";
  platform::base::panic(message);
}

namespace {

using kelvra_reflect::field;
using kelvra_reflect::struct_variant;

struct ImeDesc {
  using Type = Ime;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = IME_TABLE;
  static constexpr auto VARIANTS = std::tuple(
      struct_variant("Preedit", field("window", &ime::Preedit::window), field("value", &ime::Preedit::value),
                     field("cursor", &ime::Preedit::cursor)),
      struct_variant("Commit", field("window", &ime::Commit::window), field("value", &ime::Commit::value)),
      struct_variant("Enabled", field("window", &ime::Enabled::window)),
      struct_variant("Disabled", field("window", &ime::Disabled::window)));
};

struct FileDragAndDropDesc {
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

using ImeOps = RecordEnumOps<ImeDesc>;
using FileDragAndDropOps = RecordEnumOps<FileDragAndDropDesc>;

// ---- AppLifecycle: five unit variants; the stored value is the variant index ----

constexpr std::array<std::string_view, 5> APP_LIFECYCLE_VARIANTS{"Idle", "Running", "WillSuspend",
                                                                 "Suspended", "WillResume"};

std::optional<AppLifecycle> app_lifecycle_named(std::string_view name) {
  for (std::size_t i = 0; i < APP_LIFECYCLE_VARIANTS.size(); ++i) {
    if (APP_LIFECYCLE_VARIANTS[i] == name) return static_cast<AppLifecycle>(i);
  }
  return std::nullopt;
}

struct AppLifecycleOps : kelvra_reflect::ConcreteBase<AppLifecycle, AppLifecycleOps> {
  using Base = kelvra_reflect::ConcreteBase<AppLifecycle, AppLifecycleOps>;
  using Base::self;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using VariantShape = kelvra_reflect::VariantShape;
  using usize = kelvra_reflect::usize;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = APP_LIFECYCLE_TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static kelvra_reflect::EnumRef as_enum_ref(const void* p) { return kelvra_reflect::EnumRef(&KIND, p); }
  static usize index(const void* p) { return static_cast<usize>(self(p)); }

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static kelvra_reflect::OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::enum_defaults::iter_fields(as_enum_ref(p));
  }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return app_lifecycle_name(self(p)); }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::DynamicEnum::from_ref(as_enum_ref(p));
  }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static std::string variant_path(const void* p) {
    std::string out(APP_LIFECYCLE_PATH.full);
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return app_lifecycle_type_info().as_enum();
  }

  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    using kelvra_reflect::ApplyError;
    std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    std::optional<AppLifecycle> target = app_lifecycle_named(from->variant_name());
    if (!target) {
      return platform::base::Unexpected(ApplyError::unknown_variant(std::string(APP_LIFECYCLE_PATH.full),
                                                                    std::string(from->variant_name())));
    }
    self(p) = *target;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) { return kelvra_reflect::enum_view(&KIND, p); }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) { return kelvra_reflect::enum_view_mut(&KIND, p); }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&KIND, Base::into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(as_enum_ref(p));
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    return kelvra_reflect::ReflectBox(&TABLE, new AppLifecycle(self(p)));
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<AppLifecycle>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.write_str(variant_name(p));
  }
};

constexpr kelvra_reflect::EnumTable AppLifecycleOps::KIND{
    .partial = &AppLifecycleOps::TABLE.partial,
    .field = &AppLifecycleOps::field,
    .field_at = &AppLifecycleOps::field_at,
    .field_mut = &AppLifecycleOps::field_mut,
    .field_at_mut = &AppLifecycleOps::field_at_mut,
    .index_of = &AppLifecycleOps::index_of,
    .name_at = &AppLifecycleOps::name_at,
    .iter_fields = &AppLifecycleOps::iter_fields,
    .field_len = &AppLifecycleOps::field_len,
    .variant_name = &AppLifecycleOps::variant_name,
    .variant_index = &AppLifecycleOps::variant_index,
    .variant_type = &AppLifecycleOps::variant_type,
    .to_dynamic_enum = &AppLifecycleOps::to_dynamic_enum,
    .is_variant = &AppLifecycleOps::is_variant,
    .variant_path = &AppLifecycleOps::variant_path,
    .get_represented_enum_info = &AppLifecycleOps::represented_enum_info,
};

}  // namespace

constinit const kelvra_reflect::ReflectTable IME_TABLE = kelvra_reflect::make_reflect_table<ImeOps>();
constinit const kelvra_reflect::ReflectTable FILE_DRAG_AND_DROP_TABLE =
    kelvra_reflect::make_reflect_table<FileDragAndDropOps>();
constinit const kelvra_reflect::ReflectTable APP_LIFECYCLE_TABLE =
    kelvra_reflect::make_reflect_table<AppLifecycleOps>();

const kelvra_reflect::TypeInfo& ime_type_info() {
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init([] { return record_enum_type_info<ImeDesc>(); });
}
const kelvra_reflect::TypeInfo& file_drag_and_drop_type_info() {
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init([] { return record_enum_type_info<FileDragAndDropDesc>(); });
}
const kelvra_reflect::TypeInfo& app_lifecycle_type_info() {
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<kelvra_reflect::VariantInfo> variants;
    for (std::string_view name : APP_LIFECYCLE_VARIANTS)
      variants.emplace_back(kelvra_reflect::UnitVariantInfo(name));
    return kelvra_reflect::TypeInfo(kelvra_reflect::EnumInfo::of<AppLifecycle>(variants));
  });
}

std::optional<Ime> ime_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return ImeOps::from_reflect(value);
}
std::optional<FileDragAndDrop> file_drag_and_drop_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return FileDragAndDropOps::from_reflect(value);
}
std::optional<AppLifecycle> app_lifecycle_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  if (auto found = app_lifecycle_named(source->variant_name())) return found;
  event_unknown_variant_stop(source->variant_name(), APP_LIFECYCLE_PATH.full);
}

kelvra_reflect::TypeRegistration ime_registration() { return event_enum_registration<Ime>(); }
kelvra_reflect::TypeRegistration file_drag_and_drop_registration() {
  return event_enum_registration<FileDragAndDrop>();
}
kelvra_reflect::TypeRegistration app_lifecycle_registration() {
  return event_enum_registration<AppLifecycle>();
}

void register_ime_dependencies(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<std::string>();
  registry.register_type<ime::PreeditCursor>();
}
void register_file_drag_and_drop_dependencies(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
  registry.register_type<std::filesystem::path>();
}

}  // namespace kelvra_window::event::event_reflect
