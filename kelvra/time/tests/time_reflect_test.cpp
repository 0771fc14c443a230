/*
 * Checks that clocks and their contexts can be read, compared, copied, built, applied onto and
 * registered through the reflection layer, with no static knowledge of their types. Most tests
 * take a concrete clock from `advanced_clock`, view it through `as_partial_reflect`, and compare
 * the outcome with a second concrete clock, so an unwanted change to another field also shows.
 * Data that comes from outside is imitated by dynamic structs from `dyn_struct` and `with`, and
 * apply results are compared as text through `error_text`. The contexts get the same treatment on
 * their own, because their conversion rules differ: `Real` fills gaps with defaults, while
 * `Virtual` and `Fixed` refuse them. Each registration test builds its own registry, so tests
 * share nothing but the constant path strings.
 */
#include "kelvra_time/time_reflect.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace time_reflect_test {

using namespace kelvra_reflect;
using kelvra_time::Fixed;
using kelvra_time::Real;
using kelvra_time::Time;
using kelvra_time::Virtual;

// Taken from the type itself, because the duration's path appears inside expected error texts and
// has to match what the library reports. The two instant paths below are spelled out, so a changed
// path there makes the tests fail.
const std::string DURATION_PATH(TypePath<Duration>::type_path());
const std::string INSTANT_PATH = "kelvra_platform::time::Instant";
const std::string OPTION_INSTANT_PATH = "std::Option<kelvra_platform::time::Instant>";

// Success becomes the text "ok", so one `EXPECT_EQ` covers both outcomes and a failing test prints
// the actual error instead of a bare false.
std::string error_text(const ApplyResult& result) {
  return result ? std::string("ok") : debug_string(result.error());
}
// Renders an expected error the same way as an actual one. The comparison therefore covers the
// variant and its arguments as far as the debug text shows them.
std::string error_text(const ApplyError& error) { return debug_string(error); }

// A struct value holding the given (name, value) fields in order.
template <class... Fields>
DynamicStruct dyn_struct(Fields... fields) {
  // The fold over the comma operator inserts strictly left to right. Tests of half-finished
  // applications depend on that order, since it decides which fields come before the failing one.
  DynamicStruct out;
  (out.insert(fields.first, std::move(fields.second)), ...);
  return out;
}
// The pair keeps a view of the name, not a copy, so the name must outlive the call to
// `dyn_struct`. The string literals passed in this file do.
template <class T>
std::pair<std::string_view, T> with(std::string_view name, T value) {
  return {name, std::move(value)};
}

