// Reads arbitrary bytes as object-notation text with the typed reader of reflected values, into one of
// a few sample types or of the engine's scene-facing types (entity, name, parent, transform, timer,
// the input keys, messages and states, the gamepad controls, messages and settings, the input focus
// resources, components and navigation map, the window settings, the light sources and their textures
// and shadow-map sizes)
// chosen by the first byte (0xFF: a map from full type path to a value of that type, looked up among
// every type the engine registers at start-up). Whatever the text, the read ends with a value or an error,
// the per-thread chain of types is empty again, and a value read is of (or represents) the type asked for.
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_ecs/reflect/hierarchy.hpp>
#include <kelvra_ecs/reflect/name.hpp>
#include <kelvra_input/reflect/button_state.hpp>
#include <kelvra_input/reflect/gamepad.hpp>
#include <kelvra_input/reflect/gamepad_component.hpp>
#include <kelvra_input/reflect/gamepad_settings.hpp>
#include <kelvra_input/reflect/gestures.hpp>
#include <kelvra_input/reflect/keyboard_keys.hpp>
#include <kelvra_input/reflect/keyboard_messages.hpp>
#include <kelvra_input/reflect/mouse.hpp>
#include <kelvra_input/reflect/touch.hpp>
#include <kelvra_input_focus/reflect/autofocus.hpp>
#include <kelvra_input_focus/reflect/directional_navigation.hpp>
#include <kelvra_input_focus/reflect/input_focus.hpp>
#include <kelvra_input_focus/reflect/tab_navigation.hpp>
#include <kelvra_light/reflect/lights.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_time/timer.hpp>
#include <kelvra_transform/transform_reflect.hpp>
#include <kelvra_window/reflect/window.hpp>

#include <platform/ron/reader.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace reflect_reader_fuzz {

using namespace kelvra_reflect;

// A tuple struct, so its fields are told apart by position and the order in the registration is
// the order in the text. The two widths differ on purpose of range: 256 does not fit the first
// field, while the second also takes negative numbers.
struct Pair {
  u8 first = 0;
  i64 second = 0;
};
KELVRA_REFLECT_TUPLE_STRUCT(Pair, KELVRA_NAMED_PATH("reflect_reader_fuzz", "Pair"), Traits::Default,
                            field(&Pair::first), field(&Pair::second))

struct Id {
  u32 value = 0;
  // Feeds the one member that equality compares, so equal ids hash alike, as the Hash and
  // PartialEq traits registered below need together.
  void reflect_hash_into(ReflectHasher& hasher) const { hasher.write_u64(value); }
  friend bool operator==(const Id&, const Id&) = default;
};
KELVRA_REFLECT_TUPLE_STRUCT(Id, KELVRA_NAMED_PATH("reflect_reader_fuzz", "Id"),
                            Traits::Default | Traits::Hash | Traits::PartialEq, field(&Id::value))

}  // namespace reflect_reader_fuzz

// Has to stand before Sample, whose unordered_set of Id needs this hash, and outside the namespace
// above, since a std template can't be specialised from inside it.
template <>
struct std::hash<reflect_reader_fuzz::Id> {
  std::size_t operator()(const reflect_reader_fuzz::Id& id) const noexcept { return id.value; }
};

