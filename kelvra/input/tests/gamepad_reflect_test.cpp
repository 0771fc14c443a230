/*
 * Pins down how the gamepad types behave through the reflection layer. Small builders make dynamic
 * enums and structs, which the tests send through views, comparison, try_apply onto a live value
 * and from_reflect into a new one. Applying within the current variant or onto a struct edits
 * fields in place, while switching variants or building an event record needs every field. The
 * settings and the Gamepad component start from defaults instead. Other tests go through a
 * TypeRegistry to insert components into a World from partial data and to read values from text.
 */
#include "kelvra_input/reflect/gamepad.hpp"
#include "kelvra_input/reflect/gamepad_component.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvra_input::gamepad_reflect_test {

namespace kr = kelvra_reflect;
using namespace kelvra_input::gamepad;
using kelvra_ecs::Entity;
using platform::testing::panic_text;

const Entity PAD = Entity::from_index(3);
const Entity OTHER_PAD = Entity::from_index(4);

// Wraps the Connected payload in the enum. A default-constructed GamepadConnection is the
// disconnected state, so the tests build that one directly.
GamepadConnection connected(std::string name, std::optional<kelvra_reflect::u16> vendor,
                            std::optional<kelvra_reflect::u16> product) {
  return GamepadConnection(GamepadConnection::Connected{std::move(name), vendor, product});
}
GamepadRumbleRequest stop_of(Entity gamepad) {
  return GamepadRumbleRequest(GamepadRumbleRequest::Stop{gamepad});
}
GamepadRumbleRequest add_of(platform::base::Duration duration, GamepadRumbleIntensity intensity,
                            Entity gamepad) {
  return GamepadRumbleRequest(GamepadRumbleRequest::Add{duration, intensity, gamepad});
}

// Turns an apply result into text, so one EXPECT_EQ covers both outcomes: success reads as ok, and
// a failure is pinned to its exact message.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : result.error().message();
}

// Builds a variant without fields. The name is not checked here, so one that the target enum
// lacks, such as Up or Pause, fails only when the value is applied or converted.
kr::DynamicEnum unit_named(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// Adds one payload item by the route its type needs. A box is tested for first and goes in
// unchanged, whatever other members it has. A value with into_box, such as a dynamic enum or
// struct, is boxed on the way, and a plain value such as a u8 is inserted directly.
template <class V>
void push_field(kr::DynamicTuple& fields, V value) {
  if constexpr (std::is_same_v<V, kr::PartialReflectBox>) {
    fields.insert_boxed(std::move(value));
  } else if constexpr (requires { std::move(value).into_box(); }) {
    fields.insert_boxed(std::move(value).into_box());
  } else {
    fields.insert(std::move(value));
  }
}

// The comma fold runs from left to right, so the payload keeps its written order: the first
// argument becomes field 0, the second field 1. With no payload the result is a tuple variant of
// zero fields, which the apply tests use to get the error about a missing .0.
template <class... V>
kr::DynamicEnum tuple_named(std::string_view name, V... payload) {
  kr::DynamicTuple fields;
  (push_field(fields, std::move(payload)), ...);
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// Takes the fields by value and moves them into the variant. Callers hand over their DynamicStruct
// with std::move, and the FromReflect test assigns a new one before it fills the same variable
// again.
kr::DynamicEnum struct_named(std::string_view name, kr::DynamicStruct fields) {
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// T has to reflect as an enum, because the result of as_enum is used directly. The copy keeps the
// variant name, index, payload and represented type, but it is no longer a concrete T, which
// matters to the equality tests.
template <class T>
kr::DynamicEnum dynamic_of(const T& value) {
  return kr::as_enum(kr::as_partial_reflect(value))->to_dynamic_enum();
}

// The formatter is given out as its target, so the text is there once debug returns. The status of
// the call is dropped and only the text is compared.
std::string debug_of(kr::PartialReflectRef value) {
  std::string out;
  kr::Formatter f(out);
  (void)value.debug(f);
  return out;
}

template <class T>
std::string path_of() {
  return std::string(kr::TypePath<T>::type_path());
}

TEST(GamepadReflect, PathsOfTheFamily) {
  using Paths = kr::TypePath<GamepadButtonStateChangedEvent>;
  // The full path joins the module path and the identifier with a double colon, and the crate name
  // is the part of the module path before its first double colon.
  EXPECT_EQ(Paths::type_path(), "kelvra_input::gamepad::GamepadButtonStateChangedEvent");
  EXPECT_EQ(Paths::short_type_path(), "GamepadButtonStateChangedEvent");
  EXPECT_EQ(*Paths::type_ident(), "GamepadButtonStateChangedEvent");
  EXPECT_EQ(*Paths::module_path(), "kelvra_input::gamepad");
  EXPECT_EQ(*Paths::crate_name(), "kelvra_input");

  const std::pair<std::string, std::string_view> table[] = {
      {path_of<GamepadButton>(), "GamepadButton"},
      {path_of<GamepadAxis>(), "GamepadAxis"},
      {path_of<GamepadInput>(), "GamepadInput"},
      {path_of<GamepadConnection>(), "GamepadConnection"},
      {path_of<RawGamepadEvent>(), "RawGamepadEvent"},
      {path_of<GamepadEvent>(), "GamepadEvent"},
      {path_of<GamepadRumbleRequest>(), "GamepadRumbleRequest"},
      {path_of<GamepadRumbleIntensity>(), "GamepadRumbleIntensity"},
      {path_of<GamepadConnectionEvent>(), "GamepadConnectionEvent"},
      {path_of<RawGamepadButtonChangedEvent>(), "RawGamepadButtonChangedEvent"},
      {path_of<RawGamepadAxisChangedEvent>(), "RawGamepadAxisChangedEvent"},
      {path_of<GamepadButtonChangedEvent>(), "GamepadButtonChangedEvent"},
      {path_of<GamepadAxisChangedEvent>(), "GamepadAxisChangedEvent"},
  };
  for (const auto& [path, name] : table) EXPECT_EQ(path, "kelvra_input::gamepad::" + std::string(name));
}

TEST(GamepadReflect, EnumInformation) {
  const kr::EnumInfo& buttons = *kr::type_info<GamepadButton>().as_enum();
  ASSERT_EQ(buttons.variant_len(), 20U);
  // Indexes 0 to 18 are plain buttons without a payload. Other sits last at 19 and carries one u8
  // code, which makes it a tuple variant.
  for (std::size_t i = 0; i < 19; ++i) EXPECT_NE(buttons.variant_at(i)->as_unit(), nullptr) << i;
  const kr::TupleVariantInfo* other = buttons.variant_at(19)->as_tuple();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->name(), "Other");
  ASSERT_EQ(other->field_len(), 1U);
  EXPECT_EQ(other->field_at(0)->index(), 0U);
  EXPECT_EQ(other->field_at(0)->type_path(), "u8");
  // These spot checks pin the variant order. A variant inserted or moved near the front would
  // shift the later indexes, so DPadRight at 18 and Other at 19 would change with it.
  EXPECT_EQ(buttons.index_of("C"), 4U);
  EXPECT_EQ(buttons.index_of("Z"), 5U);
  EXPECT_EQ(buttons.index_of("Mode"), 12U);
  EXPECT_EQ(buttons.index_of("DPadRight"), 18U);
  EXPECT_EQ(buttons.index_of("Other"), 19U);
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadButton::DPadRight))->variant_index(), 18U);
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadButton::Other(1)))->variant_index(), 19U);

  const kr::EnumInfo& axes = *kr::type_info<GamepadAxis>().as_enum();
  ASSERT_EQ(axes.variant_len(), 7U);
  EXPECT_EQ(axes.variant_at(6)->name(), "Other");
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadAxis::RightZ))->variant_index(), 5U);
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadAxis::Other(0)))->variant_index(), 6U);

  const kr::EnumInfo& inputs = *kr::type_info<GamepadInput>().as_enum();
  EXPECT_EQ(inputs.variant_names(), (std::vector<std::string_view>{"Axis", "Button"}));
  EXPECT_EQ(inputs.variant_at(0)->as_tuple()->field_at(0)->type_path(), path_of<GamepadAxis>());
  EXPECT_EQ(inputs.variant_at(1)->as_tuple()->field_at(0)->type_path(), path_of<GamepadButton>());

  // The two streams share their variant names; their payloads differ.
  const kr::EnumInfo& raw = *kr::type_info<RawGamepadEvent>().as_enum();
  const kr::EnumInfo& filtered = *kr::type_info<GamepadEvent>().as_enum();
  // The names come in the same order too, so a dynamic value taken from one stream names a variant
  // of the other. What tells the streams apart is the record type in field 0, checked for Axis on
  // the raw side and for Button on the filtered side.
  EXPECT_EQ(raw.variant_names(), filtered.variant_names());
  EXPECT_EQ(raw.variant_names(), (std::vector<std::string_view>{"Connection", "Button", "Axis"}));
  EXPECT_EQ(raw.variant_at(0)->as_tuple()->field_at(0)->type_path(), path_of<GamepadConnectionEvent>());
  EXPECT_EQ(filtered.variant_at(0)->as_tuple()->field_at(0)->type_path(), path_of<GamepadConnectionEvent>());
  EXPECT_EQ(raw.variant_at(2)->as_tuple()->field_at(0)->type_path(), path_of<RawGamepadAxisChangedEvent>());
  EXPECT_EQ(filtered.variant_at(1)->as_tuple()->field_at(0)->type_path(),
            path_of<GamepadButtonChangedEvent>());

  const kr::EnumInfo& connection = *kr::type_info<GamepadConnection>().as_enum();
  const kr::StructVariantInfo* connected = connection.variant_at(0)->as_struct();
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->field_names(), (std::vector<std::string_view>{"name", "vendor_id", "product_id"}));
  EXPECT_EQ(connected->field_at(0)->type_path(), path_of<std::string>());
  // The reflected type of an id is the optional itself and not u16, which is why the dynamic
  // sources further down insert std::optional<kr::u16> values.
  EXPECT_EQ(connected->field_at(1)->type_path(), path_of<std::optional<kr::u16>>());
  EXPECT_NE(connection.variant_at(1)->as_unit(), nullptr);

  const kr::EnumInfo& rumble = *kr::type_info<GamepadRumbleRequest>().as_enum();
  EXPECT_EQ(rumble.variant_at(0)->as_struct()->field_names(),
            (std::vector<std::string_view>{"duration", "intensity", "gamepad"}));
  EXPECT_EQ(rumble.variant_at(1)->as_struct()->field_names(), std::vector<std::string_view>{"gamepad"});
  EXPECT_EQ(rumble.variant_at(0)->as_struct()->field_at(0)->type_path(), path_of<platform::base::Duration>());
  // Compares addresses, not contents. Checks on the represented type compare type_info pointers,
  // which works only if repeated calls hand out one object per type.
  EXPECT_EQ(&kr::type_info<GamepadButton>(), &kr::type_info<GamepadButton>()) << "built once";
}

