#include <kelvra_input/button_input.hpp>
#include <kelvra_input/keyboard/key.hpp>
#include <kelvra_input/keyboard/key_code.hpp>
#include <kelvra_input/reflect/keyboard_keys.hpp>

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_input::keyboard_keys_test {

namespace kr = kelvra_reflect;
using keyboard::Key;
using keyboard::KeyCode;
using keyboard::NativeKey;
using keyboard::NativeKeyCode;
using keyboard::ShortString;

// Longer than any text kept inline, so each one made from it has shared storage of its own.
constexpr std::string_view LONG_TEXT = "a text that is too long to lie inline";

template <class... Ts>
kr::DynamicTuple tuple(Ts... values) {
  kr::DynamicTuple out;
  (out.insert_boxed(kr::partial_reflect_box(std::move(values))), ...);
  return out;
}
kr::DynamicEnum unit(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }
template <class... Ts>
kr::DynamicEnum tuple_variant(std::string_view name, Ts... values) {
  return kr::DynamicEnum(name, kr::DynamicVariant(tuple(std::move(values)...)));
}
kr::DynamicEnum dynamic_copy(kr::PartialReflectRef value) {
  return kr::DynamicEnum::from_ref(*kr::as_enum(value));
}

std::string error_text(const kr::ApplyResult& result) { return kr::debug_string(result.error()); }
std::string text_of(const kr::ApplyError& error) { return kr::debug_string(error); }

template <class T>
std::string reflected_debug(const T& value) {
  return kr::debug_string(kr::as_partial_reflect(value));
}

// The panic message of `run`, or "no panic".
template <class F>
std::string panic_of(F run) {
  try {
    run();
  } catch (const platform::base::Panic& panic) {
    return panic.what();
  }
  return "no panic";
}

// ---- Variant tables ----

TEST(KeyboardKeys, VariantIndicesAndMissingNames) {
  const kr::EnumInfo* codes = kr::Typed<KeyCode>::type_info().as_enum();
  const kr::EnumInfo* keys = kr::Typed<Key>::type_info().as_enum();
  ASSERT_NE(codes, nullptr);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(codes->variant_len(), 195u);
  EXPECT_EQ(keys->variant_len(), 309u);

  const struct {
    const kr::EnumInfo* info;
    const char* name;
    std::optional<std::size_t> index;
  } cases[] = {
      {codes, "Unidentified", 0}, {codes, "KeyA", 20},       {codes, "KeyW", 42},   {codes, "Space", 63},
      {codes, "Enter", 58},       {codes, "Escape", 115},    {codes, "Meta", 143},  {codes, "F1", 160},
      {codes, "F35", 194},        {codes, "MetaLeft", {}},   {codes, "Numpad", {}}, {codes, "F36", {}},
      {keys, "Character", 0},     {keys, "Unidentified", 1}, {keys, "Dead", 2},     {keys, "Alt", 3},
      {keys, "Enter", 17},        {keys, "Space", 19},       {keys, "Escape", 45},  {keys, "Key11", 119},
      {keys, "F1", 274},          {keys, "F35", 308},        {keys, "KeyA", {}},    {keys, "F36", {}},
      {keys, "MetaLeft", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info->index_of(c.name), c.index) << c.name;
  }
  EXPECT_EQ(KeyCode::KeyW.variant_index(), 42u);
  EXPECT_EQ(Key::Key11.variant_index(), 119u);
}

// The one name list makes the tag, the name table, the type information and the debug text: each
// index agrees across all of them, and only the payload variants are tuple variants.
TEST(KeyboardKeys, NameTableDrivesEveryView) {
  const kr::EnumInfo& codes = *kr::Typed<KeyCode>::type_info().as_enum();
  for (std::size_t i = 0; i < KeyCode::VARIANT_COUNT; ++i) {
    const std::string_view name = keyboard::KEY_CODE_VARIANT_NAMES[i];
    const KeyCode key(static_cast<KeyCode::Variant>(i));
    EXPECT_EQ(key.variant_name(), name);
    EXPECT_EQ(codes.variant_at(i)->name(), name);
    const bool payload = codes.variant_at(i)->as_tuple() != nullptr;
    EXPECT_EQ(payload, i == 0) << name;
    if (i != 0) {
      EXPECT_EQ(reflected_debug(key), name);
    }
  }
  const kr::EnumInfo& keys = *kr::Typed<Key>::type_info().as_enum();
  for (std::size_t i = 0; i < Key::VARIANT_COUNT; ++i) {
    const std::string_view name = keyboard::KEY_VARIANT_NAMES[i];
    const Key key(static_cast<Key::Variant>(i));
    EXPECT_EQ(key.variant_name(), name);
    EXPECT_EQ(keys.variant_at(i)->name(), name);
    const bool payload = keys.variant_at(i)->as_tuple() != nullptr;
    EXPECT_EQ(payload, i <= 2) << name;
    if (i > 2) {
      EXPECT_EQ(reflected_debug(key), name);
    }
  }
}

TEST(KeyboardKeys, TypePathsAndPayloadFields) {
  const struct {
    const kr::TypeInfo& info;
    std::string_view path;
    std::string_view ident;
  } types[] = {
      {kr::Typed<KeyCode>::type_info(), "kelvra_input::keyboard::KeyCode", "KeyCode"},
      {kr::Typed<NativeKeyCode>::type_info(), "kelvra_input::keyboard::NativeKeyCode", "NativeKeyCode"},
      {kr::Typed<Key>::type_info(), "kelvra_input::keyboard::Key", "Key"},
      {kr::Typed<NativeKey>::type_info(), "kelvra_input::keyboard::NativeKey", "NativeKey"},
  };
  for (const auto& t : types) {
    EXPECT_EQ(t.info.type_path(), t.path);
    EXPECT_EQ(t.info.ty().short_path(), t.ident);
  }
  EXPECT_EQ(kr::TypePath<Key>::crate_name(), std::optional<std::string_view>("kelvra_input"));
  EXPECT_EQ(kr::TypePath<Key>::module_path(), std::optional<std::string_view>("kelvra_input::keyboard"));
  EXPECT_EQ(kr::TypePath<KeyCode>::type_ident(), std::optional<std::string_view>("KeyCode"));

  // The payload field of KeyCode::Unidentified leads to NativeKeyCode's five variants.
  const kr::TupleVariantInfo* unidentified_code =
      kr::Typed<KeyCode>::type_info().as_enum()->variant_at(0)->as_tuple();
  ASSERT_NE(unidentified_code, nullptr);
  ASSERT_EQ(unidentified_code->field_len(), 1u);
  EXPECT_EQ(unidentified_code->field_at(0)->type_path(), "kelvra_input::keyboard::NativeKeyCode");
  EXPECT_EQ(unidentified_code->field_at(0)->type_info()->as_enum()->variant_len(), 5u);

  const kr::EnumInfo& keys = *kr::Typed<Key>::type_info().as_enum();
  const char* payload_paths[] = {"platform_base::SmolStr", "kelvra_input::keyboard::NativeKey",
                                 "std::Option<char>"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(keys.variant_at(i)->as_tuple()->field_at(0)->type_path(), payload_paths[i]);
  }
  const kr::EnumInfo& native = *keys.variant_at(1)->as_tuple()->field_at(0)->type_info()->as_enum();
  EXPECT_EQ(native.variant_len(), 6u);
  EXPECT_EQ(native.variant_at(5)->name(), "Web");
  EXPECT_EQ(native.variant_at(5)->as_tuple()->field_at(0)->type_path(), "platform_base::SmolStr");
  EXPECT_EQ(native.variant_at(0)->as_tuple(), nullptr);
  const char* code_paths[] = {"u32", "u16", "u16", "u32"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(native.variant_at(i + 1)->as_tuple()->field_at(0)->type_path(), code_paths[i]);
  }
}

// ---- Value operations ----

// Pairs of keys with whether they are the same key; equal pairs hash alike with both hashers.
TEST(KeyboardKeys, EqualityAgreesWithHashing) {
  const struct {
    KeyCode a;
    KeyCode b;
    bool equal;
  } codes[] = {
      {KeyCode::KeyA, KeyCode::KeyA, true},
      {KeyCode::KeyA, KeyCode::KeyB, false},
      {KeyCode::Unidentified(NativeKeyCode::Unidentified), KeyCode::Unidentified(NativeKeyCode::Unidentified),
       true},
      {KeyCode::Unidentified(NativeKeyCode::Unidentified), KeyCode::Unidentified(NativeKeyCode::Xkb(0)),
       false},
      {KeyCode::Unidentified(NativeKeyCode::Xkb(38)), KeyCode::Unidentified(NativeKeyCode::Android(38)),
       false},
      {KeyCode::Unidentified(NativeKeyCode::MacOS(12)), KeyCode::Unidentified(NativeKeyCode::Windows(12)),
       false},
      {KeyCode::Unidentified(NativeKeyCode::MacOS(10)), KeyCode::Unidentified(NativeKeyCode::MacOS(11)),
       false},
      {KeyCode::Unidentified(NativeKeyCode::MacOS(10)), KeyCode::Unidentified(NativeKeyCode::MacOS(10)),
       true},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(c.a == c.b, c.equal) << reflected_debug(c.a) << " " << reflected_debug(c.b);
    if (c.equal) {
      EXPECT_EQ(c.a.fixed_hash(), c.b.fixed_hash());
      EXPECT_EQ(kr::as_partial_reflect(c.a).reflect_hash(), kr::as_partial_reflect(c.b).reflect_hash());
    }
  }

  const struct {
    Key a;
    Key b;
    bool equal;
  } keys[] = {
      {Key::Enter, Key::Enter, true},
      {Key::Enter, Key::Tab, false},
      {Key::Character("a"), Key::Character("a"), true},
      {Key::Character("a"), Key::Character("A"), false},
      {Key::Character(""), Key::Character("a"), false},
      {Key::Character("a"), Key::Character("ab"), false},
      {Key::Character("Enter"), Key::Enter, false},
      {Key::Character(""), Key::Dead(std::nullopt), false},
      {Key::Dead(std::nullopt), Key::Dead(std::nullopt), true},
      {Key::Dead(std::nullopt), Key::Dead(U'a'), false},
      {Key::Dead(U'a'), Key::Dead(U'b'), false},
      {Key::Dead(U'a'), Key::Dead(U'a'), true},
      {Key::Unidentified(NativeKey::Web("Soft5")), Key::Unidentified(NativeKey::Web("Soft5")), true},
      {Key::Unidentified(NativeKey::Web("Soft5")), Key::Unidentified(NativeKey::Web("Soft6")), false},
      {Key::Unidentified(NativeKey::Xkb(38)), Key::Unidentified(NativeKey::Android(38)), false},
      {Key::Unidentified(NativeKey::Unidentified), Key::Unidentified(NativeKey::Web("")), false},
  };
  for (const auto& c : keys) {
    EXPECT_EQ(c.a == c.b, c.equal) << reflected_debug(c.a) << " " << reflected_debug(c.b);
    if (c.equal) {
      EXPECT_EQ(c.a.fixed_hash(), c.b.fixed_hash());
      EXPECT_EQ(kr::as_partial_reflect(c.a).reflect_hash(), kr::as_partial_reflect(c.b).reflect_hash());
    }
  }
  // The reflected hash names the type: the same-named variant of the other enum hashes apart.
  EXPECT_NE(kr::as_partial_reflect(KeyCode::Enter).reflect_hash(),
            kr::as_partial_reflect(Key::Enter).reflect_hash());
}

// Equal texts are one key whatever their storage: inline or shared, shared by a clone or stored
// apart; a clone shares its source's text and outlives it.
TEST(KeyboardKeys, TextsCompareByContentWhateverTheirStorage) {
  const Key short_a = Key::Character("q");
  const Key short_b = Key::Character(ShortString("q"));
  EXPECT_FALSE(short_a.text()->is_heap_allocated());
  EXPECT_EQ(short_a, short_b);
  EXPECT_EQ(short_a.fixed_hash(), short_b.fixed_hash());

  std::optional<Key> original = Key::Character(LONG_TEXT);
  const Key apart = Key::Character(LONG_TEXT);
  ASSERT_TRUE(original->text()->is_heap_allocated());
  EXPECT_FALSE(original->text()->shares_storage_with(*apart.text()));
  EXPECT_EQ(*original, apart);
  EXPECT_EQ(original->fixed_hash(), apart.fixed_hash());

  const Key clone = *original;
  EXPECT_TRUE(clone.text()->shares_storage_with(*original->text()));
  const Key native_clone = [] {
    const Key web = Key::Unidentified(NativeKey::Web(LONG_TEXT));
    Key copy = web;
    EXPECT_TRUE(copy.native()->web_name()->shares_storage_with(*web.native()->web_name()));
    return copy;
  }();
  original.reset();
  EXPECT_EQ(clone.text()->view(), LONG_TEXT);
  EXPECT_EQ(clone, apart);
  EXPECT_EQ(native_clone, Key::Unidentified(NativeKey::Web(LONG_TEXT)));

  // A moved-from key keeps its variant with an empty text.
  Key moved_from = Key::Character(LONG_TEXT);
  const Key moved = std::move(moved_from);
  EXPECT_EQ(moved, apart);
  EXPECT_EQ(moved_from, Key::Character(""));  // NOLINT(bugprone-use-after-move)

  // The stores find a key by content.
  ButtonInput<Key> keys;
  keys.press(Key::Character(LONG_TEXT));
  EXPECT_TRUE(keys.pressed(apart));
  keys.press(Key::Dead(U'^'));
  EXPECT_FALSE(keys.pressed(Key::Dead(std::nullopt)));
  ButtonInput<KeyCode> codes;
  codes.press(KeyCode::Unidentified(NativeKeyCode::MacOS(10)));
  codes.press(KeyCode::Unidentified(NativeKeyCode::MacOS(11)));
  EXPECT_EQ(codes.get_pressed().size(), 2u);
}

TEST(KeyboardKeys, DebugTexts) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {reflected_debug(KeyCode::KeyA), "KeyA"},
      {reflected_debug(KeyCode::F35), "F35"},
      {reflected_debug(KeyCode::Unidentified(NativeKeyCode::MacOS(12))), "Unidentified(MacOS(12))"},
      {reflected_debug(KeyCode::Unidentified(NativeKeyCode::Unidentified)), "Unidentified(Unidentified)"},
      {reflected_debug(NativeKeyCode::Xkb(38)), "Xkb(38)"},
      {reflected_debug(Key::Enter), "Enter"},
      {reflected_debug(Key::Character("a")), "Character(\"a\")"},
      {reflected_debug(Key::Character("\"\n")), "Character(\"\\\"\\n\")"},
      {reflected_debug(Key::Dead(std::nullopt)), "Dead(None)"},
      {reflected_debug(Key::Dead(U'`')), "Dead(Some('`'))"},
      {reflected_debug(Key::Unidentified(NativeKey::Web("Soft5"))), "Unidentified(Web(\"Soft5\"))"},
      {reflected_debug(Key::Unidentified(NativeKey::Windows(7))), "Unidentified(Windows(7))"},
      {reflected_debug(NativeKey::Unidentified), "Unidentified"},
      // The value's own text, without reflection.
      {kr::debug_string(Key::Unidentified(NativeKey::Android(3))), "Unidentified(Android(3))"},
      {kr::debug_string(KeyCode::Unidentified(NativeKeyCode::Windows(9))), "Unidentified(Windows(9))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

// ---- Reflection ----

TEST(KeyboardKeys, EnumViews) {
  const KeyCode f35 = KeyCode::F35;
  const kr::EnumRef unit_view = *kr::as_enum(kr::as_partial_reflect(f35));
  EXPECT_EQ(unit_view.variant_path(), "kelvra_input::keyboard::KeyCode::F35");
  EXPECT_EQ(unit_view.variant_index(), 194u);
  EXPECT_EQ(unit_view.variant_type(), kr::VariantShape::Unit);
  EXPECT_EQ(unit_view.field_len(), 0u);
  EXPECT_FALSE(unit_view.field_at(0));
  EXPECT_TRUE(unit_view.is_variant(kr::VariantShape::Unit));

  const Key dead = Key::Dead(U'~');
  const kr::EnumRef view = *kr::as_enum(kr::as_partial_reflect(dead));
  EXPECT_EQ(view.variant_name(), "Dead");
  EXPECT_EQ(view.variant_type(), kr::VariantShape::Tuple);
  EXPECT_FALSE(view.is_variant(kr::VariantShape::Unit));
  EXPECT_EQ(view.field_len(), 1u);
  ASSERT_TRUE(view.field_at(0));
  EXPECT_EQ(view.field_at(0)->type_path(), "std::Option<char>");
  EXPECT_FALSE(view.field_at(1));
  EXPECT_FALSE(view.field("0"));
  kr::VariantFieldIter fields = view.iter_fields();
  ASSERT_TRUE(fields.next());
  EXPECT_FALSE(fields.next());

  // The dynamic copy keeps name, index and payload and represents the key type.
  const Key web = Key::Unidentified(NativeKey::Web("Soft5"));
  const kr::DynamicEnum copy = dynamic_copy(kr::as_partial_reflect(web));
  EXPECT_EQ(copy.variant_name(), "Unidentified");
  EXPECT_EQ(copy.variant_index(), 1u);
  EXPECT_EQ(copy.represented_type(), &kr::Typed<Key>::type_info());
  EXPECT_EQ(copy.field_len(), 1u);
  EXPECT_EQ(kr::debug_string(copy.as_partial()), "DynamicEnum(Unidentified(DynamicEnum(Web(\"Soft5\"))))");
  EXPECT_EQ(kr::as_partial_reflect(web).to_dynamic().as_ref().get_represented_type_info(),
            &kr::Typed<Key>::type_info());

  // Through a field view the payload is changed in place.
  Key code = Key::Unidentified(NativeKey::Xkb(1));
  std::optional<kr::EnumMut> mutable_view = kr::as_enum_mut(kr::as_partial_reflect_mut(code));
  ASSERT_TRUE(mutable_view && mutable_view->field_at_mut(0));
  ASSERT_TRUE(mutable_view->field_at_mut(0)->try_apply(kr::as_partial_reflect(NativeKey::Xkb(2))));
  EXPECT_EQ(code, Key::Unidentified(NativeKey::Xkb(2)));
}

TEST(KeyboardKeys, PartialEqualityCloneAndSet) {
  const Key text = Key::Character(LONG_TEXT);
  const kr::DynamicEnum copy = dynamic_copy(kr::as_partial_reflect(text));
  const Key same = Key::Character(LONG_TEXT);
  const Key other = Key::Character("other");
  const ShortString bare(LONG_TEXT);
  const struct {
    kr::PartialReflectRef other;
    bool equal;
  } cases[] = {
      {kr::as_partial_reflect(same), true},   {copy.as_partial(), false},
      {kr::as_partial_reflect(other), false}, {kr::as_partial_reflect(KeyCode::KeyA), false},
      {kr::as_partial_reflect(bare), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kr::as_partial_reflect(text).reflect_partial_eq(c.other), std::optional<bool>(c.equal))
        << kr::debug_string(c.other);
  }
  const kr::DynamicEnum code_copy = dynamic_copy(kr::as_partial_reflect(KeyCode::Space));
  EXPECT_EQ(kr::as_partial_reflect(KeyCode::Space).reflect_partial_eq(code_copy.as_partial()),
            std::optional<bool>(false));

  // The clone through reflection is a Key sharing the text.
  auto clone = kr::as_partial_reflect(text).reflect_clone();
  ASSERT_TRUE(clone);
  auto taken = kr::take<Key>(std::move(*clone));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, text);
  EXPECT_TRUE(taken->text()->shares_storage_with(*text.text()));

  // set takes a boxed Key and hands anything else back.
  Key target = Key::Enter;
  EXPECT_TRUE(kr::as_reflect_mut(target).set(kr::reflect_box(Key::Dead(U'^'))));
  EXPECT_EQ(target, Key::Dead(U'^'));
  auto refused = kr::as_reflect_mut(target).set(kr::reflect_box(KeyCode::KeyA));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().as_partial().type_path(), "kelvra_input::keyboard::KeyCode");
  EXPECT_EQ(target, Key::Dead(U'^'));
}

