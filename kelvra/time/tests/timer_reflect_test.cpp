/*
 * Exercises reflection of Timer, Stopwatch and TimerMode: paths and field access, equality,
 * hashing and debug text, conversion from dynamic values, applying, and registration. Typed values
 * enter through as_partial_reflect; the dynamic side is built by hand or by to_dynamic. Conversion
 * and applying treat a misfit field differently: from_reflect keeps the default and goes on, while
 * try_apply stops with an error and leaves earlier fields written. Both refuse a value whose kind
 * is wrong as a whole.
 */
#include "kelvra_time/timer.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>

namespace timer_reflect_test {

using namespace kelvra_reflect;
using kelvra_time::Stopwatch;
using kelvra_time::Timer;
using kelvra_time::TimerMode;
using platform::testing::panic_text;

// Turns either outcome into text, so a failed comparison prints the actual error.
std::string result_text(const ApplyResult& result) {
  return result ? std::string("ok") : debug_string(result.error());
}

// Carries just a variant name and no enum type, so the receiver decides whether the name is valid.
// It also serves as a value of the wrong kind wherever a struct is expected.
DynamicEnum unit_variant(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// No field is zero, false or the first variant, so a copy that loses one is unlikely to compare
// equal.
Timer sample_timer() {
  Timer timer;
  timer.stopwatch = Stopwatch{Duration::from_millis(300), true};
  timer.duration = Duration::from_secs(2);
  timer.mode = TimerMode::Repeating;
  timer.finished = true;
  timer.times_finished_this_tick = 3;
  return timer;
}

TEST(TimerReflection, PathsFieldsAndVariants) {
  const Timer timer = sample_timer();
  const Stopwatch stopwatch;
  const TimerMode mode = TimerMode::Repeating;
  // The refs view the three locals above, which must outlive the table.
  struct Row {
    PartialReflectRef value;
    std::string_view path, ident, module;
    ReflectKind kind;
  };
  // Reflected paths have a module segment that the C++ name lacks: kelvra_time::Timer is reported
  // as kelvra_time::timer::Timer. The path is the module, two colons and the ident, and the crate
  // name is its first segment.
  const Row rows[] = {
      {as_partial_reflect(stopwatch), "kelvra_time::stopwatch::Stopwatch", "Stopwatch",
       "kelvra_time::stopwatch", ReflectKind::Struct},
      {as_partial_reflect(timer), "kelvra_time::timer::Timer", "Timer", "kelvra_time::timer",
       ReflectKind::Struct},
      {as_partial_reflect(mode), "kelvra_time::timer::TimerMode", "TimerMode", "kelvra_time::timer",
       ReflectKind::Enum},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.value.type_path(), row.path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), OptionalText(row.ident));
    EXPECT_EQ(row.value.crate_name(), OptionalText("kelvra_time"));
    EXPECT_EQ(row.value.module_path(), OptionalText(row.module));
    EXPECT_EQ(row.value.reflect_kind(), row.kind);
    EXPECT_EQ(row.value.get_represented_type_info()->type_path(), row.path);
    EXPECT_FALSE(row.value.is_dynamic());
  }

  const StructRef t = *as_struct(as_partial_reflect(timer));
  EXPECT_EQ(t.field_len(), 5u);
  EXPECT_EQ(t.name_at(4), OptionalText("times_finished_this_tick"));
  // Valid indices are 0 to 4. One past the end gives an empty result, by name and by field alike,
  // and does not panic.
  EXPECT_EQ(t.name_at(5), std::nullopt);
  EXPECT_FALSE(t.field_at(5).has_value());
  // The name belongs to the nested stopwatch; lookup does not descend into fields.
  EXPECT_FALSE(t.field("elapsed").has_value());
  // Comparing addresses proves that field access views the timer's own member and makes no copy.
  EXPECT_EQ(t.field("mode")->try_as_reflect()->downcast_ref<TimerMode>(), &timer.mode);
  const StructRef s = *as_struct(as_partial_reflect(stopwatch));
  EXPECT_EQ(s.field_len(), 2u);
  EXPECT_TRUE(s.field("elapsed").has_value());
  // Field names are matched with case.
  EXPECT_FALSE(s.field("Elapsed").has_value());
  // The order matters: it is the index order that name_at and field_at use.
  EXPECT_EQ(type_info<Timer>().as_struct()->field_names(),
            (std::vector<std::string_view>{"stopwatch", "duration", "mode", "finished",
                                           "times_finished_this_tick"}));