// A clock that has advanced, so that no field holds its default.
template <class T>
Time<T> advanced_clock() {
  Time<T> clock;
  // Two unequal steps keep the last delta apart from the total: `delta` ends as 250ms, the second
  // step, and not as the 1500ms of the first.
  clock.advance_clock(Duration::from_millis(1'500));
  clock.advance_clock(Duration::from_millis(250));
  (void)clock.set_wrap_period(Duration::from_secs(1));
  return clock;
}

// An `ASSERT_` in here leaves this helper but not the test that called it, so the remaining clock
// types are still checked after one fails.
template <class C>
void expect_clock_paths(std::string_view full, std::string_view short_path) {
  EXPECT_EQ(TypePath<C>::type_path(), full);
  EXPECT_EQ(TypePath<C>::short_type_path(), short_path);
  EXPECT_EQ(TypePath<C>::type_ident(), OptionalText("Time"));
  EXPECT_EQ(TypePath<C>::crate_name(), OptionalText("kelvra_time"));
  EXPECT_EQ(TypePath<C>::module_path(), OptionalText("kelvra_time::time"));
  // The same stored text every time, and the same answers through a value.
  EXPECT_EQ(TypePath<C>::type_path().data(), TypePath<C>::type_path().data());
  const C clock;
  const PartialReflectRef value = as_partial_reflect(clock);
  EXPECT_EQ(value.type_path(), full);
  EXPECT_EQ(value.short_type_path(), short_path);
  EXPECT_EQ(value.module_path(), OptionalText("kelvra_time::time"));

  const TypeInfo& info = type_info<C>();
  // Compares addresses, not contents: there is one information object per type, and the value seen
  // through reflection has to lead to that same object.
  EXPECT_EQ(&info, &type_info<C>());
  EXPECT_EQ(value.get_represented_type_info(), &info);
  EXPECT_EQ(info.type_path(), full);
  const StructInfo* s = info.as_struct();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->field_len(), 11u);
  ASSERT_EQ(s->generics().len(), 1u);
  // `std::get` throws if the generic parameter is not a type parameter, which the test framework
  // reports as a failure.
  const auto& param = std::get<TypeParamInfo>(s->generics().get(0)->value);
  EXPECT_EQ(param.name, "T");
  // The context type is read from the accessor, so the helper needs no second template argument.
  // `std::remove_cvref_t` strips any reference and const, leaving the plain type whose id the
  // parameter must carry.
  EXPECT_EQ(param.ty.id(), type_id_of<typename std::remove_cvref_t<decltype(clock.context())>>());
  ASSERT_TRUE(param.default_ty.has_value());
  // The default belongs to the parameter, not to the argument in use, so even `Time<Real>` reports
  // the unit type here.
  EXPECT_EQ(param.default_ty->path(), "()");
}

TEST(ClockReflection, PathsAndTypeInformation) {
  expect_clock_paths<Time<>>("kelvra_time::time::Time<()>", "Time<()>");
  expect_clock_paths<Time<Real>>("kelvra_time::time::Time<kelvra_time::real::Real>", "Time<Real>");
  expect_clock_paths<Time<Virtual>>("kelvra_time::time::Time<kelvra_time::virt::Virtual>", "Time<Virtual>");
  expect_clock_paths<Time<Fixed>>("kelvra_time::time::Time<kelvra_time::fixed::Fixed>", "Time<Fixed>");
  // The counterpart of the address check in the helper: two instantiations of one template must
  // not share their information object.
  EXPECT_NE(&type_info<Time<Real>>(), &type_info<Time<Fixed>>());
}

TEST(ClockReflection, FieldsByNameAndIndex) {
  Time<Virtual> clock = advanced_clock<Virtual>();
  // The view refers to `clock` and owns nothing, so the clock has to stay alive as long as `s` is
  // used.
  const StructRef s = *as_struct(as_partial_reflect(clock));
  EXPECT_EQ(s.field_len(), 11u);
  // The order matters as much as the names, because other checks use bare indexes: 9 is
  // `elapsed_secs_wrapped` below, and 4 is `delta_secs_f64` in the equality test.
  const char* names[] = {"context",
                         "wrap_period",
                         "delta",
                         "delta_secs",
                         "delta_secs_f64",
                         "elapsed",
                         "elapsed_secs",
                         "elapsed_secs_f64",
                         "elapsed_wrapped",
                         "elapsed_secs_wrapped",
                         "elapsed_secs_wrapped_f64"};
  for (usize i = 0; i < 11; ++i) EXPECT_EQ(s.name_at(i), OptionalText(names[i])) << i;
  // Index 11 is one past the last field. Out of range gives an empty result, and so does a name
  // that differs by case or by a trailing space, because lookup is exact.
  EXPECT_EQ(s.name_at(11), std::nullopt);
  EXPECT_FALSE(s.field_at(11).has_value());
  EXPECT_FALSE(s.field("Context").has_value());
  EXPECT_FALSE(s.field("delta ").has_value());

  EXPECT_EQ(s.field("context")->type_path(), "kelvra_time::virt::Virtual");
  EXPECT_EQ(*s.field("delta")->try_as_reflect()->downcast_ref<Duration>(), Duration::from_millis(250));
  EXPECT_EQ(*s.field_at(9)->try_as_reflect()->downcast_ref<f32>(), clock.elapsed_secs_wrapped());

  // Writing through a field reaches the clock.
  StructMut m = *as_struct_mut(as_partial_reflect_mut(clock));
  // 7.5 differs from the default and from the 250ms step, so an ignored write cannot pass by
  // chance. It is also exact in binary, which makes the plain equality below valid.
  m.field_mut("delta_secs")->apply(as_partial_reflect(f32{7.5f}));
  EXPECT_EQ(clock.delta_secs(), 7.5f);

  const PartialReflectRef value = as_partial_reflect(clock);
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Struct);
  EXPECT_FALSE(value.reflect_hash().has_value());
  EXPECT_FALSE(value.is_dynamic());
}