// Failures of try_apply name the kinds, variant and types exactly, and leave the key as it was.
TEST(KeyboardKeys, TryApplyFailures) {
  kr::DynamicStruct not_enum;
  const kr::DynamicEnum fieldless = unit("Unidentified");
  const kr::DynamicEnum numeric = tuple_variant("Unidentified", kr::u32{5});
  const kr::DynamicEnum meta_left = unit("MetaLeft");
  const kr::DynamicEnum f36 = unit("F36");
  const kr::DynamicEnum character_string = tuple_variant("Character", std::string("a"));
  const kr::DynamicEnum dead_number = tuple_variant("Dead", kr::u32{94});
  const kr::DynamicEnum character_fieldless = unit("Character");
  const kr::DynamicEnum mac_wide = tuple_variant("MacOS", kr::u32{12});
  const kr::DynamicEnum web_number = tuple_variant("Web", kr::u16{1});

  const struct {
    kr::PartialReflectRef source;
    kr::ApplyError error;
  } code_cases[] = {
      {not_enum.as_partial(),
       kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)},
      {fieldless.as_partial(), kr::ApplyError::missing_enum_field("Unidentified", ".0")},
      {numeric.as_partial(),
       kr::ApplyError::mismatched_types("u32", "kelvra_input::keyboard::NativeKeyCode")},
      {f36.as_partial(), kr::ApplyError::unknown_variant("kelvra_input::keyboard::KeyCode", "F36")},
  };
  for (const auto& c : code_cases) {
    KeyCode key = KeyCode::KeyA;
    kr::ApplyResult result = kr::as_partial_reflect_mut(key).try_apply(c.source);
    ASSERT_FALSE(result) << text_of(c.error);
    EXPECT_EQ(error_text(result), text_of(c.error));
    EXPECT_EQ(key, KeyCode::KeyA);
  }

  const struct {
    kr::PartialReflectRef source;
    kr::ApplyError error;
  } key_cases[] = {
      {not_enum.as_partial(),
       kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)},
      {meta_left.as_partial(), kr::ApplyError::unknown_variant("kelvra_input::keyboard::Key", "MetaLeft")},
      {numeric.as_partial(), kr::ApplyError::mismatched_types("u32", "kelvra_input::keyboard::NativeKey")},
      {character_string.as_partial(),
       kr::ApplyError::mismatched_types("std::String", "platform_base::SmolStr")},
      {dead_number.as_partial(), kr::ApplyError::mismatched_types("u32", "std::Option<char>")},
      {character_fieldless.as_partial(), kr::ApplyError::missing_enum_field("Character", ".0")},
  };
  for (const auto& c : key_cases) {
    Key key = Key::Enter;
    kr::ApplyResult result = kr::as_partial_reflect_mut(key).try_apply(c.source);
    ASSERT_FALSE(result) << text_of(c.error);
    EXPECT_EQ(error_text(result), text_of(c.error));
    EXPECT_EQ(key, Key::Enter);
  }

  // The native codes take their payload at its own width only.
  NativeKeyCode code = NativeKeyCode::Unidentified;
  kr::ApplyResult narrow = kr::as_partial_reflect_mut(code).try_apply(mac_wide.as_partial());
  ASSERT_FALSE(narrow);
  EXPECT_EQ(error_text(narrow), text_of(kr::ApplyError::mismatched_types("u32", "u16")));
  NativeKey native = NativeKey::Xkb(1);
  kr::ApplyResult web = kr::as_partial_reflect_mut(native).try_apply(web_number.as_partial());
  ASSERT_FALSE(web);
  EXPECT_EQ(error_text(web), text_of(kr::ApplyError::mismatched_types("u16", "platform_base::SmolStr")));
  EXPECT_EQ(native, NativeKey::Xkb(1));

  // The same field error while applying in place is answered as it is.
  Key text = Key::Character("a");
  kr::ApplyResult in_place = kr::as_partial_reflect_mut(text).try_apply(character_string.as_partial());
  ASSERT_FALSE(in_place);
  EXPECT_EQ(error_text(in_place),
            text_of(kr::ApplyError::mismatched_types("std::String", "platform_base::SmolStr")));
  EXPECT_EQ(text, Key::Character("a"));
}