TEST(GamepadReflect, RecordInformationAndFieldNames) {
  struct Row {
    const kr::TypeInfo& info;
    std::vector<std::string_view> names;
  };
  const Row rows[] = {
      {kr::type_info<GamepadConnectionEvent>(), {"gamepad", "connection"}},
      {kr::type_info<RawGamepadButtonChangedEvent>(), {"gamepad", "button", "value"}},
      {kr::type_info<RawGamepadAxisChangedEvent>(), {"gamepad", "axis", "value"}},
      {kr::type_info<GamepadButtonChangedEvent>(), {"entity", "button", "state", "value"}},
      {kr::type_info<GamepadButtonStateChangedEvent>(), {"entity", "button", "state"}},
      {kr::type_info<GamepadAxisChangedEvent>(), {"entity", "axis", "value"}},
      {kr::type_info<GamepadRumbleIntensity>(), {"strong_motor", "weak_motor"}},
  };
  // Names are compared as ordered lists, so a renamed, moved or added field fails here. The raw
  // events call their entity field gamepad, while the filtered button and axis events call it
  // entity, and from_reflect depends on that difference later on.
  for (const Row& row : rows) {
    ASSERT_NE(row.info.as_struct(), nullptr);
    EXPECT_EQ(row.info.as_struct()->field_names(), row.names);
  }
  EXPECT_EQ(kr::type_info<GamepadButtonChangedEvent>().as_struct()->field_at(2)->type_path(),
            "kelvra_input::ButtonState");

  const RawGamepadButtonChangedEvent raw{PAD, GamepadButton::South, 0.5F};
  const kr::StructRef view = *kr::as_struct(kr::as_partial_reflect(raw));
  EXPECT_FALSE(view.field("entity").has_value());
  EXPECT_EQ(*view.name_at(0), "gamepad");
  const GamepadButtonChangedEvent changed{PAD, GamepadButton::South, ButtonState::Pressed, 0.5F};
  EXPECT_EQ(*kr::as_struct(kr::as_partial_reflect(changed))->name_at(3), "value");
  const GamepadButtonStateChangedEvent state{PAD, GamepadButton::South, ButtonState::Pressed};
  // The state event has three fields at indexes 0 to 2, so index 3 gives an empty result. The
  // button changed event has its value field in that slot.
  EXPECT_FALSE(kr::as_struct(kr::as_partial_reflect(state))->name_at(3).has_value());

  // The dynamic form holds the enum fields as dynamic enums.
  const kr::DynamicStruct dynamic = kr::as_struct(kr::as_partial_reflect(changed))->to_dynamic_struct();
  EXPECT_EQ(dynamic.field_len(), 4U);
  EXPECT_TRUE(dynamic.field("button")->is_dynamic());
  EXPECT_TRUE(dynamic.field("state")->is_dynamic());
  EXPECT_EQ(dynamic.represented_type(), &kr::type_info<GamepadButtonChangedEvent>());
}

TEST(GamepadReflect, VariantViews) {
  const GamepadButton twelve = GamepadButton::Other(12);
  const kr::EnumRef other = *kr::as_enum(kr::as_partial_reflect(twelve));
  EXPECT_EQ(other.field_len(), 1U);
  EXPECT_EQ(*other.field_at(0)->try_as_reflect()->downcast_ref<kr::u8>(), 12U);
  EXPECT_FALSE(other.field_at(1).has_value());
  // A tuple variant has fields by position only. The text 0 is not accepted as a name, and the
  // field has no name to report.
  EXPECT_FALSE(other.field("0").has_value());
  EXPECT_FALSE(other.name_at(0).has_value());
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadButton::South))->field_len(), 0U);
  EXPECT_FALSE(kr::as_enum(kr::as_partial_reflect(GamepadButton::South))->field_at(0).has_value());
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(GamepadAxis::RightStickX))->variant_path(),
            "kelvra_input::gamepad::GamepadAxis::RightStickX");

  // Copying to a dynamic enum carries over the variant name, the index 19 and the payload, and
  // records GamepadButton as the represented type, so the origin can still be asked for
  // afterwards.
  const kr::DynamicEnum dynamic = dynamic_of(GamepadButton::Other(12));
  EXPECT_EQ(dynamic.variant_name(), "Other");
  EXPECT_EQ(dynamic.variant_index(), 19U);
  ASSERT_EQ(dynamic.field_len(), 1U);
  EXPECT_EQ(*dynamic.field_at(0)->try_as_reflect()->downcast_ref<kr::u8>(), 12U);
  EXPECT_EQ(dynamic.as_partial().get_represented_type_info(), &kr::type_info<GamepadButton>());

  const GamepadConnection pad_connected = connected("Pad", 7, std::nullopt);
  const kr::EnumRef c = *kr::as_enum(kr::as_partial_reflect(pad_connected));
  EXPECT_EQ(c.variant_type(), kr::VariantShape::Struct);
  EXPECT_EQ(c.field_len(), 3U);
  EXPECT_EQ(*c.name_at(1), "vendor_id");
  EXPECT_EQ(c.index_of("product_id"), 2U);
  EXPECT_EQ(*c.field("name")->try_as_reflect()->downcast_ref<std::string>(), "Pad");
  // The default value is the disconnected state, which has no payload, so a field name that the
  // other variant knows finds nothing here.
  const GamepadConnection disconnected = GamepadConnection();
  const kr::EnumRef d = *kr::as_enum(kr::as_partial_reflect(disconnected));
  EXPECT_FALSE(d.field("name").has_value());
  EXPECT_EQ(d.field_len(), 0U);

  const GamepadRumbleRequest stop = stop_of(PAD);
  const kr::EnumRef s = *kr::as_enum(kr::as_partial_reflect(stop));
  // Lookups go through the current variant only: Add has a duration field, but the one field of
  // Stop is gamepad.
  EXPECT_FALSE(s.field("duration").has_value());
  EXPECT_EQ(s.field_len(), 1U);
  EXPECT_EQ(s.variant_path(), "kelvra_input::gamepad::GamepadRumbleRequest::Stop");

  const RawGamepadEvent raw(RawGamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F});
  const kr::EnumRef r = *kr::as_enum(kr::as_partial_reflect(raw));
  EXPECT_EQ(r.variant_name(), "Axis");
  EXPECT_EQ(r.variant_type(), kr::VariantShape::Tuple);
  EXPECT_FALSE(r.field_at(1).has_value());
  // The tuple variant wraps one whole record, so field 0 casts back to the concrete event type,
  // and the entity, axis and value are reached only through that record.
  EXPECT_EQ(*r.field_at(0)->try_as_reflect()->downcast_ref<RawGamepadAxisChangedEvent>(),
            (RawGamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F}));
}

