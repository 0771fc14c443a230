// Reflection of the glTF extras and name components: paths and type information, equality by shape,
// apply, conversion, defaults, debug text and the registrations.

#include "kelvra_gltf/reflect/extras.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extras_reflect_test {

namespace kr = kelvra_reflect;
using kelvra_gltf::GltfExtras;
using kelvra_gltf::GltfMaterialExtras;
using kelvra_gltf::GltfMaterialName;
using kelvra_gltf::GltfMeshExtras;
using kelvra_gltf::GltfMeshName;
using kelvra_gltf::GltfSceneExtras;
using kr::type_id_of;
using kr::checks::debug_of;
using kr::checks::error_as;

// Inserts the fields in list order, each as a std::string. A test that needs a field of another
// type, such as a u32, therefore builds its DynamicStruct by hand.
kr::DynamicStruct struct_of(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  kr::DynamicStruct out;
  for (const auto& [name, text] : fields) out.insert(name, text);
  return out;
}

// The fields have no names, so their order in the list is their index: tuple_of({"Arm",
// "ignored"}) puts "Arm" at index 0.
kr::DynamicTupleStruct tuple_of(std::initializer_list<std::string> fields) {
  kr::DynamicTupleStruct out;
  for (const std::string& text : fields) out.insert(text);
  return out;
}

// What the family shares, per member.
struct Member {
  // Key for looking the member up in a registry.
  kr::TypeId id;
  // Serves both as the short path and as the tail of the full type path, so it must match the
  // type's name exactly.
  std::string_view ident;
  // Picks the expected shape: a struct with the one field "value", or a tuple struct with one
  // unnamed field. It also decides whether a default record is expected.
  bool is_struct;
};

// Built once on first use, so the returned reference stays valid for the whole run. The registry
// tests loop over this table, and a type left out of it goes unchecked there. The start-up list
// test keeps its own table in the reverse of this order.
const std::vector<Member>& family() {
  static const std::vector<Member> members{
      {type_id_of<GltfExtras>(), "GltfExtras", true},
      {type_id_of<GltfSceneExtras>(), "GltfSceneExtras", true},
      {type_id_of<GltfMeshExtras>(), "GltfMeshExtras", true},
      {type_id_of<GltfMeshName>(), "GltfMeshName", false},
      {type_id_of<GltfMaterialExtras>(), "GltfMaterialExtras", true},
      {type_id_of<GltfMaterialName>(), "GltfMaterialName", false},
  };
  return members;
}

// Only the family's own registration call fills this registry, so what a test finds in it comes
// from that call and the dependencies it brings along.
kr::TypeRegistry family_registry() {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  kelvra_gltf::assets::register_extras_reflection(registry);
  return registry;
}