TEST(KeyboardKeys, TryApplyReplacesOrUpdates) {
  // Onto a key already `Unidentified`, a fieldless source names the same variant: nothing to apply.
  KeyCode unidentified = KeyCode::Unidentified(NativeKeyCode::MacOS(3));
  EXPECT_TRUE(kr::as_partial_reflect_mut(unidentified).try_apply(unit("Unidentified").as_partial()));
  EXPECT_EQ(unidentified, KeyCode::Unidentified(NativeKeyCode::MacOS(3)));
  // A struct-shaped source of the same variant has no named field to apply.
  kr::DynamicStruct named;
  named.insert("code", kr::u16{9});
  const kr::DynamicEnum struct_source("Unidentified", kr::DynamicVariant(std::move(named)));
  EXPECT_TRUE(kr::as_partial_reflect_mut(unidentified).try_apply(struct_source.as_partial()));
  EXPECT_EQ(unidentified, KeyCode::Unidentified(NativeKeyCode::MacOS(3)));

  const Key dead = Key::Dead(U'^');
  const Key other_text = Key::Character("b");
  const kr::DynamicEnum xkb = tuple_variant("Unidentified", tuple_variant("Xkb", kr::u32{38}));
  const struct {
    Key start;
    kr::PartialReflectRef source;
    Key expected;
  } cases[] = {
      {Key::Character(LONG_TEXT), kr::as_partial_reflect(dead), dead},
      {Key::Character("a"), kr::as_partial_reflect(other_text), other_text},
      {Key::Character("a"), kr::as_partial_reflect(Key::F1), Key::F1},
      {Key::Enter, xkb.as_partial(), Key::Unidentified(NativeKey::Xkb(38))},
      {Key::Unidentified(NativeKey::Web("x")), xkb.as_partial(), Key::Unidentified(NativeKey::Xkb(38))},
      {Key::Dead(std::nullopt), kr::as_partial_reflect(dead), dead},
  };
  for (const auto& c : cases) {
    Key key = c.start;
    ASSERT_TRUE(kr::as_partial_reflect_mut(key).try_apply(c.source)) << reflected_debug(c.expected);
    EXPECT_EQ(key, c.expected);
  }

  KeyCode code = KeyCode::KeyA;
  const kr::DynamicEnum windows =
      dynamic_copy(kr::as_partial_reflect(KeyCode::Unidentified(NativeKeyCode::Windows(7))));
  ASSERT_TRUE(kr::as_partial_reflect_mut(code).try_apply(windows.as_partial()));
  EXPECT_EQ(code, KeyCode::Unidentified(NativeKeyCode::Windows(7)));
  // apply stops the program on a failure.
  EXPECT_NE(panic_of([&] { kr::as_partial_reflect_mut(code).apply(unit("F36").as_partial()); }), "no panic");
}