namespace reflect_reader_fuzz {

struct Still {};
struct Move {
  f32 speed = 0;
};
struct Turn {
  f64 angle = 0;
  bool left = false;
};
struct Jump {
  u16 height = 0;
  std::string label;
};
// Deriving from the variant gives the enum a type of its own to register, and the inherited
// constructors let any alternative convert to it. A default Motion holds Still, the first
// alternative.
struct Motion : std::variant<Still, Move, Turn, Jump> {
  using variant::variant;
};
// Covers the shapes a variant can take in RON: Still, Move(1.5), Turn(0.5, true) and Jump(height:
// 3, label: "a"). The strings are the names in the text, so renaming a C++ struct leaves existing
// inputs readable.
KELVRA_REFLECT_ENUM(Motion, KELVRA_NAMED_PATH("reflect_reader_fuzz", "Motion"), Traits::None,
                    unit_variant<Still>("Still"), tuple_variant("Move", &Move::speed),
                    tuple_variant("Turn", &Turn::angle, &Turn::left),
                    struct_variant("Jump", field("height", &Jump::height), field("label", &Jump::label)))

// Read as the optional value: its path marks it so.
struct Nothing {};
struct Just {
  char32_t value = 0;
};
struct MaybeChar : std::variant<Nothing, Just> {
  using variant::variant;
};
// The registered path and the names None and Some belong together: with another path this would no
// longer be marked as the optional value, whatever the C++ type is called.
KELVRA_REFLECT_ENUM(MaybeChar, KELVRA_NAMED_PATH("std", "Option"), Traits::None,
                    unit_variant<Nothing>("None"), tuple_variant("Some", &Just::value))

struct Sample {
  i32 count = 0;
  f32 scale = 0;
  std::string name;
  MaybeChar mark;
  std::vector<Motion> motions;
  std::unordered_map<std::string, Pair> pairs;
  // Float keys bring their own equality: 0.0 and -0.0 are one key, while a NaN equals nothing,
  // itself included, so several NaN entries can stand side by side.
  std::unordered_map<f64, u8> by_float;
  std::unordered_set<Id> ids;
  std::tuple<bool, u64> flags;
  // The type holds itself, so the text decides how deep the values nest. A vector may be declared
  // here while Sample is still incomplete.
  std::vector<Sample> children;
};
KELVRA_REFLECT_STRUCT(Sample, KELVRA_NAMED_PATH("reflect_reader_fuzz", "Sample"), Traits::None,
                      field("count", &Sample::count), field("scale", &Sample::scale),
                      field("name", &Sample::name), field("mark", &Sample::mark),
                      field("motions", &Sample::motions), field("pairs", &Sample::pairs),
                      field("by_float", &Sample::by_float), field("ids", &Sample::ids),
                      field("flags", &Sample::flags), field("children", &Sample::children))

namespace {

// Builds the registry on the first call and hands out the same one for every later input. It is
// never deleted, so references into it, such as those NamedValues and the entry point keep, stay
// valid until the process ends.
const TypeRegistry& registry() {
  static const TypeRegistry* made = [] {
    auto* r = new TypeRegistry();
    r->register_derived_types();
    r->register_type<Sample>();
    r->register_type<kelvra_ecs::Entity>();
    return r;
  }();
  return *made;
}

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the input as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

namespace serial = platform::serial;

// A map from full type path to a value of that type, as a scene names its components.
class NamedValues final : public serial::Visitor {
 public:
  explicit NamedValues(const TypeRegistry& registry) : registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "a map of named values"; }
  // Reads entries until the map ends, which is the successful way out; an error from a key or a
  // value is passed on and stops the read. Nothing is collected, so a path given twice just has
  // both of its values read and checked.
  serial::Status visit_map(serial::MapAccess& map) override {
    for (;;) {
      // The key is looked up as it is read and yields a registration, which then tells the value
      // reader what type to expect. Both readers are made afresh for each entry, so nothing
      // carries over from the one before.
      TypeRegistrationDeserializer key(registry_);
      auto more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      TypedReflectDeserializer value(*key.value(), registry_);
      if (auto read = map.next_value_seed(value); !read) return read;
      // The value taken is a temporary that ends with this statement; just the type info is used
      // afterwards. Asking for the represented type also covers a value that only stands in for
      // the type named by the key.
      const TypeInfo* represented = value.take().as_ref().get_represented_type_info();
      check(represented != nullptr && represented->type_id() == key.value()->type_id());
    }
  }

