/*
 * Checks how three event enums, Ime, FileDragAndDrop and AppLifecycle, behave through
 * kelvra_reflect. The tests start with static type information and registry contents, move on to
 * views of live values, then to equality, hashing and debug text, and end with patching and
 * building values from dynamic ones. Failures of try_apply are compared as debug text, so both the
 * kind of error and the names it carries must match. The entities shared by the tests are
 * constants, so no test relies on another having run first.
 */
#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/concat.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_window::event::event_enums_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using platform::testing::panic_text;

// Index 3 with generation 1 prints as "3v1", which the debug expectations spell out, so changing
// either number breaks them. OTHER has a different index and therefore compares unequal.
const Entity WINDOW = Entity::from_index(3, kelvra_ecs::EntityGeneration{1});
const Entity OTHER = Entity::from_index(4);
// The cursor's type path appears in the variant table, in the registry contents and in the
// mismatch error for a wrongly typed cursor, so those checks share this one text.
constexpr std::string_view CURSOR_PATH = "std::Option<(usize, usize)>";

// Folds success and failure into one string, so a single comparison covers both and a mismatch
// prints the actual error instead of a bare false.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// Patches target in place and returns the outcome as text. The caller keeps target, so it can
// check afterwards what a failed apply left behind.
template <class T>
std::string apply_text(T& target, kr::PartialReflectRef source) {
  return result_text(kr::as_partial_reflect_mut(target).try_apply(source));
}