TEST(KeyboardKeys, FromReflect) {
  // Every payload variant comes back from its dynamic copy and from itself.
  const Key keys[] = {
      Key::Character("a"),
      Key::Character(LONG_TEXT),
      Key::Unidentified(NativeKey::Unidentified),
      Key::Unidentified(NativeKey::Android(1)),
      Key::Unidentified(NativeKey::MacOS(2)),
      Key::Unidentified(NativeKey::Windows(3)),
      Key::Unidentified(NativeKey::Xkb(4)),
      Key::Unidentified(NativeKey::Web("Soft5")),
      Key::Dead(std::nullopt),
      Key::Dead(U'é'),
      Key::ZoomToggle,
  };
  for (const Key& key : keys) {
    const kr::DynamicEnum copy = dynamic_copy(kr::as_partial_reflect(key));
    EXPECT_EQ(kr::FromReflect<Key>::from_reflect(copy.as_partial()), key) << reflected_debug(key);
    EXPECT_EQ(kr::FromReflect<Key>::from_reflect(kr::as_partial_reflect(key)), key);
  }
  const KeyCode codes[] = {
      KeyCode::Unidentified(NativeKeyCode::Unidentified), KeyCode::Unidentified(NativeKeyCode::Android(5)),
      KeyCode::Unidentified(NativeKeyCode::MacOS(6)),     KeyCode::Unidentified(NativeKeyCode::Windows(7)),
      KeyCode::Unidentified(NativeKeyCode::Xkb(8)),       KeyCode::Backquote,
  };
  for (const KeyCode& code : codes) {
    const kr::DynamicEnum copy = dynamic_copy(kr::as_partial_reflect(code));
    EXPECT_EQ(kr::FromReflect<KeyCode>::from_reflect(copy.as_partial()), code) << reflected_debug(code);
  }

  // A unit variant's name is enough, whatever fields come with it.
  EXPECT_EQ(kr::FromReflect<Key>::from_reflect(tuple_variant("Enter", kr::u32{1}).as_partial()), Key::Enter);
  // Nothing for another kind, a missing payload or one that does not convert.
  kr::DynamicStruct not_enum;
  EXPECT_FALSE(kr::FromReflect<Key>::from_reflect(not_enum.as_partial()));
  EXPECT_FALSE(kr::FromReflect<KeyCode>::from_reflect(not_enum.as_partial()));
  EXPECT_FALSE(kr::FromReflect<NativeKeyCode>::from_reflect(not_enum.as_partial()));
  EXPECT_FALSE(kr::FromReflect<Key>::from_reflect(unit("Character").as_partial()));
  EXPECT_FALSE(kr::FromReflect<Key>::from_reflect(tuple_variant("Dead", kr::u32{94}).as_partial()));
  EXPECT_FALSE(
      kr::FromReflect<NativeKeyCode>::from_reflect(tuple_variant("MacOS", std::string("12")).as_partial()));
  EXPECT_FALSE(kr::FromReflect<KeyCode>::from_reflect(unit("Unidentified").as_partial()));

  // The type data hands the result over boxed.
  const kr::TypeRegistration registration = kr::GetTypeRegistration<Key>::get_type_registration();
  const kr::ReflectFromReflect* from = registration.data<kr::ReflectFromReflect>();
  ASSERT_NE(from, nullptr);
  std::optional<kr::ReflectBox> boxed =
      from->from_reflect(dynamic_copy(kr::as_partial_reflect(Key::Dead(U'a'))).as_partial());
  ASSERT_TRUE(boxed);
  EXPECT_EQ(kr::debug_string(boxed->as_ref().as_partial()), "Dead(Some('a'))");
  EXPECT_FALSE(from->from_reflect(not_enum.as_partial()));

  // A name that is no variant converts to nothing, also one met while building a payload, and
  // the apply that meets one fails without changing the key.
  EXPECT_FALSE(kr::FromReflect<KeyCode>::from_reflect(unit("F36").as_partial()).has_value());
  EXPECT_FALSE(kr::FromReflect<Key>::from_reflect(unit("KeyA").as_partial()).has_value());
  EXPECT_FALSE(
      kr::FromReflect<KeyCode>::from_reflect(tuple_variant("Unidentified", unit("Linux")).as_partial())
          .has_value());
  Key key = Key::Enter;
  std::optional<kr::ApplyResult> applied;
  EXPECT_EQ(panic_of([&] {
              applied = kr::as_partial_reflect_mut(key).try_apply(
                  tuple_variant("Unidentified", unit("Linux")).as_partial());
            }),
            "no panic");
  ASSERT_TRUE(applied.has_value());
  EXPECT_FALSE(applied->has_value());
  EXPECT_EQ(key, Key::Enter);
}