TEST(GamepadReflect, EqualityAndHash) {
  const auto eq = [](const auto& a, kr::PartialReflectRef b) {
    return kr::as_partial_reflect(a).reflect_partial_eq(b);
  };
  const auto hash = [](const auto& a) { return kr::as_partial_reflect(a).reflect_hash(); };

  // The controls: their own equality, concrete values only.
  EXPECT_EQ(eq(GamepadButton::East, kr::as_partial_reflect(GamepadButton::East)), true);
  // A dynamic copy with the same variant name is still unequal, because this enum compares only
  // with a value of its own concrete type. The rumble request at the end of this test does the
  // opposite.
  EXPECT_EQ(eq(GamepadButton::East, dynamic_of(GamepadButton::East)), false);
  EXPECT_EQ(eq(GamepadButton::East, kr::as_partial_reflect(GamepadAxis::LeftStickY)), false);
  EXPECT_EQ(eq(GamepadButton::Other(0), kr::as_partial_reflect(GamepadButton::South)), false);
  const GamepadInput axis3 = GamepadInput::Axis(GamepadAxis::Other(3));
  const GamepadInput button3 = GamepadInput::Button(GamepadButton::Other(3));
  EXPECT_EQ(eq(axis3, kr::as_partial_reflect(button3)), false);
  // Both inputs wrap an Other with code 3, so only the outer variant differs, and the hash has to
  // take it into account.
  EXPECT_NE(hash(axis3), hash(button3));
  ASSERT_TRUE(hash(GamepadButton::Other(3)).has_value());
  EXPECT_EQ(hash(GamepadButton::Other(3)), hash(GamepadButton::Other(3)));
  EXPECT_NE(hash(GamepadButton::Other(3)), hash(GamepadButton::Other(4)));
  EXPECT_NE(hash(GamepadButton::Other(3)), hash(GamepadAxis::Other(3))) << "the type is hashed too";

  // Connections, streams and records: own equality, generic enum hash or none.
  const GamepadConnection pad = connected("Pad", 1, std::nullopt);
  EXPECT_EQ(eq(pad, kr::as_partial_reflect(connected("Pad", 1, 2))), false);
  EXPECT_EQ(eq(pad, dynamic_of(pad)), false);
  EXPECT_EQ(eq(GamepadConnection(), kr::as_partial_reflect(GamepadConnection())), true);
  ASSERT_TRUE(hash(pad).has_value());
  EXPECT_EQ(hash(pad), hash(connected("Pad", 1, std::nullopt)));
  EXPECT_TRUE(hash(GamepadConnection()).has_value());
  const RawGamepadEvent raw(RawGamepadButtonChangedEvent{PAD, GamepadButton::South, 0.5F});
  // Having no hash is reported as an empty optional and not as a failure. In the second check the
  // connection has a hash of its own, but the event around it does not.
  EXPECT_FALSE(hash(raw).has_value());
  EXPECT_FALSE(hash(GamepadEvent(GamepadConnectionEvent{PAD, pad})).has_value());
  EXPECT_EQ(eq(raw, kr::as_partial_reflect(raw)), true);
  EXPECT_EQ(eq(raw, dynamic_of(raw)), false);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The float is compared as a float, so a record that holds NaN is not even equal to itself,
  // while 0.0 and -0.0 count as equal.
  const GamepadAxisChangedEvent with_nan{PAD, GamepadAxis::LeftZ, nan};
  EXPECT_EQ(eq(with_nan, kr::as_partial_reflect(with_nan)), false);
  EXPECT_EQ(eq(GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.0F},
               kr::as_partial_reflect(GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, -0.0F})),
            true);
  const GamepadAxisChangedEvent record{PAD, GamepadAxis::LeftZ, 0.5F};
  EXPECT_EQ(eq(record, kr::as_partial_reflect(record).to_dynamic().as_ref()), false);
  EXPECT_FALSE(hash(record).has_value());
  const GamepadRumbleIntensity strong_nan{nan, 0.0F};
  EXPECT_EQ(eq(strong_nan, kr::as_partial_reflect(strong_nan)), false);
  EXPECT_FALSE(hash(GamepadRumbleIntensity{}).has_value());

  // The rumble request compares field by field, so its own dynamic form equals it.
  const GamepadRumbleRequest add =
      add_of(platform::base::Duration::from_secs(1), GamepadRumbleIntensity{1.0F, 0.5F}, PAD);
  const GamepadRumbleRequest stop = stop_of(PAD);
  EXPECT_EQ(eq(add, dynamic_of(add)), true);
  EXPECT_EQ(eq(stop, dynamic_of(stop)), true);
  EXPECT_EQ(eq(stop, kr::as_partial_reflect(add)), false);
  EXPECT_EQ(eq(stop, kr::as_partial_reflect(stop_of(OTHER_PAD))), false);
  EXPECT_FALSE(hash(add).has_value()) << "the intensity has no hash";
  // Stop holds only an entity, so this variant has a hash while Add has none. The answer depends
  // on the current variant and not just on the type.
  EXPECT_TRUE(hash(stop).has_value());
}