// Checks each member twice over: through the type information stored in the registry, then for a
// few members through a reflected value.
TEST(GltfExtrasReflect, PathsAndTypeInformation) {
  const kr::TypeRegistry registry = family_registry();
  for (const Member& member : family()) {
    // Names the member in a failure message, since the checks below are the same lines for each
    // member.
    SCOPED_TRACE(member.ident);
    const kr::TypeRegistration* registration = registry.get(member.id);
    // An ASSERT, not an EXPECT, because the pointer is dereferenced on the next line.
    ASSERT_NE(registration, nullptr);
    const kr::TypeInfo& info = registration->type_info();
    // For "GltfExtras" this expects "kelvra_gltf::assets::GltfExtras": the path names the assets
    // module, although the type is also reachable as kelvra_gltf::GltfExtras.
    EXPECT_EQ(info.type_path(), "kelvra_gltf::assets::" + std::string(member.ident));
    EXPECT_EQ(info.ty().short_path(), member.ident);
    EXPECT_EQ(info.ty().ident(), kr::OptionalText(member.ident));
    EXPECT_EQ(info.ty().module_path(), kr::OptionalText("kelvra_gltf::assets"));
    EXPECT_EQ(info.ty().crate_name(), kr::OptionalText("kelvra_gltf"));
    if (member.is_struct) {
      const kr::StructInfo* fields = info.as_struct();
      ASSERT_NE(fields, nullptr);
      // Must hold before field_at(0) is dereferenced below.
      ASSERT_EQ(fields->field_len(), 1u);
      EXPECT_EQ(fields->field_at(0)->name(), "value");
      // Lookup by name and by index must agree: "value" is field 0.
      EXPECT_EQ(fields->index_of("value"), std::optional<kr::usize>(0));
      EXPECT_EQ(fields->field_at(0)->type_id(), type_id_of<std::string>());
    } else {
      // Only the count and the type are checked here, as a tuple struct's field is known by its
      // index alone.
      const kr::TupleStructInfo* fields = info.as_tuple_struct();
      ASSERT_NE(fields, nullptr);
      ASSERT_EQ(fields->field_len(), 1u);
      EXPECT_EQ(fields->field_at(0)->type_id(), type_id_of<std::string>());
    }
  }
  const GltfMeshName name{"Body"};
  const kr::PartialReflectRef value = kr::as_partial_reflect(name);
  EXPECT_EQ(value.type_path(), "kelvra_gltf::assets::GltfMeshName");
  EXPECT_EQ(value.crate_name(), kr::OptionalText("kelvra_gltf"));
  EXPECT_EQ(value.reflect_kind(), kr::ReflectKind::TupleStruct);
  EXPECT_EQ(kr::as_partial_reflect(GltfExtras{}).reflect_kind(), kr::ReflectKind::Struct);
  // Compares addresses: the value must hand out the very object that Typed gives for the type, not
  // an equal copy.
  EXPECT_EQ(value.get_represented_type_info(), &kr::Typed<GltfMeshName>::type_info());
  EXPECT_FALSE(value.is_dynamic());
  // No hash is offered for a name, so code that wants reflected values as keys must cope with
  // nullopt.
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
}

// Two values are equal when their kind, field count, field names (for structs) and field values
// agree. The concrete types play no part, so a mesh name can equal a material name.
TEST(GltfExtrasReflect, EqualityLooksAtShapeAndTextNotAtType) {
  const GltfExtras extras{R"({"a":1})"};
  struct Case {
    std::string what;
    kr::PartialReflectRef left;
    kr::PartialReflectRef right;
    bool equal;
  };
  const GltfMeshName body{"Body"};
  const GltfMaterialName body_material{"Body"};
  const GltfMeshName lower_body{"body"};
  const GltfSceneExtras scene_extras{R"({"a":1})"};
  // One space more than the other text. The JSON is compared as characters, never parsed, so the
  // same document in another layout is unequal.
  const GltfSceneExtras spaced_extras{R"({"a": 1})"};
  const kr::DynamicStruct same = struct_of({{"value", R"({"a":1})"}});
  // Differs from the real field only in its capital, which shows that field names are matched by
  // exact case.
  const kr::DynamicStruct capital = struct_of({{"Value", R"({"a":1})"}});
  // Its first field matches in full, so only the field count can make it unequal.
  const kr::DynamicStruct two = struct_of({{"value", R"({"a":1})"}, {"other", ""}});
  const kr::DynamicStruct none;
  kr::DynamicStruct number;
  // The right field name over a u32: the name matches and the type of the value has to decide.
  number.insert("value", kr::u32{1});
  // Holds the same text as the extras, which leaves the kind, tuple struct against struct, as the
  // one difference.
  const kr::DynamicTupleStruct tuple = tuple_of({R"({"a":1})"});
  const kr::DynamicTupleStruct body_tuple = tuple_of({"Body"});
  const kr::DynamicTupleStruct body_twice = tuple_of({"Body", "Body"});
  const std::vector<Case> cases{
      {"names of one text", kr::as_partial_reflect(body), kr::as_partial_reflect(body_material), true},
      {"names differing in case", kr::as_partial_reflect(body), kr::as_partial_reflect(lower_body), false},
      {"extras of two kinds", kr::as_partial_reflect(extras), kr::as_partial_reflect(scene_extras), true},
      {"texts differing in spacing", kr::as_partial_reflect(extras), kr::as_partial_reflect(spaced_extras), false},
      {"dynamic struct", kr::as_partial_reflect(extras), same.as_partial(), true},
      {"field named Value", kr::as_partial_reflect(extras), capital.as_partial(), false},
      {"a second field", kr::as_partial_reflect(extras), two.as_partial(), false},
      {"no field", kr::as_partial_reflect(extras), none.as_partial(), false},
      {"a number field", kr::as_partial_reflect(extras), number.as_partial(), false},
      {"struct against tuple struct", kr::as_partial_reflect(extras), tuple.as_partial(), false},
      {"name against dynamic tuple struct", kr::as_partial_reflect(body), body_tuple.as_partial(), true},
      {"name against two fields", kr::as_partial_reflect(body), body_twice.as_partial(), false},
      {"name against struct", kr::as_partial_reflect(body), struct_of({{"value", "Body"}}).as_partial(), false},
  };
  for (const Case& c : cases) {
    // The expected value is a filled optional: a mismatch of kind, count or type must answer
    // false, not nullopt for "cannot compare".
    EXPECT_EQ(c.left.reflect_partial_eq(c.right), std::optional<bool>(c.equal)) << c.what;
  }
}