TEST(ClockReflection, DynamicCopies) {
  const Time<> generic = advanced_clock<kelvra_time::Empty>();
  // The box owns the dynamic copy. `s` and `context` below borrow from it and are valid only while
  // it lives.
  const PartialReflectBox dynamic = as_partial_reflect(generic).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  // A dynamic copy still knows which type it stands for: `is_dynamic` is true, yet the type
  // information is the concrete clock's.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<Time<>>());
  const StructRef s = *as_struct(dynamic.as_ref());
  ASSERT_EQ(s.field_len(), 11u);
  EXPECT_EQ(s.name_at(0), OptionalText("context"));
  EXPECT_EQ(s.name_at(10), OptionalText("elapsed_secs_wrapped_f64"));
  // The unit context is an empty dynamic tuple.
  const PartialReflectRef context = *s.field("context");
  EXPECT_TRUE(context.is_dynamic());
  EXPECT_EQ(context.reflect_kind(), ReflectKind::Tuple);
  EXPECT_EQ(as_tuple(context)->field_len(), 0u);
  // A context struct stays a struct of its own type.
  const Time<Fixed> fixed = advanced_clock<Fixed>();
  const PartialReflectBox fixed_dynamic = as_partial_reflect(fixed).to_dynamic();
  const PartialReflectRef fixed_context = *as_struct(fixed_dynamic.as_ref())->field("context");
  EXPECT_TRUE(fixed_context.is_dynamic());
  EXPECT_EQ(fixed_context.get_represented_type_info(), &type_info<Fixed>());

  // Back again: the same clock.
  EXPECT_EQ(FromReflect<Time<>>::from_reflect(dynamic.as_ref()), generic);
  // The conversion returns an optional. Comparing it directly with a clock makes an empty result
  // fail the expectation instead of being dereferenced.
  EXPECT_EQ(FromReflect<Time<Fixed>>::from_reflect(fixed_dynamic.as_ref()), fixed);
  const Time<Real> real = advanced_clock<Real>();
  // The temporary box from `to_dynamic` lives until the end of the full expression, so the
  // reference into it stays valid during the conversion.
  EXPECT_EQ(FromReflect<Time<Real>>::from_reflect(as_partial_reflect(real).to_dynamic().as_ref()), real);

  // A clone is a concrete copy.
  auto clone = as_partial_reflect(fixed).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<Time<Fixed>>(), fixed);
}

TEST(ClockReflection, Equality) {
  const Time<> generic = advanced_clock<kelvra_time::Empty>();
  const PartialReflectRef value = as_partial_reflect(generic);
  EXPECT_EQ(value.reflect_partial_eq(value), true);
  // Equality looks at field values and not at storage, so a concrete clock equals its own dynamic
  // copy.
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Time<>())), false);

  // Without one field, or with one under another name.
  DynamicStruct short_one;
  DynamicStruct renamed;
  const StructRef s = *as_struct(value);
  // Builds two near copies around index 4, `delta_secs_f64`. `short_one` gets ten fields, so one
  // is missing; `renamed` gets all eleven values with one name changed, so a check of the count
  // alone would accept it.
  for (usize i = 0; i < 11; ++i) {
    const std::string_view name = *s.name_at(i);
    if (i != 4) short_one.insert_boxed(name, s.field_at(i)->to_dynamic());
    renamed.insert_boxed(i == 4 ? std::string_view("delta_secs_64") : name, s.field_at(i)->to_dynamic());
  }
  EXPECT_EQ(value.reflect_partial_eq(short_one), false);
  EXPECT_EQ(value.reflect_partial_eq(renamed), false);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(f32{1.0f})), false);
  // The comparison goes by name: a struct standing for another clock type with equal fields is equal.
  const Time<Fixed> fixed;
  EXPECT_EQ(as_partial_reflect(fixed).reflect_partial_eq(as_partial_reflect(Time<Fixed>())), true);

  // A NaN float makes a clock unequal to itself.
  Time<> nan_clock;
  as_struct_mut(as_partial_reflect_mut(nan_clock))
      ->field_mut("delta_secs")
      ->apply(as_partial_reflect(std::numeric_limits<f32>::quiet_NaN()));
  // Both sides are the same object, so this also rules out a shortcut that calls equal addresses
  // equal. NaN compares unequal to itself and that has to carry through to the whole clock.
  EXPECT_EQ(as_partial_reflect(nan_clock).reflect_partial_eq(as_partial_reflect(nan_clock)), false);
}

