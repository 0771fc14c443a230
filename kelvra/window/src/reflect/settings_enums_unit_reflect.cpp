// The reflection of the window settings enums without payloads.

#include "kelvra_window/reflect/settings_enums.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <array>
#include <span>
#include <string_view>

namespace kelvra_window::window::settings_reflect {

namespace {

using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;

// Describes at compile time the window settings enums that are plain lists of names, and derives
// their reflection tables and entry points from those descriptions. Each name array feeds a
// descriptor, UnitEnumOps turns the descriptor into a table, and the macro at the end routes type
// information, conversion and registration through the same descriptor. The arrays hold no
// enumerators, so position is the only link between a name and its value: "Fifo" stands at 2 and
// "Mailbox" at 5. Reordering an enum therefore means reordering its array as well.
constexpr std::array<std::string_view, 6> PRESENT_MODE_NAMES{"AutoVsync",   "AutoNoVsync", "Fifo",
                                                             "FifoRelaxed", "Immediate",   "Mailbox"};
// The extent is written by hand: a surplus name fails to compile, but a missing one leaves an
// empty string_view at the end without any error. Change the extent and the list together when a
// level is added.
constexpr std::array<std::string_view, 3> WINDOW_LEVEL_NAMES{"AlwaysOnBottom", "Normal", "AlwaysOnTop"};
constexpr std::array<std::string_view, 2> WINDOW_THEME_NAMES{"Light", "Dark"};
constexpr std::array<std::string_view, 3> CURSOR_GRAB_MODE_NAMES{"None", "Confined", "Locked"};
constexpr std::array<std::string_view, 5> COMPOSITE_ALPHA_MODE_NAMES{"Auto", "Opaque", "PreMultiplied",
                                                                     "PostMultiplied", "Inherit"};
// The sides run Top, Left, Bottom, Right, at positions 1 to 4, not in the clockwise order familiar
// from CSS, with None before them and All after them.
constexpr std::array<std::string_view, 6> SCREEN_EDGE_NAMES{"None", "Top", "Left", "Bottom", "Right", "All"};

// The two surface settings are handed to the GPU layer as numbers: they hash by that number.
struct PresentModeDesc {
  using Type = PresentMode;
  // The span owns nothing and points into the array above, which has static storage and so
  // outlives every use. It carries the length as a value, here 6, so descriptors with lists of
  // different sizes share one member type.
  static constexpr std::span<const std::string_view> NAMES{PRESENT_MODE_NAMES};
  static constexpr const ReflectTable& TABLE = PRESENT_MODE_TABLE;
  // Own is what selects hashing by the number; the window enums below that are not passed on as
  // surface settings use Reflected instead.
  static constexpr Form HASH = Form::Own;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = false;
};
struct CompositeAlphaModeDesc {
  using Type = CompositeAlphaMode;
  static constexpr std::span<const std::string_view> NAMES{COMPOSITE_ALPHA_MODE_NAMES};
  static constexpr const ReflectTable& TABLE = COMPOSITE_ALPHA_MODE_TABLE;
  static constexpr Form HASH = Form::Own;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = false;
};
struct WindowLevelDesc {
  using Type = WindowLevel;
  static constexpr std::span<const std::string_view> NAMES{WINDOW_LEVEL_NAMES};
  static constexpr const ReflectTable& TABLE = WINDOW_LEVEL_TABLE;
  // Hash and equality are chosen separately: this enum takes the generic hash yet keeps its own
  // comparison, so changing one flag does not change the other.
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = false;
};
struct WindowThemeDesc {
  using Type = WindowTheme;
  static constexpr std::span<const std::string_view> NAMES{WINDOW_THEME_NAMES};
  static constexpr const ReflectTable& TABLE = WINDOW_THEME_TABLE;
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  static constexpr bool DEFAULT = false;
};
struct CursorGrabModeDesc {
  using Type = CursorGrabMode;
  static constexpr std::span<const std::string_view> NAMES{CURSOR_GRAB_MODE_NAMES};
  static constexpr const ReflectTable& TABLE = CURSOR_GRAB_MODE_TABLE;
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Own;
  static constexpr Form DEBUG = Form::Own;
  // Among the enums without payloads, this is the only descriptor that turns DEFAULT on.
  static constexpr bool DEFAULT = true;
};
// Compared, hashed and written wholly by the core's generic enum forms.
struct ScreenEdgeDesc {
  using Type = ScreenEdge;
  static constexpr std::span<const std::string_view> NAMES{SCREEN_EDGE_NAMES};
  static constexpr const ReflectTable& TABLE = SCREEN_EDGE_TABLE;
  static constexpr Form HASH = Form::Reflected;
  // The other descriptors for plain enums all use Own here, so ScreenEdge is the exception to keep
  // in mind when copying one as a pattern.
  static constexpr Form EQUALITY = Form::Reflected;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = false;
};

}  // namespace

// The table has to be a compile-time constant, or constinit rejects it. That is why the names and
// flags it is built from are constexpr and declared before this point.
constinit const ReflectTable PRESENT_MODE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<PresentModeDesc>>();
constinit const ReflectTable COMPOSITE_ALPHA_MODE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<CompositeAlphaModeDesc>>();
constinit const ReflectTable WINDOW_LEVEL_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<WindowLevelDesc>>();
constinit const ReflectTable WINDOW_THEME_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<WindowThemeDesc>>();
constinit const ReflectTable CURSOR_GRAB_MODE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<CursorGrabModeDesc>>();
constinit const ReflectTable SCREEN_EDGE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<ScreenEdgeDesc>>();

}  // namespace kelvra_window::window::settings_reflect

// Type information, conversion and registration of each unit enum.
#define KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(TYPE, DESC)                                                  \
  const kelvra_reflect::TypeInfo& kelvra_reflect::Typed<kelvra_window::window::TYPE>::type_info() {      \
    return kelvra_reflect::unit_enum_type_info<kelvra_window::window::settings_reflect::DESC>();         \
  }                                                                                                      \
  std::optional<kelvra_window::window::TYPE>                                                             \
  kelvra_reflect::FromReflect<kelvra_window::window::TYPE>::from_reflect(PartialReflectRef value) {      \
    return kelvra_reflect::unit_enum_from_reflect<kelvra_window::window::settings_reflect::DESC>(value); \
  }                                                                                                      \
  kelvra_reflect::TypeRegistration                                                                       \
  kelvra_reflect::GetTypeRegistration<kelvra_window::window::TYPE>::get_type_registration() {            \
    return kelvra_reflect::enum_registration<kelvra_window::window::settings_reflect::DESC>();           \
  }                                                                                                      \
  void kelvra_reflect::GetTypeRegistration<kelvra_window::window::TYPE>::register_type_dependencies(     \
      TypeRegistry&) {}

// Each expansion defines four members and ends with a function body, so no semicolon follows.
// register_type_dependencies is empty because an enum without payloads has no field types to
// register, but it still needs a definition to go with its declaration. Unlike the enums with
// payloads, type information and conversion come from free function templates here, while
// enum_registration serves both kinds.
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(PresentMode, PresentModeDesc)
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(CompositeAlphaMode, CompositeAlphaModeDesc)
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(WindowLevel, WindowLevelDesc)
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(WindowTheme, WindowThemeDesc)
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(CursorGrabMode, CursorGrabModeDesc)
KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS(ScreenEdge, ScreenEdgeDesc)

#undef KELVRA_WINDOW_UNIT_ENUM_DEFINITIONS
