// Reflected access against plain C++ access to the same data: field lookup by index and by name,
// apply of a ten-field struct, and cloning a struct of vector fields.
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <benchmark/benchmark.h>

namespace bench {

using namespace kelvra_reflect;

struct Vec3 {
  f32 x = 0;
  f32 y = 0;
  f32 z = 0;
};
KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("bench", "Vec3"), Traits::Default, field("x", &Vec3::x),
                      field("y", &Vec3::y), field("z", &Vec3::z))

struct Ten {
  f32 a = 0, b = 0, c = 0, d = 0, e = 0;
  u32 f = 0, g = 0, h = 0, i = 0, j = 0;
};
// The order of this list sets the field indices: a is 0 and j is 9. The index benchmarks below
// rely on j being at 9.
KELVRA_REFLECT_STRUCT(Ten, KELVRA_NAMED_PATH("bench", "Ten"), Traits::Default, field("a", &Ten::a),
                      field("b", &Ten::b), field("c", &Ten::c), field("d", &Ten::d), field("e", &Ten::e),
                      field("f", &Ten::f), field("g", &Ten::g), field("h", &Ten::h), field("i", &Ten::i),
                      field("j", &Ten::j))

struct Pose {
  Vec3 translation;
  Vec3 scale{1, 1, 1};
  Vec3 velocity;
  Vec3 angular;
};
// Traits::Clone declares that the type can be copied as a whole, so reflect_clone need not visit
// the fields. FieldwisePose has the same layout without the trait, and the two clone benchmarks
// compare these paths.
KELVRA_REFLECT_STRUCT(Pose, KELVRA_NAMED_PATH("bench", "Pose"), Traits::Default | Traits::Clone,
                      field("translation", &Pose::translation), field("scale", &Pose::scale),
                      field("velocity", &Pose::velocity), field("angular", &Pose::angular))

// The same fields without a declared copy: cloned field by field.
struct FieldwisePose {
  Vec3 translation;
  Vec3 scale{1, 1, 1};
  Vec3 velocity;
  Vec3 angular;
};
KELVRA_REFLECT_STRUCT(FieldwisePose, KELVRA_NAMED_PATH("bench", "FieldwisePose"), Traits::Default,
                      field("translation", &FieldwisePose::translation),
                      field("scale", &FieldwisePose::scale), field("velocity", &FieldwisePose::velocity),
                      field("angular", &FieldwisePose::angular))

}  // namespace bench

namespace {

using namespace kelvra_reflect;

void BM_FieldByIndexReflected(benchmark::State& state) {
  bench::Ten value;
  value.j = 7;
  // The view is made once before the loop, so only the lookup itself is timed.
  const auto view = as_struct(as_partial_reflect(value));
  usize index = 9;
  // Makes the compiler treat the index as unknown; otherwise it could work out the lookup for a
  // constant 9 ahead of time.
  benchmark::DoNotOptimize(index);
  for (auto _ : state) benchmark::DoNotOptimize(view->field_at(index));
}
BENCHMARK(BM_FieldByIndexReflected);

void BM_FieldByIndexAndDowncastReflected(benchmark::State& state) {
  bench::Ten value;
  value.j = 7;
  const auto view = as_struct(as_partial_reflect(value));
  usize index = 9;
  benchmark::DoNotOptimize(index);
  for (auto _ : state) {
    auto field = view->field_at(index);
    // A field comes back as a partial value, so reaching the number takes a step to the full
    // reflected value and then a checked downcast. The type must be u32, as j is declared.
    benchmark::DoNotOptimize(field->try_as_reflect()->downcast_ref<u32>());
  }
}
BENCHMARK(BM_FieldByIndexAndDowncastReflected);

void BM_FieldByIndexDirect(benchmark::State& state) {
  bench::Ten value;
  value.j = 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&value.j);
    // Makes the compiler assume that memory may have changed, so it can't carry anything it knows
    // about the struct from one pass to the next.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FieldByIndexDirect);

void BM_FieldByNameReflected(benchmark::State& state) {
  bench::Ten value;
  const auto view = as_struct(as_partial_reflect(value));
  std::string_view name = "j";
  // Hides the name from the compiler for the same reason as the index above.
  benchmark::DoNotOptimize(name);
  for (auto _ : state) benchmark::DoNotOptimize(view->field(name));
}
BENCHMARK(BM_FieldByNameReflected);

void BM_ApplyTenFieldsReflected(benchmark::State& state) {
  bench::Ten source;
  source.a = 1;
  source.j = 2;
  bench::Ten target;
  for (auto _ : state) {
    // From the second pass on, the target already equals the source, so this times the walk over
    // ten fields and the writes, not a change of values.
    as_partial_reflect_mut(target).apply(as_partial_reflect(source));
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_ApplyTenFieldsReflected);

void BM_ApplyTenFieldsDynamicSource(benchmark::State& state) {
  bench::Ten value;
  value.a = 1;
  // The conversion happens once outside the loop. Only applying from the dynamic struct is timed,
  // where the source is no longer a Ten.
  const DynamicStruct source = as_struct(as_partial_reflect(value))->to_dynamic_struct();
  bench::Ten target;
  for (auto _ : state) {
    as_partial_reflect_mut(target).apply(source.as_partial());
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_ApplyTenFieldsDynamicSource);

void BM_ApplyTenFieldsDirect(benchmark::State& state) {
  bench::Ten source;
  source.a = 1;
  bench::Ten target;
  for (auto _ : state) {
    // Marks the source as possibly changed, so the plain copy has to be done again in each pass
    // and can't be moved out of the loop.
    benchmark::DoNotOptimize(source);
    target = source;
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_ApplyTenFieldsDirect);

void BM_CloneVectorStructReflected(benchmark::State& state) {
  bench::Pose value;
  // The clone is a temporary, so destroying it is timed along with making it.
  for (auto _ : state) benchmark::DoNotOptimize(as_partial_reflect(value).reflect_clone());
}
BENCHMARK(BM_CloneVectorStructReflected);

void BM_CloneVectorStructFieldwiseReflected(benchmark::State& state) {
  bench::FieldwisePose value;
  for (auto _ : state) benchmark::DoNotOptimize(as_partial_reflect(value).reflect_clone());
}
BENCHMARK(BM_CloneVectorStructFieldwiseReflected);

void BM_CloneVectorStructDirect(benchmark::State& state) {
  bench::Pose value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    // Copies into a new heap object, so that the plain version also pays for an allocation and its
    // release and not just for moving the bytes.
    benchmark::DoNotOptimize(std::make_unique<bench::Pose>(value));
  }
}
BENCHMARK(BM_CloneVectorStructDirect);

}  // namespace

BENCHMARK_MAIN();