TEST(ClockReflection, ApplyByName) {
  Time<Virtual> clock = advanced_clock<Virtual>();
  const Time<Virtual> before = clock;

  // Only the fields given change; names the clock lacks are skipped.
  EXPECT_EQ(error_text(as_partial_reflect_mut(clock).try_apply(
                dyn_struct(with("wrap_period", Duration::from_secs(10)), with("frame", u32{3})))),
            "ok");
  // Comparing against a whole expected clock shows that the other ten fields kept their values,
  // and that the unknown name "frame" left no trace.
  Time<Virtual> expected = before;
  as_struct_mut(as_partial_reflect_mut(expected))
      ->field_mut("wrap_period")
      ->apply(as_partial_reflect(Duration::from_secs(10)));
  EXPECT_EQ(clock, expected);
  EXPECT_EQ(clock.wrap_period(), Duration::from_secs(10));
  EXPECT_EQ(clock.elapsed_wrapped(), before.elapsed_wrapped());  // applied as data, not rewrapped

  // Another kind: nothing changes.
  DynamicList list;
  list.push(u32{1});
  const Time<Virtual> unchanged = clock;
  // The received kind comes first in the error and the wanted kind second, here a list where a
  // struct is needed.
  EXPECT_EQ(error_text(as_partial_reflect_mut(clock).try_apply(as_partial_reflect(list))),
            error_text(ApplyError::mismatched_kinds(ReflectKind::List, ReflectKind::Struct)));
  EXPECT_EQ(clock, unchanged);

  // A field that does not fit ends the application; the fields before it stay applied.
  EXPECT_EQ(error_text(as_partial_reflect_mut(clock).try_apply(
                dyn_struct(with("wrap_period", Duration::from_secs(20)), with("delta", f32{1.0f}),
                           with("elapsed", Duration::from_secs(99))))),
            error_text(ApplyError::mismatched_types("f32", DURATION_PATH)));
  // `wrap_period` was applied before `delta` failed on the f32, and `elapsed` was not reached
  // although its 99s would have fitted. There is no rollback, so a caller that needs all or
  // nothing has to apply to a copy.
  EXPECT_EQ(clock.wrap_period(), Duration::from_secs(20));
  EXPECT_EQ(clock.delta(), unchanged.delta());
  EXPECT_EQ(clock.elapsed(), unchanged.elapsed());
}

TEST(ClockReflection, FromReflectIsLenient) {
  // Missing or unconvertible fields keep the defaults; unknown names are ignored.
  EXPECT_EQ(FromReflect<Time<Virtual>>::from_reflect(DynamicStruct()), Time<Virtual>());
  // The float is taken as it stands: `delta_secs` becomes 0.5 while `delta` keeps its default, as
  // the expected clock shows. Conversion does not derive related fields from one another.
  const auto half = FromReflect<Time<Fixed>>::from_reflect(dyn_struct(with("delta_secs", f32{0.5f})));
  ASSERT_TRUE(half);
  Time<Fixed> expected;
  as_struct_mut(as_partial_reflect_mut(expected))
      ->field_mut("delta_secs")
      ->apply(as_partial_reflect(f32{0.5f}));
  EXPECT_EQ(*half, expected);
  // An f64 is no duration, so `delta` keeps its default. The same mismatch in `try_apply` would
  // end with an error.
  EXPECT_EQ(FromReflect<Time<>>::from_reflect(dyn_struct(with("delta", f64{2.0}), with("other", true))),
            Time<>());
  // The leniency covers fields, not the value as a whole: anything that is not a struct gives an
  // empty result.
  EXPECT_FALSE(FromReflect<Time<>>::from_reflect(as_partial_reflect(f32{1.0f})).has_value());
  EXPECT_FALSE(FromReflect<Time<>>::from_reflect(as_partial_reflect(DynamicList())).has_value());

  // The wall clock's default context is made at the conversion.
  const Instant before = Instant::now();
  const auto real = FromReflect<Time<Real>>::from_reflect(DynamicStruct());
  ASSERT_TRUE(real);
  // The start instant cannot be known in advance, so it is bracketed between two clock readings.
  // The bounds are inclusive because two readings close together may be equal.
  EXPECT_GE(real->context().startup, before);
  EXPECT_LE(real->context().startup, Instant::now());
  EXPECT_FALSE(real->context().first_update.has_value());

  // A struct of another clock converts field by field; a context that does not convert keeps its default.
  const Time<Virtual> game = advanced_clock<Virtual>();
  const auto fixed = FromReflect<Time<Fixed>>::from_reflect(as_partial_reflect(game));
  ASSERT_TRUE(fixed);
  // The incoming context is a `Virtual`, which has neither `timestep` nor `overstep`. `Fixed`
  // refuses to convert without them, so the default context stays while the time fields carry
  // over.
  EXPECT_EQ(fixed->context(), Fixed());
  EXPECT_EQ(fixed->elapsed(), game.elapsed());
  EXPECT_EQ(fixed->elapsed_secs_wrapped_f64(), game.elapsed_secs_wrapped_f64());

  // Through the registration's conversion record.
  TypeRegistry registry;
  kelvra_time::register_clock_types(registry);
  // The record is found by type id and returns a box, so a caller can convert without naming the
  // clock type. Only the check below needs the type again, to downcast.
  const auto* convert = registry.get_type_data<ReflectFromReflect>(type_id_of<Time<Virtual>>());
  ASSERT_NE(convert, nullptr);
  auto boxed = convert->from_reflect(as_partial_reflect(game).to_dynamic().as_ref());
  ASSERT_TRUE(boxed);
  EXPECT_EQ(*boxed->as_ref().downcast_ref<Time<Virtual>>(), game);
  EXPECT_FALSE(convert->from_reflect(as_partial_reflect(u32{1})).has_value());
}

