// Reflection of the vector-math types: field lookup by name on a matrix column, applying a
// matrix's dynamic copy back onto a matrix, building a matrix from a partial dynamic struct, the
// integer-vector hash and equality of two matrices.
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>

#include <benchmark/benchmark.h>

namespace bench {

using namespace kelvra_reflect;

void field_by_name(benchmark::State& state) {
  vecmath::Mat4 m;
  StructRef s = *as_struct(as_partial_reflect(m));
  for (auto _ : state) {
    std::optional<PartialReflectRef> column = s.field("w_axis");
    benchmark::DoNotOptimize(as_struct(*column)->field("w"));
  }
}
BENCHMARK(field_by_name);

void apply_dynamic_mat4(benchmark::State& state) {
  const vecmath::Mat4 source = vecmath::Mat4::from_translation({1, 2, 3});
  PartialReflectBox dynamic = as_partial_reflect(source).to_dynamic();
  vecmath::Mat4 target;
  for (auto _ : state) {
    benchmark::DoNotOptimize(as_partial_reflect_mut(target).try_apply(dynamic.as_ref()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(apply_dynamic_mat4);

void from_reflect_partial_affine(benchmark::State& state) {
  DynamicStruct translation;
  translation.insert("x", 2.0f);
  DynamicStruct affine;
  affine.insert("translation", std::move(translation));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FromReflect<vecmath::Affine3A>::from_reflect(affine.as_partial()));
  }
}
BENCHMARK(from_reflect_partial_affine);

void hash_ivec4(benchmark::State& state) {
  const vecmath::IVec4 v(1, -2, 3, -4);
  for (auto _ : state) benchmark::DoNotOptimize(as_partial_reflect(v).reflect_hash());
}
BENCHMARK(hash_ivec4);

void partial_eq_mat4(benchmark::State& state) {
  const vecmath::Mat4 a = vecmath::Mat4::from_translation({1, 2, 3});
  const vecmath::Mat4 b = a;
  for (auto _ : state)
    benchmark::DoNotOptimize(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)));
}
BENCHMARK(partial_eq_mat4);

}  // namespace bench