  const EnumRef e = *as_enum(as_partial_reflect(mode));
  EXPECT_EQ(e.variant_name(), "Repeating");
  EXPECT_EQ(e.variant_index(), 1u);
  EXPECT_EQ(e.variant_type(), VariantShape::Unit);
  EXPECT_TRUE(e.is_variant(VariantShape::Unit));
  EXPECT_FALSE(e.is_variant(VariantShape::Tuple));
  EXPECT_EQ(e.field_len(), 0u);
  // A unit variant has no fields, so even index 0 is out of range.
  EXPECT_FALSE(e.field_at(0).has_value());
  EXPECT_EQ(e.variant_path(), "kelvra_time::timer::TimerMode::Repeating");
  const EnumInfo* info = type_info<TimerMode>().as_enum();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->variant_len(), 2u);
  EXPECT_EQ(info->variant_at(0)->name(), "Once");
  EXPECT_NE(info->variant_at(1)->as_unit(), nullptr);
  EXPECT_TRUE(info->generics().is_empty());
}

TEST(TimerReflection, EqualityHashAndDebug) {
  const Timer timer = sample_timer();
  const PartialReflectRef value = as_partial_reflect(timer);
  // Equal only to a Timer: never to its own dynamic copy.
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), false);
  // Unlike to_dynamic, reflect_clone produces a concrete Timer, which is why this copy compares
  // equal and the dynamic one does not.
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(value.reflect_partial_eq(clone->as_ref()), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Timer())), false);
  EXPECT_EQ(as_partial_reflect(Stopwatch()).reflect_partial_eq(as_partial_reflect(Stopwatch())), true);
  EXPECT_EQ(as_partial_reflect(Stopwatch()).reflect_partial_eq(as_partial_reflect(Timer())), false);
  // The same variant name is not enough; the other side must be a TimerMode.
  EXPECT_EQ(as_partial_reflect(TimerMode::Once).reflect_partial_eq(unit_variant("Once")), false);

  const auto repeating = as_partial_reflect(TimerMode::Repeating).reflect_hash();
  // Two empty results would also compare equal, so presence is checked before the hashes are
  // compared.
  ASSERT_TRUE(repeating.has_value());
  EXPECT_EQ(repeating, as_partial_reflect(TimerMode::Repeating).reflect_hash());
  EXPECT_NE(repeating, as_partial_reflect(TimerMode::Once).reflect_hash());
  // Neither struct offers a hash, so code that hashes reflected values must handle an empty
  // result.
  EXPECT_FALSE(value.reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(Stopwatch()).reflect_hash().has_value());

  // An enum prints its bare variant name, while the structs below print their full type path.
  EXPECT_EQ(debug_string(as_partial_reflect(TimerMode::Once)), "Once");
  EXPECT_EQ(
      debug_string(value),
      "kelvra_time::timer::Timer { stopwatch: kelvra_time::stopwatch::Stopwatch { elapsed: 300ms, "
      "is_paused: true }, duration: 2s, mode: Repeating, finished: true, times_finished_this_tick: 3 }");

  // The dynamic copy: a nested dynamic struct and a dynamic enum.
  const PartialReflectBox dynamic = value.to_dynamic();
  const StructRef d = *as_struct(dynamic.as_ref());
  // The nested copy is dynamic yet still knows which type it stands for.
  EXPECT_EQ(d.field("stopwatch")->get_represented_type_info(), &type_info<Stopwatch>());
  EXPECT_TRUE(d.field("stopwatch")->is_dynamic());
  EXPECT_EQ(as_enum(*d.field("mode"))->variant_name(), "Repeating");
  EXPECT_TRUE(d.field("mode")->is_dynamic());
  // The round trip loses nothing, nested stopwatch and mode included.
  EXPECT_EQ(FromReflect<Timer>::from_reflect(dynamic.as_ref()), timer);
}