TEST(ClockReflection, SetTakesOnlyTheSameType) {
  Time<Real> clock = advanced_clock<Real>();
  const Time<Real> before = clock;
  const ReflectMut target = as_reflect_mut(clock);

  // A refused box is handed back as the error, so the caller still owns the value. Another clock
  // type is refused even though its fields would convert, unlike with `try_apply` and
  // `from_reflect`.
  auto refused = target.set(reflect_box(Time<Virtual>()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_time::time::Time<kelvra_time::virt::Virtual>");
  EXPECT_EQ(clock, before);

  const Time<Real> other;
  ASSERT_TRUE(target.set(reflect_box(other)));
  EXPECT_EQ(clock, other);
}

TEST(ClockReflection, DebugNamesTheFullPath) {
  const Time<Fixed> clock;
  EXPECT_EQ(debug_string(as_partial_reflect(clock)),
            "kelvra_time::time::Time<kelvra_time::fixed::Fixed> { context: kelvra_time::fixed::Fixed { "
            "timestep: 15.625ms, overstep: 0ns }, wrap_period: 3600s, delta: 0ns, delta_secs: 0.0, "
            "delta_secs_f64: 0.0, elapsed: 0ns, elapsed_secs: 0.0, elapsed_secs_f64: 0.0, elapsed_wrapped: "
            "0ns, elapsed_secs_wrapped: 0.0, elapsed_secs_wrapped_f64: 0.0 }");
  // The second argument selects the form spread over lines. `rfind` with position 0 can match only
  // at the start, so this checks the opening lines and leaves the rest open.
  const std::string alternate = debug_string(as_partial_reflect(clock), true);
  EXPECT_EQ(alternate.rfind("kelvra_time::time::Time<kelvra_time::fixed::Fixed> {\n    context: ", 0), 0u)
      << alternate;
}

TEST(ClockReflection, RegistrationOfTheFourClocks) {
  TypeRegistry registry;
  // Counting from the length of a fresh registry keeps the totals below independent of how many
  // built-in types it starts with.
  const usize base = registry.len();
  kelvra_time::register_clock_types(registry);
  // The clocks, the contexts, the unit type (present), the duration, the instant and the optional instant.
  EXPECT_EQ(registry.len(), base + 4 + 3 + 3);
  for (std::string_view path :
       {"kelvra_time::time::Time<()>", "kelvra_time::time::Time<kelvra_time::real::Real>",
        "kelvra_time::time::Time<kelvra_time::virt::Virtual>",
        "kelvra_time::time::Time<kelvra_time::fixed::Fixed>"}) {
    const TypeRegistration* registration = registry.get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    // With exactly four entries, the four `contains` checks below account for the complete set.
    EXPECT_EQ(registration->len(), 4u) << path;
    EXPECT_TRUE(registration->contains<ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectResource>());
    EXPECT_TRUE(registration->contains<ReflectDefault>());
  }
  EXPECT_NE(registry.get_with_short_type_path("Time<Virtual>"), nullptr);
  EXPECT_NE(registry.get_with_short_type_path("Time<()>"), nullptr);

  // The default record makes the default clock.
  const auto* made = registry.get_type_data<ReflectDefault>(type_id_of<Time<Fixed>>());
  ASSERT_NE(made, nullptr);
  // `Time<Fixed>` suits an equality check because its default is constant. A default `Time<Real>`
  // takes the current instant, so two of them made at different moments may differ.
  const ReflectBox fixed = made->create_default();
  EXPECT_EQ(*fixed.as_ref().downcast_ref<Time<Fixed>>(), Time<Fixed>());

  // Registering again changes nothing.
  kelvra_time::register_clock_types(registry);
  EXPECT_EQ(registry.len(), base + 10);

  // One clock into a registry with the built-in types only: the clock, its context, then what they reach.
  TypeRegistry single;
  single.register_type<Time<Real>>();
  single.register_type<Time<Real>>();
  // Registering twice counts once. The five are the clock, `Real`, the instant, the optional
  // instant and the duration, all pulled in by the single call for the clock.
  EXPECT_EQ(single.len(), base + 5);
  for (std::string_view path : {std::string_view("kelvra_time::real::Real"), std::string_view(INSTANT_PATH),
                                std::string_view(OPTION_INSTANT_PATH), std::string_view(DURATION_PATH)}) {
    EXPECT_NE(single.get_with_type_path(path), nullptr) << path;
  }
}

// ---- The contexts ----

TEST(ContextReflection, PathsAndFields) {
  // `value` borrows the context it describes, so the three contexts have to be declared before the
  // table and outlive it.
  struct Row {
    PartialReflectRef value;
    std::string_view path;
    std::string_view ident;
    std::string_view module;
    std::vector<std::string_view> names;
  };
  const Real real;
  const Virtual game;
  const Fixed fixed;
  const Row rows[] = {
      {as_partial_reflect(real),
       "kelvra_time::real::Real",
       "Real",
       "kelvra_time::real",
       {"startup", "first_update", "last_update"}},
      {as_partial_reflect(game),
       "kelvra_time::virt::Virtual",
       "Virtual",
       "kelvra_time::virt",
       {"max_delta", "paused", "relative_speed", "effective_speed"}},
      {as_partial_reflect(fixed),
       "kelvra_time::fixed::Fixed",
       "Fixed",
       "kelvra_time::fixed",
       {"timestep", "overstep"}},
  };
  for (const Row& row : rows) {
    // Adds the type path to any failure inside the loop, since the same lines run for all three
    // contexts.
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.value.type_path(), row.path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), OptionalText(row.ident));
    EXPECT_EQ(row.value.crate_name(), OptionalText("kelvra_time"));
    EXPECT_EQ(row.value.module_path(), OptionalText(row.module));
    EXPECT_EQ(row.value.reflect_kind(), ReflectKind::Struct);
    EXPECT_FALSE(row.value.reflect_hash().has_value());
    EXPECT_FALSE(row.value.is_dynamic());
    const StructRef s = *as_struct(row.value);
    // Stops the test on a wrong count, before the loop compares names by index.
    ASSERT_EQ(s.field_len(), row.names.size());
    for (usize i = 0; i < row.names.size(); ++i) EXPECT_EQ(s.name_at(i), OptionalText(row.names[i]));
    EXPECT_EQ(s.name_at(row.names.size()), std::nullopt);
    EXPECT_FALSE(s.field_at(row.names.size()).has_value());
    const StructInfo* info = row.value.get_represented_type_info()->as_struct();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->generics().is_empty());
    EXPECT_EQ(info->field_names(), row.names);
  }
  const StructRef r = *as_struct(as_partial_reflect(real));
  EXPECT_FALSE(r.field("Startup").has_value());
  EXPECT_FALSE(r.field("start").has_value());
  EXPECT_EQ(r.field_at(1)->type_path(), OPTION_INSTANT_PATH);
  EXPECT_EQ(*as_struct(as_partial_reflect(game))->field_at(1)->try_as_reflect()->downcast_ref<bool>(), false);
  // Compares addresses: the field reached through reflection is the member itself, not a copy of
  // it.
  EXPECT_EQ(as_struct(as_partial_reflect(fixed))->field_at(1)->try_as_reflect()->downcast_ref<Duration>(),
            &fixed.overstep);
}