TEST(GamepadReflect, ApplyToTheEnums) {
  // The three lambdas rebuild the exact error texts, so the expectations below tell the kinds of
  // failure apart: an unknown variant, a missing field and a payload of the wrong type.
  const auto unknown = [](std::string_view name, const std::string& path) {
    return "variant with name `" + std::string(name) + "` does not exist on enum `" + path + "`";
  };
  const auto missing = [](std::string_view variant, std::string_view field) {
    return "enum variant `" + std::string(variant) + "` doesn't have a field named `" + std::string(field) +
           "`";
  };
  const auto mismatched = [](const std::string& from, const std::string& to) {
    return "`" + from + "` is not `" + to + "`";
  };

  GamepadButton button = GamepadButton::South;
  auto apply_button = [&](const kr::DynamicEnum& source) {
    return result_text(kr::as_partial_reflect_mut(button).try_apply(source));
  };
  // Switching from South to Other needs a code, and a unit variant has none to give. The error
  // names the missing tuple field by its position with a leading dot, and the button stays South.
  EXPECT_EQ(apply_button(unit_named("Other")), missing("Other", ".0"));
  EXPECT_EQ(button, GamepadButton::South);
  // There is no narrowing: the number 2 would fit in a u8, but a u16 payload is refused by its
  // type.
  EXPECT_EQ(apply_button(tuple_named("Other", kr::u16{2})), mismatched("u16", "u8"));
  EXPECT_EQ(apply_button(tuple_named("Other", kr::u8{4})), "ok");
  EXPECT_EQ(apply_button(tuple_named("Other", kr::u8{9})), "ok") << "the same variant: the code in place";
  EXPECT_EQ(button, GamepadButton::Other(9));
  EXPECT_EQ(apply_button(unit_named("North")), "ok");
  EXPECT_EQ(button, GamepadButton::North);

  GamepadAxis axis = GamepadAxis::LeftZ;
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(axis).try_apply(unit_named("Up"))),
            unknown("Up", path_of<GamepadAxis>()));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(axis).try_apply(kr::DynamicStruct())),
            "attempted to apply `struct` to `enum`");
  EXPECT_EQ(axis, GamepadAxis::LeftZ);

  // An input switches by building the wrapped control from field 0.
  GamepadInput input = GamepadInput::Button(GamepadButton::South);
  auto apply_input = [&](const kr::DynamicEnum& source) {
    return result_text(kr::as_partial_reflect_mut(input).try_apply(source));
  };
  // The input is a Button at this point, so Axis has to be built afresh from field 0. A u8 is no
  // axis, and the message names the type it found and the one it wanted.
  EXPECT_EQ(apply_input(tuple_named("Axis", kr::u8{3})), mismatched("u8", path_of<GamepadAxis>()));
  EXPECT_EQ(apply_input(tuple_named("Axis", GamepadButton::South)),
            mismatched(path_of<GamepadButton>(), path_of<GamepadAxis>()))
      << "an axis has no South: a mismatch, not a stop";
  EXPECT_EQ(input, GamepadInput::Button(GamepadButton::South));
  // The source was a button, yet it becomes an axis: both enums have a variant Other with one u8,
  // so name and payload fit and the result is Axis(Other(3)).
  EXPECT_EQ(apply_input(tuple_named("Axis", dynamic_of(GamepadButton::Other(3)))), "ok") << "by name alone";
  EXPECT_EQ(input, GamepadInput::Axis(GamepadAxis::Other(3)));

  // Starting from an axis makes the next Button source a variant switch and not an edit of the
  // wrapped button.
  input = GamepadInput::Axis(GamepadAxis::LeftStickX);
  EXPECT_EQ(apply_input(tuple_named("Button", unit_named("South"))), "ok");
  EXPECT_EQ(input, GamepadInput::Button(GamepadButton::South));
  input = GamepadInput::Axis(GamepadAxis::LeftStickX);
  EXPECT_EQ(apply_input(tuple_named("Button")), missing("Button", ".0"));
  EXPECT_EQ(apply_input(tuple_named("Button", 1.0F)), mismatched("f32", path_of<GamepadButton>()));
  EXPECT_EQ(apply_input(unit_named("Trigger")), unknown("Trigger", path_of<GamepadInput>()));
  EXPECT_EQ(input, GamepadInput::Axis(GamepadAxis::LeftStickX));
  EXPECT_EQ(apply_input(tuple_named("Axis", tuple_named("Other", kr::u8{7}), kr::u8{1})), "ok")
      << "the same variant: the extra field is ignored";
  EXPECT_EQ(input, GamepadInput::Axis(GamepadAxis::Other(7)));
  // In the switch to Axis above, a payload with an unknown name was a mismatch as a whole. Here
  // the outer variant already fits, so the apply goes down into the axis and the axis's own error
  // comes back.
  EXPECT_EQ(apply_input(tuple_named("Axis", unit_named("Up"))), unknown("Up", path_of<GamepadAxis>()))
      << "in place, the wrapped axis reports the name itself";

  // The connection.
  GamepadConnection connection = connected("Pad", 1, 2);
  auto apply_connection = [&](const kr::DynamicEnum& source) {
    return result_text(kr::as_partial_reflect_mut(connection).try_apply(source));
  };
  // Connected onto Connected edits in place, so one field is enough: Pad, 1, 2 becomes Stick, 1,
  // 2.
  kr::DynamicStruct only_name;
  only_name.insert("name", std::string("Stick"));
  EXPECT_EQ(apply_connection(struct_named("Connected", std::move(only_name))), "ok");
  EXPECT_EQ(connection, connected("Stick", 1, 2));
  EXPECT_EQ(apply_connection(unit_named("Disconnected")), "ok");
  EXPECT_EQ(connection, GamepadConnection());
  // The connection is disconnected by now, so this has to build a whole Connected value from the
  // source, and there are no old fields to fall back on. vendor_id is reported as missing.
  kr::DynamicStruct no_vendor;
  no_vendor.insert("name", std::string("Pad"));
  no_vendor.insert("product_id", std::optional<kr::u16>(5));
  EXPECT_EQ(apply_connection(struct_named("Connected", std::move(no_vendor))),
            missing("Connected", "vendor_id"));
  // vendor_id and product_id are missing here as well, yet the error is about the wrong type of
  // name, the first field of the variant.
  kr::DynamicStruct float_name;
  float_name.insert("name", 1.0F);
  EXPECT_EQ(apply_connection(struct_named("Connected", std::move(float_name))),
            mismatched("f32", path_of<std::string>()));
  EXPECT_EQ(connection, GamepadConnection());
  // The insertion order differs from the declared one and does not matter, since fields are found
  // by name. An empty optional counts as a supplied field, unlike vendor_id being left out as
  // above.
  kr::DynamicStruct full;
  full.insert("product_id", std::optional<kr::u16>(5));
  full.insert("name", std::string("Pad"));
  full.insert("vendor_id", std::optional<kr::u16>());
  EXPECT_EQ(apply_connection(struct_named("Connected", std::move(full))), "ok");
  EXPECT_EQ(connection, connected("Pad", std::nullopt, 5));

  // The streams and the rumble request.
  RawGamepadEvent raw(GamepadConnectionEvent{PAD, GamepadConnection()});
  // An empty dynamic struct cannot supply the fields of the record. It was made from no concrete
  // type, so the message gives kelvra_reflect::DynamicStruct as the source.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(raw).try_apply(tuple_named("Axis", kr::DynamicStruct()))),
            mismatched("kelvra_reflect::DynamicStruct", path_of<RawGamepadAxisChangedEvent>()));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(raw).try_apply(tuple_named("Button"))),
            missing("Button", ".0"));
  // The dynamic copy of a whole record has the fields that are needed, so the stream switches from
  // Connection to Axis and the rebuilt payload equals the original record.
  const RawGamepadAxisChangedEvent axis_record{PAD, GamepadAxis::RightZ, 0.25F};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(raw).try_apply(
                tuple_named("Axis", kr::as_partial_reflect(axis_record).to_dynamic()))),
            "ok");
  EXPECT_EQ(raw, RawGamepadEvent(axis_record));
  GamepadRumbleRequest rumble = stop_of(PAD);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(rumble).try_apply(unit_named("Pause"))),
            unknown("Pause", path_of<GamepadRumbleRequest>()));
  kr::DynamicStruct stop_other;
  stop_other.insert("gamepad", OTHER_PAD);
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(rumble).try_apply(struct_named("Stop", std::move(stop_other)))),
      "ok");
  EXPECT_EQ(rumble.gamepad(), OTHER_PAD);
}

TEST(GamepadReflect, ApplyToTheRecords) {
  GamepadAxisChangedEvent record{PAD, GamepadAxis::LeftZ, 0.5F};
  kr::DynamicStruct only_value;
  only_value.insert("value", 0.25F);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(record).try_apply(only_value)), "ok");
  EXPECT_EQ(record, (GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.25F}));

  // Fields in the source's order; the first failure ends it and earlier fields stay applied.
  kr::DynamicStruct axis_then_int;
  axis_then_int.insert("axis", dynamic_of(GamepadAxis::RightZ));
  axis_then_int.insert("value", kr::i32{1});
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(record).try_apply(axis_then_int)), "`i32` is not `f32`");
  // The axis from the failed call stays changed, and value keeps the 0.25 of the call before. A
  // failed struct apply can therefore leave a record half updated, unlike the failed variant
  // switches above, which left the enum as it was.
  EXPECT_EQ(record, (GamepadAxisChangedEvent{PAD, GamepadAxis::RightZ, 0.25F}));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(record).try_apply(unit_named("LeftZ"))),
            "attempted to apply `enum` to `struct`");

  GamepadRumbleIntensity intensity{1.0F, 1.0F};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(intensity).try_apply(unit_named("Add"))),
            "attempted to apply `enum` to `struct`");
  // A name that the struct lacks is skipped without an error, and strong_motor, which the source
  // does not mention, stays at 1.0.
  kr::DynamicStruct weak;
  weak.insert("weak_motor", 0.5F);
  weak.insert("other", 2.0F);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(intensity).try_apply(weak)), "ok");
  EXPECT_EQ(intensity, (GamepadRumbleIntensity{1.0F, 0.5F}));

  // `set` takes only a value of exactly the type.
  RawGamepadAxisChangedEvent raw{PAD, GamepadAxis::LeftZ, 0.5F};
  // Both records hold an entity, an axis and a float, but set goes by type and not by shape. The
  // result tests false and raw is unchanged.
  auto handed_back = kr::as_reflect_mut(raw).set(
      kr::reflect_box(GamepadAxisChangedEvent{OTHER_PAD, GamepadAxis::RightZ, 1.0F}));
  EXPECT_FALSE(handed_back);
  EXPECT_EQ(raw, (RawGamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F}));
  GamepadAxis axis = GamepadAxis::LeftZ;
  EXPECT_FALSE(kr::as_reflect_mut(axis).set(kr::reflect_box(GamepadButton::East)));
  EXPECT_EQ(axis, GamepadAxis::LeftZ);
  EXPECT_TRUE(kr::as_reflect_mut(axis).set(kr::reflect_box(GamepadAxis::RightZ)));
  EXPECT_EQ(axis, GamepadAxis::RightZ);
}