// Applying to a struct goes by field name. Fields that are absent or unknown are no error, while a
// wrong kind or a wrong field type is one and leaves the old text in place.
TEST(GltfExtrasReflect, TryApplyOfStructs) {
  GltfMaterialExtras extras{"kept"};
  // Refers to `extras` itself, so each apply below shows in extras.value.
  const kr::PartialReflectMut target = kr::as_partial_reflect_mut(extras);

  EXPECT_TRUE(target.try_apply(kr::DynamicStruct().as_partial())) << "no fields: nothing to apply";
  EXPECT_EQ(extras.value, "kept");
  EXPECT_TRUE(target.try_apply(struct_of({{"Value", "x"}, {"other", "y"}}).as_partial()));
  EXPECT_EQ(extras.value, "kept") << "fields other than \"value\" are passed over";

  // Here the name does match, so the field cannot be passed over as "other" was, and its type is
  // checked.
  kr::DynamicStruct number;
  number.insert("value", kr::u32{3});
  const auto types = error_as<kr::ApplyError::MismatchedTypes>(target.try_apply(number.as_partial()));
  EXPECT_EQ(types.from_type, "u32");
  // The text's path is asked of TypePath instead of being spelled out, so the check does not
  // depend on how std::string is named.
  EXPECT_EQ(types.to_type, kr::TypePath<std::string>::type_path());
  EXPECT_EQ(extras.value, "kept");

  // The tuple struct carries a usable text, yet the kind is refused before any field could be
  // taken over.
  const auto kinds = error_as<kr::ApplyError::MismatchedKinds>(target.try_apply(tuple_of({"x"}).as_partial()));
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(extras.value, "kept");

  // Another member of the family applies its text.
  GltfExtras node{"old"};
  // The source is another concrete type. Both are structs with a "value" field, and that is all
  // the apply needs.
  const GltfSceneExtras scene{R"({"level":2})"};
  EXPECT_TRUE(kr::as_partial_reflect_mut(node).try_apply(kr::as_partial_reflect(scene)));
  EXPECT_EQ(node.value, R"({"level":2})");
}

// Applying to a tuple struct goes by index. As with structs, surplus fields are passed over, and
// an error leaves the name as it was.
TEST(GltfExtrasReflect, TryApplyOfTupleStructs) {
  GltfMeshName name{"Body"};
  const kr::PartialReflectMut target = kr::as_partial_reflect_mut(name);
  // Field 0 becomes the name and field 1 has no counterpart. Equality is stricter: there a second
  // field makes the two sides unequal.
  EXPECT_TRUE(target.try_apply(tuple_of({"Arm", "ignored"}).as_partial()));
  EXPECT_EQ(name.name, "Arm");
  EXPECT_TRUE(target.try_apply(kr::as_partial_reflect(GltfMaterialName{"Steel"})));
  EXPECT_EQ(name.name, "Steel");

  kr::DynamicTupleStruct number;
  number.insert(kr::u32{3});
  // Index 0 exists on both sides, so the u32 is compared with the text and refused.
  EXPECT_EQ(error_as<kr::ApplyError::MismatchedTypes>(target.try_apply(number.as_partial())).from_type, "u32");
  const auto kinds =
      error_as<kr::ApplyError::MismatchedKinds>(target.try_apply(struct_of({{"value", "x"}}).as_partial()));
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::TupleStruct);
  // Still the text of the last successful apply, after both errors.
  EXPECT_EQ(name.name, "Steel");
}