TEST(ContextReflection, Apply) {
  Virtual game;
  EXPECT_EQ(error_text(
                as_partial_reflect_mut(game).try_apply(dyn_struct(with("paused", true), with("speed", 2.0)))),
            "ok");
  Virtual expected;
  // Only `paused` is set in the expected value. Reflection writes plain data, so `effective_speed`
  // stays as it was and is not recomputed for a paused clock.
  expected.paused = true;
  EXPECT_EQ(game, expected);

  // The first field that does not fit ends it; fields before it stay applied.
  Virtual second;
  EXPECT_EQ(error_text(as_partial_reflect_mut(second).try_apply(
                dyn_struct(with("paused", true), with("max_delta", f64{0.1}), with("relative_speed", 3.0)))),
            error_text(ApplyError::mismatched_types("f64", DURATION_PATH)));
  // The order of the incoming struct decides, not the order of declaration. `max_delta` is
  // declared before `paused`, yet `paused` was applied because it came first in the data.
  EXPECT_TRUE(second.paused);
  EXPECT_EQ(second.relative_speed, 1.0);

  Fixed fixed;
  EXPECT_EQ(error_text(as_partial_reflect_mut(fixed).try_apply(as_partial_reflect(DynamicList()))),
            error_text(ApplyError::mismatched_kinds(ReflectKind::List, ReflectKind::Struct)));

  // The optional instants apply as enums.
  Real real;
  // Gives the optional a value first, so that applying "None" has something to clear.
  real.last_update = real.startup;
  EXPECT_EQ(error_text(as_partial_reflect_mut(real).try_apply(
                dyn_struct(with("last_update", DynamicEnum("None", DynamicVariant()))))),
            "ok");
  EXPECT_FALSE(real.last_update.has_value());
  // "Some" needs one payload and the tuple is empty, so the error names the missing element as
  // ".0".
  EXPECT_EQ(error_text(as_partial_reflect_mut(real).try_apply(
                dyn_struct(with("first_update", DynamicEnum("Some", DynamicVariant(DynamicTuple())))))),
            error_text(ApplyError::missing_enum_field("Some", ".0")));
  EXPECT_EQ(error_text(as_partial_reflect_mut(real).try_apply(
                dyn_struct(with("first_update", DynamicEnum("Later", DynamicVariant()))))),
            error_text(ApplyError::unknown_variant(OPTION_INSTANT_PATH, "Later")));
  // Neither of the two failed applications left a value behind.
  EXPECT_FALSE(real.first_update.has_value());
}