TEST(GamepadReflect, FromReflect) {
  EXPECT_EQ(kr::FromReflect<GamepadButton>::from_reflect(unit_named("Start")), GamepadButton::Start);
  EXPECT_EQ(kr::FromReflect<GamepadButton>::from_reflect(tuple_named("Other", kr::u8{200})),
            GamepadButton::Other(200));
  // 200 would fit in a u8, but the payload has to be a u8 exactly. A failed conversion gives an
  // empty result and, unlike try_apply, no message that says why.
  EXPECT_FALSE(kr::FromReflect<GamepadButton>::from_reflect(tuple_named("Other", kr::u16{200})));
  EXPECT_FALSE(kr::FromReflect<GamepadButton>::from_reflect(unit_named("Other")));
  EXPECT_EQ(kr::FromReflect<GamepadAxis>::from_reflect(kr::as_partial_reflect(GamepadButton::Other(3))),
            GamepadAxis::Other(3))
      << "by variant name, whatever the source's type";
  EXPECT_FALSE(kr::FromReflect<GamepadButton>::from_reflect(kr::DynamicStruct()));
  EXPECT_FALSE(kr::FromReflect<GamepadAxis>::from_reflect(kr::DynamicStruct()));
  EXPECT_FALSE(kr::FromReflect<GamepadInput>::from_reflect(kr::DynamicStruct()));
  EXPECT_EQ(
      kr::FromReflect<GamepadInput>::from_reflect(tuple_named("Button", tuple_named("Other", kr::u8{7}))),
      GamepadInput::Button(GamepadButton::Other(7)));
  EXPECT_FALSE(kr::FromReflect<GamepadButton>::from_reflect(unit_named("Trigger")).has_value());
  EXPECT_FALSE(kr::FromReflect<GamepadRumbleRequest>::from_reflect(unit_named("Pause")).has_value());

  // The connection by its three names; the rumble request by its fields.
  kr::DynamicStruct fields;
  fields.insert("vendor_id", std::optional<kr::u16>(1));
  fields.insert("name", std::string("Pad"));
  EXPECT_FALSE(
      kr::FromReflect<GamepadConnection>::from_reflect(struct_named("Connected", std::move(fields))));
  fields = kr::DynamicStruct();
  fields.insert("vendor_id", std::optional<kr::u16>(1));
  fields.insert("name", std::string("Pad"));
  fields.insert("product_id", std::optional<kr::u16>());
  EXPECT_EQ(kr::FromReflect<GamepadConnection>::from_reflect(struct_named("Connected", std::move(fields))),
            connected("Pad", 1, std::nullopt));
  const GamepadRumbleRequest add =
      add_of(platform::base::Duration::from_millis(250), GamepadRumbleIntensity{0.5F, 1.0F}, PAD);
  const auto back = kr::FromReflect<GamepadRumbleRequest>::from_reflect(dynamic_of(add));
  ASSERT_TRUE(back);
  EXPECT_EQ(kr::as_partial_reflect(*back).reflect_partial_eq(kr::as_partial_reflect(add)), true);

  // Records need every field, found by name in any order; further fields are ignored.
  kr::DynamicStruct axis_change;
  axis_change.insert("value", 0.5F);
  axis_change.insert("axis", dynamic_of(GamepadAxis::LeftZ));
  axis_change.insert("entity", PAD);
  axis_change.insert("extra", true);
  EXPECT_EQ(kr::FromReflect<GamepadAxisChangedEvent>::from_reflect(axis_change),
            (GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F}));
  EXPECT_FALSE(kr::FromReflect<RawGamepadAxisChangedEvent>::from_reflect(axis_change))
      << "that one needs `gamepad`";
  kr::DynamicStruct wide_value;
  wide_value.insert("entity", PAD);
  wide_value.insert("axis", dynamic_of(GamepadAxis::LeftZ));
  // Without the F suffix 0.5 is a double, so the field is present but has the wrong type, and the
  // record is not built.
  wide_value.insert("value", 0.5);
  EXPECT_FALSE(kr::FromReflect<GamepadAxisChangedEvent>::from_reflect(wide_value));
  kr::DynamicStruct no_value;
  no_value.insert("gamepad", PAD);
  no_value.insert("axis", dynamic_of(GamepadAxis::LeftZ));
  EXPECT_FALSE(kr::FromReflect<RawGamepadAxisChangedEvent>::from_reflect(no_value));
  EXPECT_FALSE(kr::FromReflect<RawGamepadAxisChangedEvent>::from_reflect(unit_named("Axis")));

  kr::DynamicStruct strong;
  strong.insert("strong_motor", 1.0F);
  EXPECT_FALSE(kr::FromReflect<GamepadRumbleIntensity>::from_reflect(strong));
  kr::DynamicStruct both;
  both.insert("strong_motor", 1.0F);
  both.insert("weak_motor", 0.5F);
  EXPECT_EQ(kr::FromReflect<GamepadRumbleIntensity>::from_reflect(both),
            (GamepadRumbleIntensity{1.0F, 0.5F}));
  strong.insert("weak_motor", 0.5);
  EXPECT_FALSE(kr::FromReflect<GamepadRumbleIntensity>::from_reflect(strong));

  // take_from_reflect: the value itself, a conversion, or the box back.
  auto taken = kr::take_from_reflect<GamepadButton>(kr::partial_reflect_box(GamepadButton::Mode));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, GamepadButton::Mode);
  EXPECT_FALSE(kr::take_from_reflect<GamepadButton>(kr::DynamicStruct().into_box()));
}

TEST(GamepadReflect, DebugAndClone) {
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GamepadInput::Button(GamepadButton::Other(7)))),
            "Button(Other(7))");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GamepadAxis::LeftZ)), "LeftZ");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GamepadButton::South)), "South");
  // The rumble request has no debug text of its own: the generic enum form.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(stop_of(PAD))),
            "Stop { gamepad: " + debug_of(kr::as_partial_reflect(PAD)) + " }");
  // The entity part comes from debug_of(PAD), so the expected text does not depend on how an
  // entity prints.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F})),
            "GamepadAxisChangedEvent { entity: " + debug_of(kr::as_partial_reflect(PAD)) +
                ", axis: LeftZ, value: 0.5 }");

  const GamepadConnectionEvent connection_event{PAD, connected("Pad", 1, std::nullopt)};
  auto clone = kr::as_partial_reflect(connection_event).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<GamepadConnectionEvent>(), connection_event);
  auto copy = kr::reflect_clone_and_take<GamepadInput>(
      kr::as_partial_reflect(GamepadInput::Axis(GamepadAxis::RightZ)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, GamepadInput::Axis(GamepadAxis::RightZ));
}

// Each registration holds the pointer views and conversion, and registers the distinct field types.
TEST(GamepadReflect, RegistrationsAndDependencies) {
  // One registration to try: the id of the type, a function that registers it, and the ids that
  // must be in the registry afterwards. The lambdas in the table capture nothing, which is what
  // lets them convert to a plain function pointer.
  struct Row {
    kr::TypeId id;
    void (*register_fn)(kr::TypeRegistry&);
    std::vector<kr::TypeId> dependencies;
  };
  using kr::type_id_of;
  const Row rows[] = {
      {type_id_of<GamepadButton>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadButton>(); },
       {type_id_of<kr::u8>()}},
      {type_id_of<GamepadInput>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadInput>(); },
       {type_id_of<GamepadAxis>(), type_id_of<GamepadButton>()}},
      {type_id_of<GamepadConnection>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadConnection>(); },
       {type_id_of<std::string>(), type_id_of<std::optional<kr::u16>>()}},
      {type_id_of<RawGamepadEvent>(),
       [](kr::TypeRegistry& r) { r.register_type<RawGamepadEvent>(); },
       {type_id_of<GamepadConnectionEvent>(), type_id_of<RawGamepadButtonChangedEvent>(),
        type_id_of<RawGamepadAxisChangedEvent>(), type_id_of<GamepadConnection>(), type_id_of<Entity>()}},
      {type_id_of<GamepadEvent>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadEvent>(); },
       {type_id_of<GamepadButtonChangedEvent>(), type_id_of<GamepadAxisChangedEvent>(),
        type_id_of<ButtonState>()}},
      {type_id_of<GamepadRumbleRequest>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadRumbleRequest>(); },
       {type_id_of<platform::base::Duration>(), type_id_of<GamepadRumbleIntensity>(), type_id_of<Entity>()}},
      {type_id_of<GamepadButtonStateChangedEvent>(),
       [](kr::TypeRegistry& r) { r.register_type<GamepadButtonStateChangedEvent>(); },
       {type_id_of<Entity>(), type_id_of<GamepadButton>(), type_id_of<ButtonState>()}},
  };
  for (const Row& row : rows) {
    // A new registry for every row keeps types registered by an earlier row from standing in for a
    // dependency of this one.
    kr::TypeRegistry registry;
    row.register_fn(registry);
    const kr::TypeRegistration* registration = registry.get(row.id);
    ASSERT_NE(registration, nullptr);
    // The count guards against an additional entry, which the two contains checks below would not
    // notice.
    EXPECT_EQ(registration->len(), 2U);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
    // Dependencies are followed through several levels: RawGamepadEvent brings in
    // GamepadConnectionEvent, and that record in turn brings in GamepadConnection and Entity.
    for (kr::TypeId dependency : row.dependencies) EXPECT_TRUE(registry.contains(dependency));
  }

  // A new registry holds u8 already: GamepadInput brings in exactly itself and the two controls;
  // a second registration changes nothing.
  kr::TypeRegistry registry;
  const kr::usize before = registry.len();
  registry.register_type<GamepadInput>();
  EXPECT_EQ(registry.len(), before + 3);
  EXPECT_TRUE(registry.contains<GamepadAxis>());
  EXPECT_TRUE(registry.contains<GamepadButton>());
  registry.register_type<GamepadInput>();
  registry.register_type<GamepadButton>();
  EXPECT_EQ(registry.len(), before + 3);

  // Conversion through the registry.
  const auto* convert = registry.get_type_data<kr::ReflectFromReflect>(type_id_of<GamepadButton>());
  ASSERT_NE(convert, nullptr);
  auto made = convert->from_reflect(tuple_named("Other", kr::u8{5}));
  ASSERT_TRUE(made);
  EXPECT_EQ(*made->as_ref().downcast_ref<GamepadButton>(), GamepadButton::Other(5));
  EXPECT_FALSE(convert->from_reflect(kr::DynamicStruct()));
}