TEST(KeyboardKeys, Registration) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Key>();
  registry.register_type<KeyCode>();
  const struct {
    kr::TypeId id;
    const char* name;
  } present[] = {
      {kr::type_id_of<Key>(), "Key"},
      {kr::type_id_of<ShortString>(), "ShortString"},
      {kr::type_id_of<NativeKey>(), "NativeKey"},
      {kr::type_id_of<std::optional<char32_t>>(), "Option<char>"},
      {kr::type_id_of<char32_t>(), "char"},
      {kr::type_id_of<kr::u32>(), "u32"},
      {kr::type_id_of<kr::u16>(), "u16"},
      {kr::type_id_of<KeyCode>(), "KeyCode"},
      {kr::type_id_of<NativeKeyCode>(), "NativeKeyCode"},
  };
  for (const auto& p : present) {
    EXPECT_TRUE(registry.contains(p.id)) << p.name;
  }
  const std::size_t count = registry.len();
  registry.register_type<Key>();
  EXPECT_EQ(registry.len(), count);

  for (std::string_view path :
       {"kelvra_input::keyboard::Key", "kelvra_input::keyboard::KeyCode", "kelvra_input::keyboard::NativeKey",
        "kelvra_input::keyboard::NativeKeyCode"}) {
    const kr::TypeRegistration* registration = registry.get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_EQ(registration->len(), 2u) << path;
    EXPECT_NE(registration->data<kr::ReflectFromPtr>(), nullptr) << path;
    EXPECT_NE(registration->data<kr::ReflectFromReflect>(), nullptr) << path;
    EXPECT_EQ(registration->data<kr::ReflectDefault>(), nullptr) << path;
  }

  // A KeyCode's own registration brings in its native code and the code widths only.
  kr::TypeRegistry codes = kr::TypeRegistry::empty();
  codes.register_type<KeyCode>();
  EXPECT_EQ(codes.len(), 4u);

  const KeyCode key = KeyCode::Unidentified(NativeKeyCode::Xkb(38));
  const kr::ReflectFromPtr* from_ptr = registry.get<KeyCode>()->data<kr::ReflectFromPtr>();
  EXPECT_EQ(kr::debug_string(from_ptr->ptr_to_reflect(kelvra_ptr::Ptr::of(key)).as_partial()),
            "Unidentified(Xkb(38))");

  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_TRUE(automatic.contains<KeyCode>());
  EXPECT_TRUE(automatic.contains<NativeKeyCode>());
  EXPECT_TRUE(automatic.contains<Key>());
  EXPECT_TRUE(automatic.contains<NativeKey>());
}

}  // namespace kelvra_input::keyboard_keys_test