// Wraps the fields as the payload of a struct-shaped variant. Nothing here compares the name or
// the fields with a real enum, which is what lets the tests build incomplete or mistyped sources.
kr::DynamicEnum struct_named(std::string_view name, kr::DynamicStruct fields) {
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// "name(kind): field, field" for every variant of an enum's information.
template <class T>
std::vector<std::string> variant_table() {
  std::vector<std::string> out;
  // The result of as_enum() is used without a check, so T must be a type whose information
  // describes an enum.
  const kr::EnumInfo* info = kr::Typed<T>::type_info().as_enum();
  for (std::size_t i = 0; i < info->variant_len(); ++i) {
    const kr::VariantInfo& variant = *info->variant_at(i);
    std::string line(variant.name());
    // A variant that is not struct-shaped adds just its name, such as "Idle". A struct variant
    // adds a colon and then " name=type" per field, as in "Enabled:
    // window=kelvra_ecs::entity::Entity".
    if (const kr::StructVariantInfo* fields = variant.as_struct()) {
      line += ":";
      for (const kr::NamedField& field : fields->fields()) {
        line += platform::base::concat(" ", field.name(), "=", field.type_path());
      }
    }
    out.push_back(line);
  }
  return out;
}

// Starting from an empty registry means the result holds T plus whatever registering T pulled in.
// The set drops the order, so expectations do not depend on the sequence of registration.
template <class T>
std::set<std::string> registered_with() {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<T>();
  std::set<std::string> paths;
  for (const kr::TypeRegistration& r : registry) paths.emplace(r.type_path());
  return paths;
}

// Checks the names of T, its type data and what its registration brings along. Callers list the
// other types only, because T's own path is added to the by-value set below; AppLifecycle passes
// an empty set and so expects exactly one entry.
template <class T>
void expect_enum_registration(std::string_view ident, std::set<std::string> dependencies) {
  // The same lines run for several enums, so the trace is what tells which one a failure belongs
  // to.
  SCOPED_TRACE(std::string(ident));
  const std::string path = "kelvra_window::event::" + std::string(ident);
  EXPECT_EQ(kr::TypePath<T>::type_path(), path);
  EXPECT_EQ(kr::TypePath<T>::short_type_path(), ident);
  EXPECT_EQ(kr::TypePath<T>::type_ident(), ident);
  EXPECT_EQ(kr::TypePath<T>::crate_name(), "kelvra_window");
  EXPECT_EQ(kr::TypePath<T>::module_path(), "kelvra_window::event");
  const kr::TypeRegistration registration = kr::GetTypeRegistration<T>::get_type_registration();
  // With a length of two, the two contains checks that follow account for the whole registration;
  // adding type data to an enum means updating this number.
  EXPECT_EQ(registration.len(), 2U);
  EXPECT_TRUE(registration.contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<kr::ReflectFromReflect>());
  dependencies.insert(path);
  EXPECT_EQ(registered_with<T>(), dependencies);
}

TEST(EventEnums, TypeInformationAndRegistrations) {
  // The tables are compared as vectors, so the order of variants and of fields counts. The index
  // checks in the next test rest on the same order, for example HoveredFileCanceled at 2 and
  // Suspended at 3.
  EXPECT_EQ(
      variant_table<Ime>(),
      (std::vector<std::string>{
          "Preedit: window=kelvra_ecs::entity::Entity value=std::String cursor=" + std::string(CURSOR_PATH),
          "Commit: window=kelvra_ecs::entity::Entity value=std::String",
          "Enabled: window=kelvra_ecs::entity::Entity", "Disabled: window=kelvra_ecs::entity::Entity"}));
  EXPECT_EQ(variant_table<FileDragAndDrop>(),
            (std::vector<std::string>{"DroppedFile: window=kelvra_ecs::entity::Entity path_buf=std::PathBuf",
                                      "HoveredFile: window=kelvra_ecs::entity::Entity path_buf=std::PathBuf",
                                      "HoveredFileCanceled: window=kelvra_ecs::entity::Entity"}));
  EXPECT_EQ(variant_table<AppLifecycle>(),
            (std::vector<std::string>{"Idle", "Running", "WillSuspend", "Suspended", "WillResume"}));

  // Ime has no field of type "(usize, usize)" or "usize"; both arrive through the cursor option,
  // so this shows that registration follows nested types.
  expect_enum_registration<Ime>("Ime", {"kelvra_ecs::entity::Entity", "std::String", std::string(CURSOR_PATH),
                                        "(usize, usize)", "usize"});
  expect_enum_registration<FileDragAndDrop>("FileDragAndDrop",
                                            {"kelvra_ecs::entity::Entity", "std::PathBuf"});
  // No variant here carries a field, so the enum registers nothing but itself.
  expect_enum_registration<AppLifecycle>("AppLifecycle", {});
}

TEST(EventEnums, VariantViews) {
  const Ime preedit = Ime::Preedit{WINDOW, "ka", std::tuple<std::size_t, std::size_t>{1, 2}};
  const kr::EnumRef ime = *kr::as_enum(kr::as_partial_reflect(preedit));
  EXPECT_EQ(ime.variant_name(), "Preedit");
  EXPECT_EQ(ime.variant_index(), 0U);
  EXPECT_EQ(ime.variant_type(), kr::VariantShape::Struct);
  EXPECT_EQ(ime.field_len(), 3U);
  EXPECT_EQ(ime.name_at(2), "cursor");
  // Preedit has fields 0 to 2, so 3 is the first index out of range, and the answer is an empty
  // optional.
  EXPECT_EQ(ime.name_at(3), std::nullopt);
  EXPECT_EQ(ime.index_of("value"), 1U);
  EXPECT_EQ(kr::debug_string(*ime.field("value")), "\"ka\"");
  // Field lookup is case sensitive: "value" is found at index 1 and "Value" is not found.
  EXPECT_EQ(ime.field("Value"), std::nullopt);
  EXPECT_EQ(ime.variant_path(), "kelvra_window::event::Ime::Preedit");
  EXPECT_TRUE(ime.is_variant(kr::VariantShape::Struct));
  const Ime commit = Ime::Commit{WINDOW, "a"};
  // The length belongs to the active variant, not to the enum: Commit has two fields where Preedit
  // has three.
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(commit))->field_len(), 2U);

  const FileDragAndDrop canceled = FileDragAndDrop::HoveredFileCanceled{WINDOW};
  const kr::EnumRef file = *kr::as_enum(kr::as_partial_reflect(canceled));
  EXPECT_EQ(file.variant_index(), 2U);
  EXPECT_EQ(file.field_len(), 1U);
  EXPECT_EQ(file.name_at(0), "window");
  EXPECT_EQ(file.name_at(1), std::nullopt);
  // Both lookups by position agree on the end of the fields: neither the name nor the value exists
  // at index 1.
  EXPECT_EQ(file.field_at(1), std::nullopt);

  const AppLifecycle suspended = AppLifecycle::Suspended;
  const kr::EnumRef life = *kr::as_enum(kr::as_partial_reflect(suspended));
  EXPECT_EQ(life.variant_index(), 3U);
  EXPECT_EQ(life.variant_name(), "Suspended");
  EXPECT_EQ(life.variant_type(), kr::VariantShape::Unit);
  EXPECT_EQ(life.field_len(), 0U);
  // A unit variant has no fields, so even index 0 is out of range.
  EXPECT_EQ(life.field_at(0), std::nullopt);
  EXPECT_EQ(life.variant_path(), "kelvra_window::event::AppLifecycle::Suspended");
}