TEST(GamepadSettingsReflect, InformationAndPaths) {
  const kr::StructInfo& axis = *kr::type_info<AxisSettings>().as_struct();
  // The same field name sits at different indexes in the two records, 4 and 2, so an index found
  // for one must not be used on the other.
  EXPECT_EQ(axis.index_of("threshold"), 4U);
  EXPECT_EQ(kr::type_info<ButtonAxisSettings>().as_struct()->index_of("threshold"), 2U);
  EXPECT_EQ(kr::type_info<ButtonSettings>().as_struct()->field_names(),
            (std::vector<std::string_view>{"press_threshold", "release_threshold"}));
  const kr::StructInfo& settings = *kr::type_info<GamepadSettings>().as_struct();
  EXPECT_EQ(settings.field_names(),
            (std::vector<std::string_view>{"default_button_settings", "default_axis_settings",
                                           "default_button_axis_settings", "button_settings", "axis_settings",
                                           "button_axis_settings"}));
  // The full path spells out the key, value and hasher of the map, each with its module. The short
  // form below keeps the same three without modules.
  EXPECT_EQ(settings.field_at(4)->type_path(),
            "kelvra_platform::collections::HashMap<kelvra_input::gamepad::GamepadAxis, "
            "kelvra_input::gamepad::AxisSettings, kelvra_platform::hash::FixedHasher>");
  EXPECT_EQ(settings.field_at(3)->type_path(), path_of<ButtonSettingsMap>());
  EXPECT_EQ(kr::TypePath<AxisSettingsMap>::short_type_path(),
            "HashMap<GamepadAxis, AxisSettings, FixedHasher>");
  EXPECT_EQ(path_of<GamepadSettings>(), "kelvra_input::gamepad::GamepadSettings");
  EXPECT_EQ(kr::TypePath<ButtonAxisSettings>::short_type_path(), "ButtonAxisSettings");

  // The settings maps by reflection: `get` finds only a concrete key, `remove` converts.
  GamepadSettings value;
  value.axis_settings.emplace(GamepadAxis::LeftZ, AxisSettings{});
  // view and map reach into value itself and are no copies, so the removal at the end empties the
  // real axis_settings.
  kr::StructMut view = *kr::as_struct_mut(kr::as_partial_reflect_mut(value));
  kr::MapMut map = *kr::as_map_mut(*view.field_mut("axis_settings"));
  EXPECT_FALSE(map.get_mut(unit_named("LeftZ")).has_value());
  EXPECT_TRUE(map.get_mut(kr::as_partial_reflect(GamepadAxis::LeftZ)).has_value());
  EXPECT_TRUE(map.remove(unit_named("LeftZ")).has_value());
  EXPECT_TRUE(value.axis_settings.empty());
}

TEST(GamepadSettingsReflect, EqualityByTypeOrByField) {
  const auto eq = [](const auto& a, kr::PartialReflectRef b) {
    return kr::as_partial_reflect(a).reflect_partial_eq(b);
  };
  const AxisSettings axis;
  EXPECT_EQ(eq(axis, kr::as_partial_reflect(AxisSettings{})), true);
  EXPECT_EQ(eq(axis, kr::as_partial_reflect(axis).to_dynamic().as_ref()), false) << "concrete values only";
  AxisSettings with_nan;
  with_nan.threshold = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(eq(with_nan, kr::as_partial_reflect(with_nan)), false);
  const ButtonSettings button;
  EXPECT_EQ(eq(button, kr::as_partial_reflect(button).to_dynamic().as_ref()), true) << "field by field";
  kr::DynamicStruct reordered;
  // These are the default thresholds in swapped order. Fields are matched by name, so the order
  // makes no difference, but a third field makes the same source unequal.
  reordered.insert("release_threshold", 0.65F);
  reordered.insert("press_threshold", 0.75F);
  EXPECT_EQ(eq(button, reordered), true);
  reordered.insert("extra", 1.0F);
  EXPECT_EQ(eq(button, reordered), false) << "another field count";
  EXPECT_EQ(eq(ButtonAxisSettings{}, kr::as_partial_reflect(ButtonAxisSettings{}).to_dynamic().as_ref()),
            true);

  const GamepadSettings settings;
  EXPECT_EQ(eq(settings, kr::as_partial_reflect(GamepadSettings{})), true);
  EXPECT_EQ(eq(settings, kr::as_partial_reflect(settings).to_dynamic().as_ref()), false)
      << "its axis settings compare only with a concrete AxisSettings";
  // Holds a copy of all six fields. The loop takes five of them over and leaves out
  // button_axis_settings, so the two sides differ in field count.
  kr::DynamicStruct five = kr::as_struct(kr::as_partial_reflect(settings))->to_dynamic_struct();
  kr::DynamicStruct only_five;
  for (std::string_view name : {"default_button_settings", "default_axis_settings",
                                "default_button_axis_settings", "button_settings", "axis_settings"}) {
    only_five.insert_boxed(name, five.field(name)->to_dynamic());
  }
  EXPECT_EQ(eq(settings, only_five), false);
  EXPECT_FALSE(kr::as_partial_reflect(settings).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(axis).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(button).reflect_hash().has_value());
}

TEST(GamepadSettingsReflect, ApplyAndFromReflect) {
  ButtonSettings button;
  // The defaults are 0.75 for press and 0.65 for release. Naming release alone changes it to 0.5
  // and leaves press.
  kr::DynamicStruct release_only;
  release_only.insert("release_threshold", 0.5F);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(button).try_apply(release_only)), "ok");
  EXPECT_EQ(button, (ButtonSettings{0.75F, 0.5F}));
  kr::DynamicStruct unknown_only;
  // An unknown field is passed over and the call still reports ok, so success does not mean that a
  // field was changed.
  unknown_only.insert("deadzone", 0.5F);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(button).try_apply(unknown_only)), "ok");
  EXPECT_EQ(button, (ButtonSettings{0.75F, 0.5F}));
  // release_threshold comes first in the source and is applied before press_threshold fails on a
  // string, so 0.3 stays although the call reports an error.
  kr::DynamicStruct then_text;
  then_text.insert("release_threshold", 0.3F);
  then_text.insert("press_threshold", std::string("high"));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(button).try_apply(then_text)),
            "`" + path_of<std::string>() + "` is not `f32`");
  EXPECT_EQ(button, (ButtonSettings{0.75F, 0.3F}));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(button).try_apply(unit_named("Default"))),
            "attempted to apply `enum` to `struct`");

  kr::DynamicStruct threshold;
  threshold.insert("threshold", 0.2F);
  // Conversion starts from the default settings and overlays what it finds, so the first four
  // values are defaults and the last is the given 0.2. The event records, by contrast, need all
  // their fields.
  EXPECT_EQ(kr::FromReflect<AxisSettings>::from_reflect(threshold),
            (AxisSettings{1.0F, 0.05F, -0.05F, -1.0F, 0.2F}));
  kr::DynamicStruct threshold_text;
  // A field of the wrong type keeps its default and does not fail the conversion, whereas
  // try_apply on the button settings reports such a field as an error.
  threshold_text.insert("threshold", std::string("0.2"));
  EXPECT_EQ(kr::FromReflect<AxisSettings>::from_reflect(threshold_text), AxisSettings{});
  EXPECT_FALSE(kr::FromReflect<AxisSettings>::from_reflect(unit_named("Default")));
  // A struct without any fields is still a valid source and gives the defaults, while an enum in
  // its place gives no value.
  EXPECT_EQ(kr::FromReflect<ButtonAxisSettings>::from_reflect(kr::DynamicStruct()), ButtonAxisSettings{});

  // Settings from parts: a nested record that is no struct keeps its default as a whole, a map
  // that converts replaces the empty one.
  kr::DynamicStruct parts;
  // A float stands where a record is expected, so default_button_settings keeps both default
  // thresholds and the other parts are still read.
  parts.insert("default_button_settings", 0.5F);
  kr::DynamicStruct press;
  press.insert("press_threshold", 0.9F);
  parts.insert("default_axis_settings", unit_named("Nothing"));
  parts.insert("default_button_axis_settings", kr::DynamicStruct());
  GamepadSettings with_map;
  with_map.button_settings.emplace(GamepadButton::Other(3), ButtonSettings{0.9F, 0.1F});
  parts.insert_boxed("button_settings", kr::as_partial_reflect(with_map.button_settings).to_dynamic());
  std::optional<GamepadSettings> made = kr::FromReflect<GamepadSettings>::from_reflect(parts);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->default_button_settings, ButtonSettings{});
  EXPECT_EQ(made->default_axis_settings, AxisSettings{});
  EXPECT_EQ(made->button_settings, with_map.button_settings);
  EXPECT_TRUE(made->axis_settings.empty());
  EXPECT_FALSE(kr::FromReflect<GamepadSettings>::from_reflect(unit_named("Default")));
}