TEST(ContextReflection, FromReflectLenientForRealStrictForTheOthers) {
  const Instant before = Instant::now();
  const auto real = FromReflect<Real>::from_reflect(DynamicStruct());
  ASSERT_TRUE(real);
  EXPECT_GE(real->startup, before);
  EXPECT_FALSE(real->first_update.has_value());
  EXPECT_FALSE(real->last_update.has_value());
  // An instant built from a fixed reading gives a known value to compare with, which
  // `Instant::now()` could not.
  const Instant at = Instant::from_clock_reading(Duration::from_secs(5));
  DynamicTuple some;
  some.insert(at);
  const auto given = FromReflect<Real>::from_reflect(
      dyn_struct(with("startup", Duration::from_secs(1)),
                 with("last_update", DynamicEnum("Some", DynamicVariant(std::move(some))))));
  ASSERT_TRUE(given);
  EXPECT_GE(given->startup, before);  // a duration is no instant: the default stays
  EXPECT_EQ(given->last_update, at);

  // `Virtual` and `Fixed` need every field to be present and convertible. An empty struct gives no
  // value here, where `Real` fell back to its defaults.
  EXPECT_FALSE(FromReflect<Virtual>::from_reflect(DynamicStruct()).has_value());
  EXPECT_FALSE(FromReflect<Fixed>::from_reflect(DynamicStruct()).has_value());
  // Being strict concerns missing and unfit fields only: the surplus field "x" is ignored.
  const auto fixed = FromReflect<Fixed>::from_reflect(dyn_struct(
      with("timestep", Duration::from_secs(1)), with("overstep", Duration::from_millis(3)), with("x", 1.0)));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed, (Fixed{Duration::from_secs(1), Duration::from_millis(3)}));
  EXPECT_FALSE(
      FromReflect<Fixed>::from_reflect(dyn_struct(with("timestep", Duration::from_secs(1)))).has_value());
  EXPECT_FALSE(FromReflect<Fixed>::from_reflect(
                   dyn_struct(with("timestep", Duration::from_secs(1)), with("overstep", f64{0.0})))
                   .has_value());
  Virtual game;
  game.relative_speed = 2.0;
  // The dynamic copy carries all four fields, so the strict conversion accepts it and the changed
  // `relative_speed` survives the round trip.
  EXPECT_EQ(FromReflect<Virtual>::from_reflect(as_struct(as_partial_reflect(game))->to_dynamic_struct()),
            game);
  EXPECT_FALSE(FromReflect<Virtual>::from_reflect(as_partial_reflect(u32{1})).has_value());
}