TEST(GltfExtrasReflect, FromReflect) {
  // The structs take any struct: a missing or non-text "value" gives the empty text.
  EXPECT_EQ(kr::FromReflect<GltfMeshExtras>::from_reflect(kr::DynamicStruct().as_partial()), GltfMeshExtras{});
  // The same source that try_apply refuses with MismatchedTypes. Conversion to a struct falls back
  // to the default instead, so a wrong field type goes unreported here.
  kr::DynamicStruct number;
  number.insert("value", kr::u32{3});
  EXPECT_EQ(kr::FromReflect<GltfMeshExtras>::from_reflect(number.as_partial()), GltfMeshExtras{});
  // "value" is taken and "x" is passed over.
  EXPECT_EQ(kr::FromReflect<GltfExtras>::from_reflect(struct_of({{"value", "[1]"}, {"x", ""}}).as_partial()),
            GltfExtras{"[1]"});
  // The fallback covers fields only: a source of another kind gives nullopt, not a default value.
  EXPECT_EQ(kr::FromReflect<GltfExtras>::from_reflect(tuple_of({"[1]"}).as_partial()), std::nullopt);

  // The names need a tuple struct whose field 0 is a text.
  EXPECT_EQ(kr::FromReflect<GltfMaterialName>::from_reflect(tuple_of({"Steel"}).as_partial()),
            GltfMaterialName{"Steel"});
  // The wrong kind, although it holds a text.
  EXPECT_EQ(kr::FromReflect<GltfMeshName>::from_reflect(struct_of({{"value", "Body"}}).as_partial()), std::nullopt);
  // With no field 0 the result is nullopt. The structs would give an empty text here, but the
  // names have no default to fall back on.
  EXPECT_EQ(kr::FromReflect<GltfMeshName>::from_reflect(kr::DynamicTupleStruct().as_partial()), std::nullopt);
  kr::DynamicTupleStruct numbered;
  numbered.insert(kr::u32{3});
  EXPECT_EQ(kr::FromReflect<GltfMeshName>::from_reflect(numbered.as_partial()), std::nullopt);
}

// Three ways to move a value: to_dynamic keeps the shape but not the concrete type, reflect_clone
// keeps the type, and set demands the same type.
TEST(GltfExtrasReflect, DynamicCopyCloneAndSet) {
  const GltfExtras extras{R"({"k":"v"})"};
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(extras).to_dynamic();
  // Null unless the box holds a DynamicStruct, so this also proves that the copy is no longer a
  // GltfExtras.
  const kr::DynamicStruct* copy = kr::DynamicStruct::of(dynamic.as_ref());
  ASSERT_NE(copy, nullptr);
  // The copy remembers which type it stands for, so its source can still be identified from it.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kr::Typed<GltfExtras>::type_info());
  EXPECT_EQ(copy->name_at(0), kr::OptionalText("value"));
  EXPECT_FALSE(copy->field_at(0)->is_dynamic()) << "the field is a concrete text";
  EXPECT_EQ(kr::as_partial_reflect(extras).reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(true));

  const GltfMaterialName name{"Steel"};
  const kr::PartialReflectBox name_copy = kr::as_partial_reflect(name).to_dynamic();
  EXPECT_TRUE(name_copy.as_ref().is_dynamic());
  EXPECT_EQ(name_copy.as_ref().reflect_kind(), kr::ReflectKind::TupleStruct);
  EXPECT_EQ(kr::as_partial_reflect(name).reflect_partial_eq(name_copy.as_ref()), std::optional<bool>(true));

  // Unlike to_dynamic, the clone downcasts to the concrete type. The result is tested first, as
  // cloning can fail.
  auto clone = kr::as_partial_reflect(name).reflect_clone();
  ASSERT_TRUE(clone);
  ASSERT_NE(clone->as_ref().downcast_ref<GltfMaterialName>(), nullptr);
  EXPECT_EQ(*clone->as_ref().downcast_ref<GltfMaterialName>(), name);

  GltfMeshName target{"Body"};
  // Set replaces the whole value from a box and does not go field by field.
  EXPECT_TRUE(kr::as_reflect_mut(target).set(kr::reflect_box(GltfMeshName{"Arm"})));
  EXPECT_EQ(target.name, "Arm");
  // try_apply accepts a GltfMaterialName for a mesh name because the shapes match; set compares
  // types and refuses it.
  auto refused = kr::as_reflect_mut(target).set(kr::reflect_box(GltfMaterialName{"Steel"}));
  ASSERT_FALSE(refused) << "another type is handed back";
  // The error is the box that was passed in, so the caller loses nothing and the target keeps
  // "Arm".
  ASSERT_NE(refused.error().as_ref().downcast_ref<GltfMaterialName>(), nullptr);
  EXPECT_EQ(target.name, "Arm");
}

