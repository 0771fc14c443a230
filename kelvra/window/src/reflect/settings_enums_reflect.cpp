// The reflection of the window settings enums with payloads.

#include "kelvra_window/reflect/settings_enums.hpp"

#include <kelvra_reflect/declare/variant_enum_ops.hpp>

#include <tuple>

namespace kelvra_window::window::settings_reflect {

namespace {

using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::tuple_variant;
using kelvra_reflect::unit_variant;

// Describes at compile time the window settings enums whose variants can carry data, and derives
// their reflection tables and entry points from those descriptions. A descriptor ties an enum to
// its table, to its variant names and payload members, and to the chosen form of hash, equality
// and debug text. VariantEnumOps turns the descriptor into the operations stored in the table. The
// macro at the end sends type information, conversion and registration through the same
// descriptor, so a variant is described once, but a new payload type must also join the dependency
// list given to the macro.
struct WindowModeDesc {
  using Type = WindowMode;
  // This binds a reference without reading the table, so it is a constant expression even though
  // WINDOW_MODE_TABLE is defined further down, from this very descriptor.
  static constexpr const ReflectTable& TABLE = WINDOW_MODE_TABLE;
  // Member pointers stand in field position order: Fullscreen has field0 at position 0 and field1
  // at position 1, and swapping them would change which member a position means. unit_variant
  // needs its struct spelled out because it has no member pointer from which the type could be
  // deduced.
  static constexpr auto VARIANTS = std::tuple(
      unit_variant<window_mode::Windowed>("Windowed"),
      tuple_variant("BorderlessFullscreen", &window_mode::BorderlessFullscreen::field0),
      tuple_variant("Fullscreen", &window_mode::Fullscreen::field0, &window_mode::Fullscreen::field1));
  static constexpr Form HASH = Form::Reflected;
  // Own leaves the comparison to the enum's own equality, in contrast to WindowRefDesc, which
  // picks the generic form so that dynamic values can match too.
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};
struct WindowPositionDesc {
  using Type = WindowPosition;
  static constexpr const ReflectTable& TABLE = WINDOW_POSITION_TABLE;
  // Centered and At both hold a single payload at position 0, but of different types
  // (MonitorSelection and IVec2), so a position has a meaning only once the variant is known.
  static constexpr auto VARIANTS = std::tuple(unit_variant<window_position::Automatic>("Automatic"),
                                              tuple_variant("Centered", &window_position::Centered::field0),
                                              tuple_variant("At", &window_position::At::field0));
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};
struct MonitorSelectionDesc {
  using Type = MonitorSelection;
  static constexpr const ReflectTable& TABLE = MONITOR_SELECTION_TABLE;
  // monitor_selection::Entity is the struct of this alternative, not the ECS handle itself; the
  // kelvra_ecs::Entity is its field0. Index wraps its usize in the same way.
  static constexpr auto VARIANTS = std::tuple(unit_variant<monitor_selection::Current>("Current"),
                                              unit_variant<monitor_selection::Primary>("Primary"),
                                              tuple_variant("Index", &monitor_selection::Index::field0),
                                              tuple_variant("Entity", &monitor_selection::Entity::field0));
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};
struct VideoModeSelectionDesc {
  using Type = VideoModeSelection;
  static constexpr const ReflectTable& TABLE = VIDEO_MODE_SELECTION_TABLE;
  // Field 0 exists only while Specific is held, since Current contributes no member pointer.
  static constexpr auto VARIANTS =
      std::tuple(unit_variant<video_mode_selection::Current>("Current"),
                 tuple_variant("Specific", &video_mode_selection::Specific::field0));
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};
// Compared by the core's generic enum equality: a dynamic reference of the same variant and
// entity names the same window.
struct WindowRefDesc {
  using Type = WindowRef;
  static constexpr const ReflectTable& TABLE = WINDOW_REF_TABLE;
  static constexpr auto VARIANTS = std::tuple(unit_variant<window_ref::Primary>("Primary"),
                                              tuple_variant("Entity", &window_ref::Entity::field0));
  static constexpr Form HASH = Form::Reflected;
  // Choosing Own here would tie equality to concrete WindowRef values and lose the match with a
  // dynamic reference described above.
  static constexpr Form EQUALITY = Form::Reflected;
  static constexpr Form DEBUG = Form::Reflected;
  // This is the one descriptor among the enums with payloads that turns DEFAULT on.
  static constexpr bool DEFAULT = true;
};

}  // namespace

// constinit makes the build fail if the table cannot be computed at compile time. No dynamic
// initializer runs, so static initializers in other source files can use the table whatever order
// they run in.
constinit const ReflectTable WINDOW_MODE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::VariantEnumOps<WindowModeDesc>>();
constinit const ReflectTable WINDOW_POSITION_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::VariantEnumOps<WindowPositionDesc>>();
constinit const ReflectTable MONITOR_SELECTION_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::VariantEnumOps<MonitorSelectionDesc>>();
constinit const ReflectTable VIDEO_MODE_SELECTION_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::VariantEnumOps<VideoModeSelectionDesc>>();
constinit const ReflectTable WINDOW_REF_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::VariantEnumOps<WindowRefDesc>>();

}  // namespace kelvra_window::window::settings_reflect

// Type information, conversion and registration of each enum with payloads; DEPENDENCIES registers
// the field types in field order.
#define KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(TYPE, DESC, ...)                                           \
  const kelvra_reflect::TypeInfo& kelvra_reflect::Typed<kelvra_window::window::TYPE>::type_info() {     \
    return kelvra_reflect::VariantEnumOps<kelvra_window::window::settings_reflect::DESC>::type_info();  \
  }                                                                                                     \
  std::optional<kelvra_window::window::TYPE>                                                            \
  kelvra_reflect::FromReflect<kelvra_window::window::TYPE>::from_reflect(PartialReflectRef value) {     \
    return kelvra_reflect::VariantEnumOps<kelvra_window::window::settings_reflect::DESC>::from_reflect( \
        value);                                                                                         \
  }                                                                                                     \
  kelvra_reflect::TypeRegistration                                                                      \
  kelvra_reflect::GetTypeRegistration<kelvra_window::window::TYPE>::get_type_registration() {           \
    return kelvra_reflect::enum_registration<kelvra_window::window::settings_reflect::DESC>();          \
  }                                                                                                     \
  void kelvra_reflect::GetTypeRegistration<kelvra_window::window::TYPE>::register_type_dependencies(    \
      TypeRegistry& registry) {                                                                         \
    registration_detail::register_distinct<__VA_ARGS__>(registry);                                      \
  }

// The expansions must stay in this source file, because the descriptors sit in an unnamed
// namespace. The enum is passed as a bare name, since the macro adds its namespace, while
// dependency types are fully qualified because they land inside a member function of
// kelvra_reflect. WindowMode has three payload fields but lists two types: a type used by more
// than one field is named once.
KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(WindowMode, WindowModeDesc, kelvra_window::window::MonitorSelection,
                                     kelvra_window::window::VideoModeSelection)
KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(WindowPosition, WindowPositionDesc,
                                     kelvra_window::window::MonitorSelection, vecmath::IVec2)
KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(MonitorSelection, MonitorSelectionDesc, kelvra_reflect::usize,
                                     kelvra_ecs::Entity)
KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(VideoModeSelection, VideoModeSelectionDesc,
                                     kelvra_window::monitor::VideoMode)
KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS(WindowRef, WindowRefDesc, kelvra_ecs::Entity)

#undef KELVRA_WINDOW_TUPLE_ENUM_DEFINITIONS