TEST(EventEnums, OwnEqualityAndDebugText) {
  using Cursor = ime::PreeditCursor;
  // The comparison yields an optional, so an empty answer would fail against true and against
  // false alike.
  const auto eq = [](const auto& a, const auto& b) {
    return kr::as_partial_reflect(a).reflect_partial_eq(kr::as_partial_reflect(b));
  };
  EXPECT_EQ(eq(Ime(Ime::Preedit{WINDOW, "a", Cursor{}}), Ime(Ime::Preedit{WINDOW, "a", Cursor{{0, 1}}})),
            false);
  EXPECT_EQ(
      eq(Ime(Ime::Preedit{WINDOW, "a", Cursor{{0, 1}}}), Ime(Ime::Preedit{WINDOW, "a", Cursor{{0, 1}}})),
      true);
  EXPECT_EQ(eq(Ime(Ime::Commit{WINDOW, "a"}), Ime(Ime::Commit{WINDOW, "b"})), false);
  EXPECT_EQ(eq(Ime(Ime::Enabled{WINDOW}), Ime(Ime::Disabled{WINDOW})), false);
  EXPECT_EQ(eq(Ime(Ime::Enabled{WINDOW}), Ime(Ime::Enabled{OTHER})), false);
  const Ime enabled = Ime::Enabled{WINDOW};
  // The dynamic copy has the same variant and the same window, yet it compares unequal: equality
  // wants the concrete type on both sides.
  EXPECT_EQ(kr::as_partial_reflect(enabled).reflect_partial_eq(
                kr::as_partial_reflect(enabled).to_dynamic().as_ref()),
            false);

  using Dropped = FileDragAndDrop::DroppedFile;
  // Paths compare by component, so the doubled separator in "a//b" makes no difference.
  EXPECT_EQ(eq(FileDragAndDrop(Dropped{WINDOW, "a/b"}), FileDragAndDrop(Dropped{WINDOW, "a//b"})), true);
  // A trailing separator is ignored as well. Plain std::filesystem::path equality would see an
  // empty last element in "a/b/" and answer false, so it cannot stand in for this comparison.
  EXPECT_EQ(eq(FileDragAndDrop(Dropped{WINDOW, "a/b"}), FileDragAndDrop(Dropped{WINDOW, "a/b/"})), true);
  EXPECT_EQ(eq(FileDragAndDrop(Dropped{WINDOW, "a/b"}), FileDragAndDrop(Dropped{WINDOW, "a/c"})), false);
  EXPECT_EQ(eq(FileDragAndDrop(Dropped{WINDOW, "a/b"}), FileDragAndDrop(Dropped{OTHER, "a/b"})), false);
  // The payloads are identical and only the variant differs, which is enough to make the values
  // unequal.
  EXPECT_EQ(
      eq(FileDragAndDrop(Dropped{WINDOW, "a"}), FileDragAndDrop(FileDragAndDrop::HoveredFile{WINDOW, "a"})),
      false);
  EXPECT_EQ(eq(FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{WINDOW}),
               FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{WINDOW})),
            true);
  EXPECT_EQ(eq(AppLifecycle::Idle, AppLifecycle::Idle), true);
  EXPECT_EQ(eq(AppLifecycle::Idle, AppLifecycle::Running), false);
  EXPECT_EQ(kr::as_partial_reflect(AppLifecycle::Idle)
                .reflect_partial_eq(kr::DynamicEnum("Idle", kr::DynamicVariant())),
            false);

  const auto text = [](const auto& value) { return kr::debug_string(kr::as_partial_reflect(value)); };
  EXPECT_EQ(text(Ime(Ime::Preedit{WINDOW, "ka", Cursor{{1, 2}}})),
            "Preedit { window: 3v1, value: \"ka\", cursor: Some((1, 2)) }");
  // An empty string keeps its quotes, and a cursor without a value prints as None.
  EXPECT_EQ(text(Ime(Ime::Preedit{WINDOW, "", Cursor{}})),
            "Preedit { window: 3v1, value: \"\", cursor: None }");
  // The quote inside the value is escaped in the output, so the text a"b prints with a backslash
  // before its inner quote.
  EXPECT_EQ(text(Ime(Ime::Commit{WINDOW, "a\"b"})), "Commit { window: 3v1, value: \"a\\\"b\" }");
  EXPECT_EQ(text(Ime(Ime::Disabled{WINDOW})), "Disabled { window: 3v1 }");
  EXPECT_EQ(text(FileDragAndDrop(FileDragAndDrop::HoveredFile{WINDOW, "/tmp/a b.png"})),
            "HoveredFile { window: 3v1, path_buf: \"/tmp/a b.png\" }");
  EXPECT_EQ(text(FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{WINDOW})),
            "HoveredFileCanceled { window: 3v1 }");
  EXPECT_EQ(text(AppLifecycle::WillSuspend), "WillSuspend");
}