// Each settings registration holds the pointer views, conversion and the default; the component adds
// its function table, through which a value is built from partial data.
TEST(GamepadSettingsReflect, RegistrationAndComponentTable) {
  kr::TypeRegistry registry;
  // Registering GamepadInput first puts both controls, which are the keys of the settings maps,
  // into the registry. The difference of 7 then counts settings types only.
  registry.register_type<GamepadInput>();
  const kr::usize with_input = registry.len();
  registry.register_type<GamepadSettings>();
  // The settings, its three records and its three maps: the controls are there already.
  EXPECT_EQ(registry.len(), with_input + 7);
  for (kr::TypeId id : {kr::type_id_of<ButtonSettings>(), kr::type_id_of<AxisSettings>(),
                        kr::type_id_of<ButtonAxisSettings>()}) {
    const kr::TypeRegistration* registration = registry.get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->len(), 3U);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kr::ReflectDefault>());
  }
  for (kr::TypeId id : {kr::type_id_of<ButtonSettingsMap>(), kr::type_id_of<AxisSettingsMap>(),
                        kr::type_id_of<ButtonAxisSettingsMap>()}) {
    EXPECT_TRUE(registry.contains(id));
  }
  const kr::TypeRegistration& settings = *registry.get<GamepadSettings>();
  // One more than the three of the records: the component table used below to insert the settings.
  EXPECT_EQ(settings.len(), 4U);
  EXPECT_TRUE(settings.contains<kr::ReflectDefault>());
  const auto* component = settings.data<kelvra_ecs::reflect::ReflectComponent>();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(*settings.data<kr::ReflectDefault>()->create_default().as_ref().downcast_ref<GamepadSettings>(),
            GamepadSettings{});

  kelvra_ecs::World world;
  const Entity pad = world.spawn_empty().id();
  kr::DynamicStruct press;
  press.insert("press_threshold", 0.9F);
  kr::DynamicStruct partial;
  partial.insert("default_button_settings", std::move(press));
  {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(pad);
    component->insert(entity, partial, registry);
  }
  ASSERT_NE(world.get<GamepadSettings>(pad), nullptr);
  // 0.9 comes from the partial data and 0.65 from the default, so missing fields are filled in
  // inside the nested record too.
  EXPECT_EQ(world.get<GamepadSettings>(pad)->default_button_settings, (ButtonSettings{0.9F, 0.65F}));
  EXPECT_EQ(world.get<GamepadSettings>(pad)->default_axis_settings, AxisSettings{});

  // A value of another kind falls through to the default and a failing apply, which stops.
  EXPECT_EQ(
      panic_text([&] {
        // The call is expected to panic, and panic_text hands back the message. It gives the enum
        // as the kind of the source and the struct as the kind that was wanted.
        kelvra_ecs::EntityWorldMut entity = world.entity_mut(pad);
        component->insert(entity, unit_named("Default"), registry);
      }),
      std::string(kr::UNEXPECTED_FAILURE_MESSAGE) + ": " +
          kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Enum, kr::ReflectKind::Struct)));
}

// Settings come from settings and scene text through the typed reader: a variant name that a key
// type lacks is refused by the reader, before any map conversion could stop the program.
TEST(GamepadSettingsReflect, ReadFromTextAndRefuseBadInput) {
  kr::TypeRegistry registry;
  registry.register_derived_types();
  const auto read = [&](const kr::TypeRegistration& as, std::string_view text) {
    return kr::read_reflect_text(text, as, registry);
  };
  const kr::TypeRegistration& settings = *registry.get<GamepadSettings>();

  // The text leaves out the release threshold of the default, most of the LeftZ settings and three
  // whole fields, and what is left out keeps its default.
  auto good =
      read(settings,
           "(default_button_settings: (press_threshold: 0.8), button_settings: {Other(3): (press_threshold: "
           "0.9, release_threshold: 0.1)}, axis_settings: {LeftZ: (threshold: 0.2)})");
  ASSERT_TRUE(good) << good.error().message();
  // The cast succeeds only on a real GamepadSettings, so it shows that the reader built the
  // concrete type and not a dynamic struct.
  const GamepadSettings* made = good->as_ref().try_as_reflect()->downcast_ref<GamepadSettings>();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->default_button_settings, (ButtonSettings{0.8F, 0.65F}));
  EXPECT_EQ(made->get_button_settings(GamepadButton::Other(3)), (ButtonSettings{0.9F, 0.1F}));
  // Other(3) has an entry of its own. Other(4) has none and falls back to default_button_settings,
  // where the text set press to 0.8 and release stayed at 0.65.
  EXPECT_EQ(made->get_button_settings(GamepadButton::Other(4)), (ButtonSettings{0.8F, 0.65F}));
  EXPECT_EQ(made->get_axis_settings(GamepadAxis::LeftZ).threshold, 0.2F);

  auto unknown_key = read(settings, "(button_settings: {Trigger: (press_threshold: 0.5)})");
  ASSERT_FALSE(unknown_key);
  EXPECT_NE(unknown_key.error().message().find("unknown variant `Trigger`"), std::string::npos)
      << unknown_key.error().message();
  // The map is read on its own here. LeftZ with empty parentheses is a good entry made of
  // defaults, but the second key is unknown, so the whole read fails and no partial map comes
  // back.
  auto map_key = read(*registry.get<AxisSettingsMap>(), "{LeftZ: (), Up: ()}");
  ASSERT_FALSE(map_key);
  EXPECT_NE(map_key.error().message().find("unknown variant `Up`"), std::string::npos);

  // Malformed, truncated and mistyped text is an error, never a stop.
  for (std::string_view text :
       {"(button_settings: {South: (", "(button_settings: [1, 2])", "(axis_settings: {1: ()})",
        "(button_settings: {South(1): ()})", "(button_settings: {Other: ()})",
        "(button_settings: {Other(300): ()})", "(default_axis_settings: Trigger)",
        "(button_settings: {South: (press_threshold: \"x\")})", "[[[[[[[[[[[[[[[[", ""}) {
    // The texts cover broken nesting, a list or number in the wrong place, a payload on South, no
    // payload on Other, and the code 300, which is over the u8 limit of 255.
    auto bad = read(settings, text);
    EXPECT_FALSE(bad) << text;
    // The error may be read only from a failed result, so a text that was accepted has to skip the
    // message check.
    if (!bad) continue;
    EXPECT_FALSE(bad.error().message().empty()) << text;
  }
  for (std::string_view text : {"Trigger", "Other(1, 2)", "Button(Up)", "Axis(Other(256))"}) {
    // Trigger and Other are not variants of GamepadInput, Button has no Up, and 256 is one more
    // than a u8 can hold.
    EXPECT_FALSE(read(*registry.get<GamepadInput>(), text)) << text;
  }
  // 4294967299 is 2^32 + 3, so the reader takes an entity number that needs more than 32 bits. The
  // value 1.5 does not make the read fail either, although it lies beyond 1.
  auto event =
      read(*registry.get<RawGamepadEvent>(), "Axis((gamepad: 4294967299, axis: RightZ, value: 1.5))");
  ASSERT_TRUE(event) << event.error().message();
  EXPECT_NE(event->as_ref().try_as_reflect()->downcast_ref<RawGamepadEvent>(), nullptr);
  EXPECT_FALSE(read(*registry.get<RawGamepadEvent>(), "Axis((gamepad: 1, axis: Wheel, value: 1.5))"));
  EXPECT_FALSE(read(*registry.get<GamepadRumbleRequest>(), "Pause(gamepad: 1)"));
}