// The two shapes print differently: structs by short name with their field names, tuple structs by
// full type path with bare values. Texts are quoted and escaped in both.
TEST(GltfExtrasReflect, DebugText) {
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GltfExtras{R"({"a":1})"})), R"(GltfExtras { value: "{\"a\":1}" })");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GltfMaterialExtras{})), R"(GltfMaterialExtras { value: "" })");
  // The name holds a real line break; the expected raw string holds a backslash and an n.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GltfMeshName{"Body\n"})), R"(kelvra_gltf::assets::GltfMeshName("Body\n"))");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(GltfMaterialName{"Steel"})),
            R"(kelvra_gltf::assets::GltfMaterialName("Steel"))");
  std::string pretty;
  // The second argument turns on the pretty form: one field to a line, indented by four spaces,
  // with a comma after the last one too.
  kr::Formatter f(pretty, true);
  (void)kr::as_partial_reflect(GltfSceneExtras{"x"}).debug(f);
  EXPECT_EQ(pretty, "GltfSceneExtras {\n    value: \"x\",\n}");
}

// Pins the exact set of records per member, so adding or dropping one in the registration has to
// be matched here.
TEST(GltfExtrasReflect, RegistrationsHoldTheirRecords) {
  const kr::TypeRegistry registry = family_registry();
  EXPECT_TRUE(registry.contains(type_id_of<std::string>())) << "the text is a dependency";
  for (const Member& member : family()) {
    SCOPED_TRACE(member.ident);
    const kr::TypeRegistration& registration = *registry.get(member.id);
    EXPECT_TRUE(registration.contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(registration.contains<kr::ReflectFromReflect>());
    EXPECT_TRUE(registration.contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_FALSE(registration.contains<kr::ReflectSerialize>());
    // The default is the structs' alone, and holds the empty text.
    ASSERT_EQ(registration.contains<kr::ReflectDefault>(), member.is_struct);
    // The three records checked above, plus the default for structs. With the length fixed, a
    // record not named in this test makes it fail.
    const std::size_t records = member.is_struct ? 4u : 3u;
    EXPECT_EQ(registration.len(), records);
    if (member.is_struct) {
      // Goes through the registered record, not the C++ constructor, so it tests what code knowing
      // only the type id would get.
      const kr::ReflectBox made = registration.data<kr::ReflectDefault>()->create_default();
      EXPECT_EQ(made.as_ref().type_id(), member.id);
      // Equality is by shape, so a dynamic struct with an empty "value" can stand in for the
      // default of any struct member.
      EXPECT_EQ(made.as_ref().as_partial().reflect_partial_eq(struct_of({{"value", ""}}).as_partial()),
                std::optional<bool>(true));
    }
    // Compares addresses: the lookup by short name must end at the same stored registration as the
    // lookup by id.
    EXPECT_EQ(registry.get_with_short_type_path(member.ident), &registration);
  }

  // A second registration changes nothing.
  kr::TypeRegistry twice = family_registry();
  // Includes the dependencies, such as std::string, so registering those again must not add
  // entries either.
  const kr::usize count = twice.len();
  kelvra_gltf::assets::register_extras_reflection(twice);
  EXPECT_EQ(twice.len(), count);
  EXPECT_EQ(twice.get_with_short_type_path("GltfMeshName")->type_id(), type_id_of<GltfMeshName>());
}

TEST(GltfExtrasReflect, StartUpListRegistersTheFamilyNewestFirst) {
  // The family's nodes, in the order a walk of the start-up list meets them.
  const std::vector<const kr::AutomaticReflectRegistrations*> records{
      &kr::AUTOMATIC_REGISTRATION<GltfMaterialName>, &kr::AUTOMATIC_REGISTRATION<GltfMaterialExtras>,
      &kr::AUTOMATIC_REGISTRATION<GltfMeshName>,     &kr::AUTOMATIC_REGISTRATION<GltfMeshExtras>,
      &kr::AUTOMATIC_REGISTRATION<GltfSceneExtras>,  &kr::AUTOMATIC_REGISTRATION<GltfExtras>,
  };
  std::vector<const kr::AutomaticReflectRegistrations*> walked;
  // Walks from the head, where the newest node sits. The list is shared by the whole program, so
  // nodes of other types may lie in between.
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    // Keeps only the family's nodes, in walking order and repeats included. A missing, doubled or
    // misplaced node therefore breaks the comparison below.
    if (std::find(records.begin(), records.end(), node->value) != records.end()) walked.push_back(node->value);
  }
  EXPECT_EQ(walked, records) << "pushed in declaration order, each in front of the last";

  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // No call to register_extras_reflection this time: the types have to arrive through the start-up
  // registration.
  registry.register_derived_types();
  for (const Member& member : family()) EXPECT_TRUE(registry.contains(member.id)) << member.ident;
}

// Scene text reaches the components through the typed reader; every malformed, truncated or
// hostile text is an error with a message, never a stop.
TEST(GltfExtrasReflect, ReadFromText) {
  // The reader is given this registry as well as the target's registration, so the family and
  // std::string must be in it.
  const kr::TypeRegistry registry = family_registry();
  struct Case {
    kr::TypeId type;
    std::string text;
    std::optional<std::string> read;  // the text read, or none for an error
  };
  const std::vector<Case> cases{
      {type_id_of<GltfExtras>(), R"((value: "{\"a\": [1, null]}"))", R"({"a": [1, null]})"},
      {type_id_of<GltfSceneExtras>(), R"(GltfSceneExtras(value: ""))", ""},
      {type_id_of<GltfMeshName>(), R"(("Body"))", "Body"},
      {type_id_of<GltfMaterialName>(), R"(GltfMaterialName("St\u{e9}el"))", "St\xc3\xa9" "el"},
      {type_id_of<GltfMeshExtras>(), R"((valu: "x"))", std::nullopt},
      {type_id_of<GltfMeshExtras>(), R"((value: 12))", std::nullopt},
      {type_id_of<GltfMeshExtras>(), R"((value: "{\"a)", std::nullopt},
      {type_id_of<GltfMaterialExtras>(), "", std::nullopt},
      {type_id_of<GltfMaterialExtras>(), std::string(100000, '('), std::nullopt},
      {type_id_of<GltfMeshName>(), R"((value: "Body"))", std::nullopt},
      {type_id_of<GltfMeshName>(), R"(("Body")
trailing)", std::nullopt},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the text of 100000 parentheses does not flood the failure
    // output.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto read = kr::read_reflect_text(c.text, *registry.get(c.type), registry);
    if (!c.read) {
      ASSERT_FALSE(read);
      EXPECT_FALSE(read.error().message().empty());
      // An error holds no value, so the comparison below must be skipped.
      continue;
    }
    ASSERT_TRUE(read) << read.error().message();
    // Both shapes are built and one is used. As equality ignores the concrete type, a single
    // comparison serves all the types in the table.
    kr::DynamicStruct as_struct;
    as_struct.insert("value", *c.read);
    kr::DynamicTupleStruct as_tuple;
    as_tuple.insert(*c.read);
    // The two names are the tuple structs here. A further tuple struct in the table has to be
    // added to this condition, or it is compared with the wrong shape.
    const bool is_struct = c.type != type_id_of<GltfMeshName>() && c.type != type_id_of<GltfMaterialName>();
    EXPECT_EQ(read->as_ref().reflect_partial_eq(is_struct ? as_struct.as_partial() : as_tuple.as_partial()),
              std::optional<bool>(true));
  }
}

}  // namespace extras_reflect_test