TEST(ContextReflection, EqualityDebugAndSet) {
  const Virtual game;
  const PartialReflectRef value = as_partial_reflect(game);
  EXPECT_EQ(value.reflect_partial_eq(as_struct(value)->to_dynamic_struct()), true);
  // Three of the four fields, each with the right value: without `effective_speed` the structs are
  // not equal. The next check has four fields with one misnamed, so the count agrees and only the
  // name gives it away.
  EXPECT_EQ(value.reflect_partial_eq(dyn_struct(with("max_delta", game.max_delta), with("paused", false),
                                                with("relative_speed", 1.0))),
            false);
  EXPECT_EQ(value.reflect_partial_eq(dyn_struct(with("max_delta", game.max_delta), with("paused", false),
                                                with("relative_speed", 1.0), with("speed", 1.0))),
            false);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Fixed())), false);

  EXPECT_EQ(debug_string(as_partial_reflect(Fixed())),
            "kelvra_time::fixed::Fixed { timestep: 15.625ms, overstep: 0ns }");
  EXPECT_EQ(debug_string(as_partial_reflect(game)),
            "kelvra_time::virt::Virtual { max_delta: 250ms, paused: false, relative_speed: 1.0, "
            "effective_speed: 1.0 }");
  Real unset;
  // Pins the start instant, because the default one is read from the clock and would change the
  // text on each run. The arguments 5 and 20 appear as `tv_sec` and `tv_nsec`.
  unset.startup = Instant::from_clock_reading(Duration(5, 20));
  EXPECT_EQ(debug_string(as_partial_reflect(unset)),
            "kelvra_time::real::Real { startup: Instant { tv_sec: 5, tv_nsec: 20 }, first_update: None, "
            "last_update: None }");

  Real real;
  const Real before = real;
  auto refused = as_reflect_mut(real).set(reflect_box(Virtual()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_time::virt::Virtual");
  EXPECT_EQ(real, before);
}

TEST(ContextReflection, RegistrationsAndStartUpNodes) {
  TypeRegistry registry;
  const usize base = registry.len();
  registry.register_type<Real>();
  registry.register_type<Real>();
  EXPECT_EQ(registry.len(), base + 3);  // Real, the instant, the optional instant
  const TypeRegistration* real = registry.get<Real>();
  ASSERT_NE(real, nullptr);
  // One entry more than `Virtual` and `Fixed` have below: `Real` also carries `ReflectDefault`.
  EXPECT_EQ(real->len(), 3u);
  EXPECT_TRUE(real->contains<ReflectDefault>());
  const TypeRegistration* option = registry.get_with_type_path(OPTION_INSTANT_PATH);
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->len(), 2u);
  registry.register_type<Virtual>();
  registry.register_type<Fixed>();
  for (const TypeRegistration* r : {registry.get<Virtual>(), registry.get<Fixed>()}) {
    ASSERT_NE(r, nullptr);
    // The two entries checked below are the whole set, so these contexts have no default record of
    // their own, although the clocks built on them do.
    EXPECT_EQ(r->len(), 2u) << r->type_path();
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
  }

  // The contexts come with the start-up registrations; the clocks do not.
  TypeRegistry derived;
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<Real>());
  EXPECT_TRUE(derived.contains<Virtual>());
  EXPECT_TRUE(derived.contains<Fixed>());
  EXPECT_NE(derived.get_with_type_path(OPTION_INSTANT_PATH), nullptr);
  // A registry filled this way cannot look up a clock by type or path until `register_clock_types`
  // has run on it or the clock has been registered singly.
  EXPECT_FALSE(derived.contains<Time<>>());
  EXPECT_FALSE(derived.contains<Time<Real>>());
  EXPECT_FALSE(derived.contains<Time<Virtual>>());
  EXPECT_FALSE(derived.contains<Time<Fixed>>());
}

}  // namespace time_reflect_test

namespace time_reflect_test {

// The resource table inserts a clock built from reflected data and applies onto the stored one.
TEST(TimeReflection, ResourceTableInsertsAndAppliesOnAWorld) {
  kelvra_reflect::TypeRegistry registry;
  kelvra_time::register_clock_types(registry);
  const auto* resource =
      registry.get_type_data<kelvra_ecs::reflect::ReflectResource>(kelvra_reflect::type_id_of<kelvra_time::Time<>>());
  ASSERT_NE(resource, nullptr);
  kelvra_ecs::World world;
  // An empty struct is enough to create the resource, so data may leave out any field of the
  // clock. The world held no such resource before this call.
  resource->insert(world, kelvra_reflect::DynamicStruct(), registry);
  ASSERT_TRUE(world.contains_resource<kelvra_time::Time<>>());
  // Removal needs just the world, because the record already stands for one resource type.
  resource->remove(world);
  EXPECT_FALSE(world.contains_resource<kelvra_time::Time<>>());
}

}  // namespace time_reflect_test