TEST(TimerReflection, FromReflectKeepsDefaultsForWhatIsMissing) {
  DynamicStruct only_duration;
  only_duration.insert("duration", Duration::from_secs(2));
  // Starts from the default Timer, so the check holds whatever those defaults are.
  Timer expected;
  expected.duration = Duration::from_secs(2);
  EXPECT_EQ(FromReflect<Timer>::from_reflect(only_duration), expected);

  // A stopwatch that is no struct, or a flag of another type, keeps its default.
  DynamicStruct odd;
  // Each field is judged alone: the two misfits are passed over, and the mode inserted after them
  // is still taken.
  odd.insert("stopwatch", unit_variant("Once"));
  odd.insert("finished", u32{1});
  odd.insert("mode", unit_variant("Repeating"));
  Timer odd_expected;
  odd_expected.mode = TimerMode::Repeating;
  EXPECT_EQ(FromReflect<Timer>::from_reflect(odd), odd_expected);
  DynamicStruct concrete_stopwatch;
  // A Duration in place of the stopwatch does not fail the conversion either; the result is a
  // complete default Timer.
  concrete_stopwatch.insert("stopwatch", Duration::from_secs(1));
  EXPECT_EQ(FromReflect<Timer>::from_reflect(concrete_stopwatch), Timer());
  // A partial stopwatch struct fills the rest with defaults.
  DynamicStruct paused;
  paused.insert("is_paused", true);
  DynamicStruct with_paused;
  with_paused.insert("stopwatch", std::move(paused));
  EXPECT_EQ(FromReflect<Timer>::from_reflect(with_paused)->stopwatch, (Stopwatch{Duration(), true}));

  // The leniency covers fields only. When the value itself has the wrong kind, there is no result
  // at all.
  EXPECT_FALSE(FromReflect<Timer>::from_reflect(unit_variant("Once")).has_value());
  EXPECT_FALSE(FromReflect<Timer>::from_reflect(as_partial_reflect(u32{2})).has_value());
  EXPECT_FALSE(FromReflect<Stopwatch>::from_reflect(as_partial_reflect(DynamicList())).has_value());
  EXPECT_FALSE(FromReflect<TimerMode>::from_reflect(DynamicStruct()).has_value());
  EXPECT_EQ(FromReflect<TimerMode>::from_reflect(unit_variant("Repeating")), TimerMode::Repeating);
  // An unknown variant name is refused and does not fall back to the default mode.
  EXPECT_FALSE(FromReflect<TimerMode>::from_reflect(unit_variant("Twice")).has_value());
}