TEST(EventEnums, HashesAlwaysAnswer) {
  using Cursor = ime::PreeditCursor;
  const auto hash = [](const auto& value) { return kr::as_partial_reflect(value).reflect_hash(); };
  // Some values differ in very little: two cursors hold the same numbers in swapped order, and
  // Enabled and Disabled carry the same window. The hash must therefore take in the variant and
  // the position of each number.
  const Ime values[] = {Ime::Preedit{WINDOW, "a", Cursor{}},
                        Ime::Preedit{WINDOW, "a", Cursor{{0, 1}}},
                        Ime::Preedit{WINDOW, "a", Cursor{{1, 0}}},
                        Ime::Commit{WINDOW, "a"},
                        Ime::Enabled{WINDOW},
                        Ime::Disabled{WINDOW}};
  std::set<kr::u64> distinct;
  for (const Ime& value : values) {
    // The hash is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(hash(value).has_value()) << kr::debug_string(kr::as_partial_reflect(value));
    // A copy lives at another address, so equal hashes show that the contents are hashed and not
    // the location.
    EXPECT_EQ(hash(value), hash(Ime(value)));
    distinct.insert(*hash(value));
  }
  // The set merges equal hashes, so a size of six means that no two of the six values collided.
  EXPECT_EQ(distinct.size(), std::size(values));
  using Dropped = FileDragAndDrop::DroppedFile;
  ASSERT_TRUE(hash(FileDragAndDrop(Dropped{WINDOW, "a/b"})).has_value());
  // Values that compare equal must hash equally, and "a/b" equals "a//b" in the equality test.
  // Hashing the raw characters would break this.
  EXPECT_EQ(hash(FileDragAndDrop(Dropped{WINDOW, "a/b"})), hash(FileDragAndDrop(Dropped{WINDOW, "a//b"})));
  EXPECT_NE(hash(FileDragAndDrop(Dropped{WINDOW, "a"})),
            hash(FileDragAndDrop(FileDragAndDrop::HoveredFile{WINDOW, "a"})));
  ASSERT_TRUE(hash(FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{WINDOW})).has_value());
  ASSERT_TRUE(hash(AppLifecycle::Idle).has_value());
  EXPECT_EQ(hash(AppLifecycle::Idle), hash(AppLifecycle::Idle));
  EXPECT_NE(hash(AppLifecycle::Idle), hash(AppLifecycle::Running));
}

// A dropped file's path is whatever bytes the operating system gave; none of the operations may
// depend on them being text.
TEST(EventEnums, PathsThatAreNotTextSurviveEveryOperation) {
  // The bytes FF and FE do not occur in UTF-8, and C3 opens a two-byte sequence that "(" cannot
  // continue.
  constexpr char RAW_BYTES[] = "/tmp/\xff\xfe/\xc3(.png";
  // The explicit length leaves out the terminating null, which sizeof counts.
  const std::filesystem::path raw(std::string(RAW_BYTES, sizeof(RAW_BYTES) - 1));
  const FileDragAndDrop dropped = FileDragAndDrop::DroppedFile{WINDOW, raw};
  const kr::PartialReflectRef ref = kr::as_partial_reflect(dropped);
  // Bytes that do not decode print as upper-case hex escapes. The "(" after C3 is ordinary text
  // and prints as itself, so the broken sequence does not swallow it.
  EXPECT_EQ(kr::debug_string(ref), "DroppedFile { window: 3v1, path_buf: \"/tmp/\\xFF\\xFE/\\xC3(.png\" }");
  EXPECT_TRUE(ref.reflect_hash().has_value());
  EXPECT_EQ(ref.reflect_partial_eq(ref), true);
  const kr::PartialReflectBox copy = ref.to_dynamic();
  const std::optional<FileDragAndDrop> back = kr::FromReflect<FileDragAndDrop>::from_reflect(copy.as_ref());
  ASSERT_TRUE(back.has_value());
  // Comparing native() checks the characters themselves; path equality would overlook a change
  // such as a doubled separator.
  EXPECT_EQ(std::get<FileDragAndDrop::DroppedFile>(*back).path_buf.native(), raw.native());
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(ref.reflect_partial_eq(clone->as_partial()), true);
  // The target starts with another variant and another entity, so the final equality shows that
  // the variant was switched and that both fields came from the copy.
  FileDragAndDrop hovered = FileDragAndDrop::HoveredFileCanceled{OTHER};
  EXPECT_EQ(apply_text(hovered, copy.as_ref()), "ok");
  EXPECT_EQ(hovered, dropped);
}