TEST(GamepadReflect, StartUpRegistrations) {
  const kr::AutomaticReflectRegistrations* order[] = {
      &kr::AUTOMATIC_REGISTRATION<GamepadButton>,  &kr::AUTOMATIC_REGISTRATION<GamepadRumbleRequest>,
      &kr::AUTOMATIC_REGISTRATION<ButtonSettings>, &kr::AUTOMATIC_REGISTRATION<GamepadSettings>,
      &kr::AUTOMATIC_REGISTRATION<Gamepad>,
  };
  std::vector<std::size_t> seen;
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    for (std::size_t i = 0; i < std::size(order); ++i) {
      // Nodes are matched by address. A type with two nodes would add its index twice and one
      // without a node would add nothing, so five types with one node each give a count of five.
      if (node->value == order[i]) seen.push_back(i);
    }
  }
  EXPECT_EQ(seen.size(), std::size(order)) << "each has one node";

  kr::TypeRegistry derived;
  derived.register_derived_types();
  for (std::string_view name :
       {"GamepadButton", "GamepadAxis", "GamepadInput", "GamepadConnection", "GamepadConnectionEvent",
        "RawGamepadButtonChangedEvent", "RawGamepadAxisChangedEvent", "GamepadButtonStateChangedEvent",
        "GamepadButtonChangedEvent", "GamepadAxisChangedEvent", "RawGamepadEvent", "GamepadEvent",
        "GamepadRumbleIntensity", "GamepadRumbleRequest", "ButtonSettings", "AxisSettings",
        "ButtonAxisSettings", "GamepadSettings", "Gamepad"}) {
    EXPECT_NE(derived.get_with_type_path("kelvra_input::gamepad::" + std::string(name)), nullptr) << name;
    EXPECT_NE(derived.get_with_short_type_path(name), nullptr) << name;
  }
}

TEST(GamepadComponentReflect, FieldsEqualityAndClone) {
  const kr::StructInfo& info = *kr::type_info<Gamepad>().as_struct();
  EXPECT_EQ(info.field_names(),
            (std::vector<std::string_view>{"vendor_id", "product_id", "digital", "analog"}));
  // Both stores are templates, so the path carries the type argument in full. The digital store is
  // keyed by buttons, the analog one by GamepadInput, which can be an axis or a button.
  EXPECT_EQ(info.field_at(2)->type_path(),
            "kelvra_input::button_input::ButtonInput<kelvra_input::gamepad::GamepadButton>");
  EXPECT_EQ(info.field_at(3)->type_path(), "kelvra_input::axis::Axis<kelvra_input::gamepad::GamepadInput>");
  EXPECT_EQ(info.field_at(0)->type_path(), info.field_at(1)->type_path());

  Gamepad pad(1118, std::nullopt);
  pad.digital.press(GamepadButton::South);
  pad.analog.set(GamepadInput::Button(GamepadButton::South), 0.8F);
  kr::DynamicStruct five = kr::as_struct(kr::as_partial_reflect(pad))->to_dynamic_struct();
  five.insert("extra", 1.0F);
  EXPECT_EQ(kr::as_partial_reflect(pad).reflect_partial_eq(five), false) << "five fields";
  EXPECT_EQ(kr::as_partial_reflect(pad).reflect_partial_eq(kr::as_partial_reflect(pad)), true);
  EXPECT_EQ(kr::as_partial_reflect(pad).reflect_partial_eq(kr::as_partial_reflect(Gamepad())), false);
  EXPECT_FALSE(kr::as_partial_reflect(pad).reflect_hash().has_value());

  auto clone = kr::as_partial_reflect(pad).reflect_clone();
  ASSERT_TRUE(clone) << "cloned field by field";
  EXPECT_EQ(*clone->as_ref().downcast_ref<Gamepad>(), pad);
  // rfind with position 0 can match only at the very start, so this checks a prefix and leaves the
  // text of the two stores open.
  EXPECT_EQ(
      debug_of(kr::as_partial_reflect(Gamepad())).rfind("Gamepad { vendor_id: None, product_id: None, ", 0),
      0U);

  kr::DynamicStruct only_product;
  only_product.insert("product_id", std::optional<kr::u16>(2));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(pad).try_apply(only_product)), "ok");
  EXPECT_EQ(pad.vendor_id, std::optional<std::uint16_t>(1118));
  EXPECT_EQ(pad.product_id, std::optional<std::uint16_t>(2));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(pad).try_apply(unit_named("Gamepad"))),
            "attempted to apply `enum` to `struct`");
}

TEST(GamepadComponentReflect, FromReflectStartsFromTheRestValues) {
  // An empty source gives the default component. Its analog store already holds readings, so get
  // returns 0.0 for RightZ and not an empty result.
  const std::optional<Gamepad> empty = kr::FromReflect<Gamepad>::from_reflect(kr::DynamicStruct());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Gamepad());
  EXPECT_EQ(empty->analog.get(GamepadInput::Axis(GamepadAxis::RightZ)), 0.0F);
  EXPECT_FALSE(kr::FromReflect<Gamepad>::from_reflect(unit_named("Gamepad")));

  // An analog store given as a struct with a map replaces the 25 rest values.
  Axis<GamepadInput> one;
  one.set(GamepadInput::Axis(GamepadAxis::Other(9)), 0.25F);
  kr::DynamicStruct with_analog;
  with_analog.insert_boxed("analog", kr::as_partial_reflect(one).to_dynamic());
  std::optional<Gamepad> replaced = kr::FromReflect<Gamepad>::from_reflect(with_analog);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->analog, one);
  // The given store replaces the default one and is not merged with it, so a control missing from
  // the source, such as South, has no reading at all.
  EXPECT_FALSE(replaced->analog.get(GamepadInput::Button(GamepadButton::South)).has_value());

  kr::DynamicStruct analog_not_struct;
  // Neither field has a fitting type: analog needs a struct and vendor_id an optional u16, but
  // both get a float. Both keep their defaults and the conversion still succeeds.
  analog_not_struct.insert("analog", 1.0F);
  analog_not_struct.insert("vendor_id", 5.0F);
  EXPECT_EQ(kr::FromReflect<Gamepad>::from_reflect(analog_not_struct), Gamepad());
}

TEST(GamepadComponentReflect, RegistrationAndComponentTable) {
  kr::TypeRegistry registry;
  registry.register_type<Gamepad>();
  const kr::TypeRegistration& registration = *registry.get<Gamepad>();
  EXPECT_EQ(registration.len(), 4U);
  EXPECT_TRUE(registration.contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(registration.contains<kr::ReflectDefault>());
  const auto* component = registration.data<kelvra_ecs::reflect::ReflectComponent>();
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(registry.contains<std::optional<kr::u16>>());
  EXPECT_TRUE(registry.contains<ButtonInput<GamepadButton>>());
  EXPECT_TRUE(registry.contains<Axis<GamepadInput>>());
  EXPECT_TRUE(registry.contains<GamepadButton>()) << "through the button store";
  EXPECT_TRUE(registry.contains<GamepadInput>()) << "through the analog store";
  registry.register_type<GamepadSettings>();

  kelvra_ecs::World world;
  // fresh has no components, while tuned already has settings with a press threshold of 0.9. The
  // same insert on both shows what happens to the required settings in either case.
  const Entity fresh = world.spawn_empty().id();
  GamepadSettings custom;
  custom.default_button_settings.press_threshold = 0.9F;
  const Entity tuned = world.spawn(custom).id();
  kr::DynamicStruct vendor_only;
  vendor_only.insert("vendor_id", std::optional<kr::u16>(1118));
  for (Entity pad : {fresh, tuned}) {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(pad);
    component->insert(entity, vendor_only, registry);
  }
  Gamepad expected;
  expected.vendor_id = 1118;
  ASSERT_NE(world.get<Gamepad>(fresh), nullptr);
  EXPECT_EQ(*world.get<Gamepad>(fresh), expected);
  ASSERT_NE(world.get<GamepadSettings>(fresh), nullptr) << "the required settings come along";
  EXPECT_EQ(*world.get<GamepadSettings>(fresh), GamepadSettings{});
  // Settings that are already there are kept: the defaults that come along with the component do
  // not overwrite the 0.9.
  EXPECT_EQ(world.get<GamepadSettings>(tuned)->default_button_settings.press_threshold, 0.9F);

  const Entity bare = world.spawn_empty().id();
  kelvra_ecs::EntityWorldMut entity = world.entity_mut(bare);
  // Removing from an entity without a Gamepad does nothing, and it does not bring in the required
  // settings either.
  component->remove(entity);
  EXPECT_EQ(world.get<Gamepad>(bare), nullptr);
  EXPECT_EQ(world.get<GamepadSettings>(bare), nullptr);
}

}  // namespace kelvra_input::gamepad_reflect_test