TEST(TimerReflection, Apply) {
  Timer timer;
  DynamicStruct source;
  source.insert("duration", Duration::from_secs(4));
  // Timer has no such field; names the target does not know are skipped without an error.
  source.insert("other", u32{9});
  EXPECT_EQ(result_text(as_partial_reflect_mut(timer).try_apply(source)), "ok");
  EXPECT_EQ(timer.duration, Duration::from_secs(4));

  // The first field that does not fit ends it; fields before it stay applied.
  DynamicStruct bad;
  DynamicStruct nested;
  // The nested struct is applied into the existing stopwatch, so naming elapsed alone is enough.
  nested.insert("elapsed", Duration::from_secs(1));
  bad.insert("stopwatch", std::move(nested));
  // The misfit sits between two good fields: the stopwatch shows what was written before the
  // error, the counter what was never reached. Callers that need all or nothing must apply to a
  // copy.
  bad.insert("finished", u32{1});
  bad.insert("times_finished_this_tick", u32{5});
  // The source type comes first and the target type second; the kind errors below use the same
  // order.
  EXPECT_EQ(result_text(as_partial_reflect_mut(timer).try_apply(bad)),
            debug_string(ApplyError::mismatched_types("u32", "bool")));
  EXPECT_EQ(timer.stopwatch.elapsed, Duration::from_secs(1));
  EXPECT_EQ(timer.times_finished_this_tick, 0u);
  EXPECT_EQ(result_text(as_partial_reflect_mut(timer).try_apply(unit_variant("Once"))),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Enum, ReflectKind::Struct)));

  // The mode switches by variant name.
  TimerMode mode = TimerMode::Once;
  EXPECT_EQ(result_text(as_partial_reflect_mut(mode).try_apply(unit_variant("Repeating"))), "ok");
  EXPECT_EQ(mode, TimerMode::Repeating);
  // Applying the variant that is already active is also a success.
  EXPECT_EQ(result_text(as_partial_reflect_mut(mode).try_apply(unit_variant("Repeating"))), "ok");
  mode = TimerMode::Once;
  EXPECT_EQ(result_text(as_partial_reflect_mut(mode).try_apply(unit_variant("Sometimes"))),
            debug_string(ApplyError::unknown_variant("kelvra_time::timer::TimerMode", "Sometimes")));
  // The name is checked before anything is written, so the mode keeps its value.
  EXPECT_EQ(mode, TimerMode::Once);
  EXPECT_EQ(result_text(as_partial_reflect_mut(mode).try_apply(DynamicStruct())),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Struct, ReflectKind::Enum)));
  // apply takes the same route as try_apply but panics with the error's debug text.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(mode).apply(unit_variant("Sometimes")); }),
            "unexpected failure result: UnknownVariant { enum_name: \"kelvra_time::timer::TimerMode\", "
            "variant_name: \"Sometimes\" }");

  // set takes only the same type.
  auto refused = as_reflect_mut(timer).set(reflect_box(Stopwatch()));
  // A refused box is handed back through the error, so the caller still has the value.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_time::stopwatch::Stopwatch");
  ASSERT_TRUE(as_reflect_mut(timer).set(reflect_box(sample_timer())));
  EXPECT_EQ(timer, sample_timer());
}

TEST(TimerReflection, Registrations) {
  TypeRegistry registry;
  // The registry is not empty at the start, so the counts are relative to its initial size.
  const usize base = registry.len();
  registry.register_type<Timer>();
  // The timer, the stopwatch, the mode and the duration; bool and u32 are there from the start.
  EXPECT_EQ(registry.len(), base + 4);
  // Registering again, directly or for a type already pulled in as a field, adds no entry.
  registry.register_type<Timer>();
  registry.register_type<Stopwatch>();
  EXPECT_EQ(registry.len(), base + 4);
  for (const TypeRegistration* r :
       {registry.get<Timer>(), registry.get<Stopwatch>(), registry.get<TimerMode>()}) {
    ASSERT_NE(r, nullptr);
    // Exactly three pieces of type data, those checked below; adding one to a type means changing
    // this count.
    EXPECT_EQ(r->len(), 3u) << r->type_path();
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
    EXPECT_TRUE(r->contains<ReflectDefault>());
  }
  EXPECT_NE(registry.get<Duration>(), nullptr);
  // The default is built from a type id alone, without naming the type in the call.
  const ReflectBox made = registry.get_type_data<ReflectDefault>(type_id_of<TimerMode>())->create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<TimerMode>(), TimerMode::Once);

  // Through the pointer views.
  Timer timer = sample_timer();
  // The entry is looked up by the id of the type that the pointer below points to; the two have to
  // match.
  const auto* views = registry.get_type_data<ReflectFromPtr>(type_id_of<Timer>());
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(views->ptr_to_reflect(kelvra_ptr::Ptr(&timer)).type_path(), "kelvra_time::timer::Timer");

  TypeRegistry derived;
  // No type is named here: the call itself must bring in all three.
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<Timer>());
  EXPECT_TRUE(derived.contains<Stopwatch>());
  EXPECT_TRUE(derived.contains<TimerMode>());
}

}  // namespace timer_reflect_test