TEST(EventEnums, TryApplyInPlaceAndBySwitching) {
  using Cursor = ime::PreeditCursor;
  // The same variant: the named fields in place, the others kept.
  Ime preedit = Ime::Preedit{WINDOW, "a", Cursor{}};
  kr::DynamicStruct patch;
  patch.insert("value", std::string("ka"));
  // The cursor starts empty and is patched from a dynamic copy, so the apply has to turn None into
  // Some((2, 2)) inside the field.
  patch.insert_boxed("cursor", kr::as_partial_reflect(Cursor{{2, 2}}).to_dynamic());
  EXPECT_EQ(apply_text(preedit, struct_named("Preedit", std::move(patch))), "ok");
  EXPECT_EQ(preedit, Ime(Ime::Preedit{WINDOW, "ka", Cursor{{2, 2}}}));

  // Switching: every field fetched by name, tested and converted before the next.
  Ime enabled = Ime::Enabled{WINDOW};
  // A switch to Commit cannot take a missing value from the old Enabled, so the source must supply
  // both fields. Here window is present and value is not; the target keeps WINDOW and does not
  // pick up OTHER.
  kr::DynamicStruct window_only;
  window_only.insert("window", OTHER);
  EXPECT_EQ(apply_text(enabled, struct_named("Commit", std::move(window_only))),
            kr::debug_string(kr::ApplyError::missing_enum_field("Commit", "value")));
  EXPECT_EQ(enabled, Ime(Ime::Enabled{WINDOW}));

  Ime commit = Ime::Commit{WINDOW, "a"};
  kr::DynamicStruct bad_cursor;
  bad_cursor.insert("window", OTHER);
  bad_cursor.insert("value", std::string("b"));
  // The literal 7 is an int and is reported as i32. The other two fields are good, so this shows
  // that a failure in one field leaves the old variant whole.
  bad_cursor.insert("cursor", 7);
  EXPECT_EQ(apply_text(commit, struct_named("Preedit", std::move(bad_cursor))),
            kr::debug_string(kr::ApplyError::mismatched_types("i32", std::string(CURSOR_PATH))));
  EXPECT_EQ(commit, Ime(Ime::Commit{WINDOW, "a"}));
  kr::DynamicStruct bad_window;
  // An unsigned 3 is reported as u32; a bare number is not turned into an entity.
  bad_window.insert("window", 3U);
  EXPECT_EQ(apply_text(commit, struct_named("Enabled", std::move(bad_window))),
            kr::debug_string(kr::ApplyError::mismatched_types("u32", "kelvra_ecs::entity::Entity")));

  kr::DynamicStruct full;
  full.insert("window", OTHER);
  full.insert("value", std::string("b"));
  // An empty cursor can be given as a dynamic unit variant named None, and all three fields are
  // now present, so the switch succeeds.
  full.insert("cursor", kr::DynamicEnum("None", kr::DynamicVariant()));
  EXPECT_EQ(apply_text(commit, struct_named("Preedit", std::move(full))), "ok");
  EXPECT_EQ(commit, Ime(Ime::Preedit{OTHER, "b", Cursor{}}));

  // Variant names are case sensitive. The value is already a Preedit, yet "preedit" is reported as
  // unknown.
  EXPECT_EQ(apply_text(commit, kr::DynamicEnum("preedit", kr::DynamicVariant())),
            kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::event::Ime", "preedit")));
  // A source that is not an enum is refused for its kind, and the error gives the source's kind
  // first and the target's second.
  EXPECT_EQ(apply_text(commit, kr::DynamicStruct{}), kr::debug_string(kr::ApplyError::mismatched_kinds(
                                                         kr::ReflectKind::Struct, kr::ReflectKind::Enum)));

  FileDragAndDrop file = FileDragAndDrop::HoveredFileCanceled{WINDOW};
  kr::DynamicStruct no_path;
  no_path.insert("window", WINDOW);
  EXPECT_EQ(apply_text(file, struct_named("DroppedFile", std::move(no_path))),
            kr::debug_string(kr::ApplyError::missing_enum_field("DroppedFile", "path_buf")));
  kr::DynamicStruct text_path;
  text_path.insert("window", WINDOW);
  // A string is not accepted in place of a path, although a std::filesystem::path could be built
  // from one.
  text_path.insert("path_buf", std::string("a"));
  EXPECT_EQ(apply_text(file, struct_named("DroppedFile", std::move(text_path))),
            kr::debug_string(kr::ApplyError::mismatched_types("std::String", "std::PathBuf")));
  // Checked after both failures: neither the missing path nor the mistyped one changed the
  // variant.
  EXPECT_EQ(file, FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{WINDOW}));

  AppLifecycle life = AppLifecycle::Idle;
  EXPECT_EQ(apply_text(life, kr::DynamicEnum("Running", kr::DynamicVariant())), "ok");
  EXPECT_EQ(life, AppLifecycle::Running);
  EXPECT_EQ(
      apply_text(life, kr::DynamicEnum("Paused", kr::DynamicVariant())),
      kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::event::AppLifecycle", "Paused")));
  // A number is not read as a variant index: 1 is the position of Running, but the unsigned value
  // is refused as Opaque.
  EXPECT_EQ(
      apply_text(life, kr::as_partial_reflect(1U)),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Opaque, kr::ReflectKind::Enum)));
  EXPECT_EQ(life, AppLifecycle::Running);
}