 private:
  const TypeRegistry& registry_;
};

}  // namespace
}  // namespace reflect_reader_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reflect_reader_fuzz;
  // The first byte picks the mode, so an empty input has nothing to pick with. A single byte goes
  // on, with an empty text.
  if (size == 0) return 0;
  const TypeRegistry& types = registry();
  // Tested before the remainder below, which would otherwise turn 255 into 255 % 52 = 47, the
  // point light shadow map.
  if (data[0] == 0xFF) {
    platform::ron::TextReader reader(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    NamedValues visitor(types);
    (void)reader.read_map(visitor);
    // Checked whether or not the read succeeded, since an error deep inside a nested value must
    // also take its types off the chain. The chain belongs to the thread and would otherwise leak
    // into the next input.
    check(type_info_stack::snapshot().is_empty());
    return 0;
  }
  // The position in this list is what a corpus file's first byte means. A type put in the middle
  // shifts the meaning of the bytes after it, and even one added at the end changes the length and
  // so where larger bytes wrap.
  const TypeId roots[] = {type_id_of<Sample>(),
                          type_id_of<Motion>(),
                          type_id_of<MaybeChar>(),
                          type_id_of<Pair>(),
                          type_id_of<std::unordered_map<std::string, Pair>>(),
                          type_id_of<kelvra_ecs::Entity>(),
                          type_id_of<kelvra_ecs::Name>(),
                          type_id_of<kelvra_ecs::ChildOf>(),
                          type_id_of<kelvra_transform::Transform>(),
                          type_id_of<kelvra_time::Timer>(),
                          type_id_of<kelvra_input::keyboard::KeyCode>(),
                          type_id_of<kelvra_input::keyboard::Key>(),
                          type_id_of<kelvra_input::keyboard::KeyboardInput>(),
                          type_id_of<kelvra_input::ButtonState>(),
                          type_id_of<kelvra_input::mouse::MouseButton>(),
                          type_id_of<kelvra_input::mouse::MouseWheel>(),
                          type_id_of<kelvra_input::mouse::AccumulatedMouseScroll>(),
                          type_id_of<kelvra_input::touch::TouchInput>(),
                          type_id_of<kelvra_input::touch::ForceTouch>(),
                          type_id_of<kelvra_input::gestures::PinchGesture>(),
                          type_id_of<kelvra_input_focus::InputFocus>(),
                          type_id_of<kelvra_input_focus::InputFocusVisible>(),
                          type_id_of<kelvra_input_focus::AutoFocus>(),
                          type_id_of<kelvra_input_focus::TabIndex>(),
                          type_id_of<kelvra_input_focus::TabGroup>(),
                          type_id_of<kelvra_input_focus::NavNeighbors>(),
                          type_id_of<kelvra_input_focus::DirectionalNavigationMap>(),
                          type_id_of<kelvra_window::window::Window>(),
                          type_id_of<kelvra_window::window::CursorOptions>(),
                          type_id_of<kelvra_window::window::WindowResolution>(),
                          type_id_of<kelvra_window::window::WindowResizeConstraints>(),
                          type_id_of<kelvra_window::window::InternalWindowState>(),
                          type_id_of<kelvra_window::window::EnabledButtons>(),
                          type_id_of<kelvra_window::window::NormalizedWindowRef>(),
                          type_id_of<kelvra_window::window::PrimaryWindow>(),
                          type_id_of<kelvra_input::gamepad::GamepadButton>(),
                          type_id_of<kelvra_input::gamepad::GamepadInput>(),
                          type_id_of<kelvra_input::gamepad::GamepadConnectionEvent>(),
                          type_id_of<kelvra_input::gamepad::RawGamepadEvent>(),
                          type_id_of<kelvra_input::gamepad::GamepadRumbleRequest>(),
                          type_id_of<kelvra_input::gamepad::GamepadSettings>(),
                          type_id_of<kelvra_input::gamepad::ButtonSettingsMap>(),
                          type_id_of<kelvra_input::gamepad::Gamepad>(),
                          type_id_of<kelvra_light::DirectionalLight>(),
                          type_id_of<kelvra_light::DirectionalLightShadowMap>(),
                          type_id_of<kelvra_light::DirectionalLightTexture>(),
                          type_id_of<kelvra_light::PointLight>(),
                          type_id_of<kelvra_light::PointLightShadowMap>(),
                          type_id_of<kelvra_light::PointLightTexture>(),
                          type_id_of<kelvra_light::SpotLight>(),
                          type_id_of<kelvra_light::SpotLightTexture>(),
                          type_id_of<kelvra_light::AmbientLight>()};
  // With 52 entries, bytes 0 and 52 both pick Sample and 53 picks Motion. The lookup result is
  // dereferenced at once, so a type added to the list must also be one that registry() holds.
  const TypeRegistration& root = *types.get(roots[data[0] % std::size(roots)]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = read_reflect_text(text, root, types);
  check(type_info_stack::snapshot().is_empty());
  if (value) {
    // Borrows from value, so it must not be used after value is gone.
    const PartialReflectRef read = value->as_ref();
    const TypeInfo* represented = read.get_represented_type_info();
    // The same test as for a map entry: the result may be of the root type or represent it, but
    // its type id has to be the one asked for.
    check(represented != nullptr && represented->type_id() == root.type_id());
  } else {
    // Refusing the text is a normal outcome, as long as the error says something.
    check(!value.error().message().empty());
  }
  return 0;
}