TEST(EventEnums, FromReflect) {
  using Cursor = ime::PreeditCursor;
  const Ime values[] = {Ime::Preedit{WINDOW, "a", Cursor{{0, 1}}}, Ime::Commit{WINDOW, "a"},
                        Ime::Disabled{OTHER}};
  for (const Ime& value : values) {
    // Goes from the concrete value to a dynamic copy and back. The temporary box lives until the
    // end of the full expression, so the reference taken from it stays valid during the
    // conversion.
    EXPECT_EQ(kr::FromReflect<Ime>::from_reflect(kr::as_partial_reflect(value).to_dynamic().as_ref()), value);
  }
  kr::DynamicStruct window_only;
  window_only.insert("window", WINDOW);
  // Commit also needs value. Where try_apply names the missing field, from_reflect just returns an
  // empty optional.
  EXPECT_EQ(kr::FromReflect<Ime>::from_reflect(struct_named("Commit", std::move(window_only))), std::nullopt);
  EXPECT_EQ(kr::FromReflect<Ime>::from_reflect(kr::DynamicStruct{}), std::nullopt);
  EXPECT_FALSE(
      kr::FromReflect<Ime>::from_reflect(kr::DynamicEnum("Typed", kr::DynamicVariant())).has_value());
  EXPECT_FALSE(
      kr::FromReflect<FileDragAndDrop>::from_reflect(kr::DynamicEnum("Dropped", kr::DynamicVariant()))
          .has_value());

  EXPECT_EQ(kr::FromReflect<AppLifecycle>::from_reflect(kr::DynamicEnum("WillResume", kr::DynamicVariant())),
            AppLifecycle::WillResume);
  EXPECT_EQ(kr::FromReflect<AppLifecycle>::from_reflect(
                kr::as_partial_reflect(AppLifecycle::Idle).to_dynamic().as_ref()),
            AppLifecycle::Idle);
  // Zero is the position of Idle, but here too a number does not select a variant.
  EXPECT_EQ(kr::FromReflect<AppLifecycle>::from_reflect(kr::as_partial_reflect(0U)), std::nullopt);
  EXPECT_FALSE(kr::FromReflect<AppLifecycle>::from_reflect(kr::DynamicEnum("Paused", kr::DynamicVariant()))
                   .has_value());
}

}  // namespace kelvra_window::event::event_enums_test
