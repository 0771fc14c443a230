#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>

#include "kelvra_shader/shader.hpp"
#include "kelvra_shader/shader_cache.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace {

namespace gpu = platform::gpu;
using kelvra_shader::Shader;
using kelvra_shader::ShaderCache;
using kelvra_shader::ShaderDefVal;
using kelvra_shader::shader_cache::ShaderId;

constexpr int LIBRARY = 20;

ShaderId id_of(std::uint64_t n) { return ShaderId(platform::base::Uuid::from_u128(0xC0DE0000 + n)); }

// A module loader on the null back end.
kelvra_shader::ShaderModuleLoader null_loader() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Device device =
      gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({})->first;
  return [device](const kelvra_shader::ShaderCacheSource& source, kelvra_shader::ShaderValidation)
             -> platform::base::Expected<gpu::ShaderModule, kelvra_shader::PipelineCacheError> {
    gpu::ShaderModuleDescriptor descriptor;
    descriptor.source =
        gpu::ShaderSource::from_ir(std::get<kelvra_shader::ShaderCacheSource::IrModule>(source.value).module);
    return device.create_shader_module(descriptor);
  };
}

// A chain of library modules, each importing the one before, and a compute shader importing the
// last: library i is shader id i, the compute shader id LIBRARY.
ShaderCache library_cache() {
  ShaderCache cache(gpu::Features{}, gpu::DownlevelFlags{}, null_loader());
  for (int i = 0; i < LIBRARY; ++i) {
    std::string source = "#define_import_path lib" + std::to_string(i) + "\n";
    if (i > 0) source += "#import lib" + std::to_string(i - 1) + "::f" + std::to_string(i - 1) + "\n";
    source += "fn f" + std::to_string(i) + "(x: f32) -> f32 { return x * 2.0" +
              (i > 0 ? " + f" + std::to_string(i - 1) + "(x)" : std::string()) + "; }\n";
    for (int k = 0; k < 20; ++k)
      source += "fn g" + std::to_string(i) + "_" + std::to_string(k) + "(v: vec4<f32>) -> vec4<f32> { return v * " +
                std::to_string(k + 1) + ".0 + vec4<f32>(f32(" + std::to_string(k) + ")); }\n";
    (void)cache.set_shader(id_of(i), Shader::from_wgsl(source, "lib" + std::to_string(i) + ".wgsl"));
  }
  const std::string top = "#import lib" + std::to_string(LIBRARY - 1) + "::f" + std::to_string(LIBRARY - 1) +
                          "\n@group(0) @binding(0) var<storage, read_write> out: f32;\n"
                          "@compute @workgroup_size(1) fn main() { out = f" +
                          std::to_string(LIBRARY - 1) + "(1.0); }\n";
  (void)cache.set_shader(id_of(LIBRARY), Shader::from_wgsl(top, "top.wgsl"));
  return cache;
}

const std::vector<ShaderDefVal> DEFS = {ShaderDefVal::Bool("SKINNED", true), ShaderDefVal::UInt("MAX_LIGHTS", 10),
                                        ShaderDefVal::Int("MODE", -1)};

// The floor: a flat hash map lookup of the same key, a definition list.
void BM_FlatMapLookupOfTheDefList(benchmark::State& state) {
  platform::base::HashMap<std::vector<ShaderDefVal>, int, kelvra_shader::shader_cache::ShaderDefListHash> map;
  map.emplace(DEFS, 1);
  map.emplace(std::vector<ShaderDefVal>{}, 2);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(DEFS)->second);
}
BENCHMARK(BM_FlatMapLookupOfTheDefList);

void BM_ShaderCacheGetComposed(benchmark::State& state) {
  ShaderCache cache = library_cache();
  if (!cache.get(0, id_of(LIBRARY), DEFS)) state.SkipWithError("the shader did not compose");
  for (auto _ : state) benchmark::DoNotOptimize(cache.get(0, id_of(LIBRARY), DEFS));
}
BENCHMARK(BM_ShaderCacheGetComposed);

// A changed library module: the modules of everything above it are dropped, so the next request
// composes the shader again with every import built anew.
void BM_RecomposeAfterSetShader(benchmark::State& state) {
  ShaderCache cache = library_cache();
  (void)cache.get(0, id_of(LIBRARY), DEFS);
  const Shader base = cache.shaders().at(id_of(0));
  for (auto _ : state) {
    (void)cache.set_shader(id_of(0), base);
    benchmark::DoNotOptimize(cache.get(0, id_of(LIBRARY), DEFS));
  }
}
BENCHMARK(BM_RecomposeAfterSetShader)->Unit(benchmark::kMillisecond);

// A change to the top-level shader alone: its imports stay built.
void BM_RecomposeTopWithEveryImportBuilt(benchmark::State& state) {
  ShaderCache cache = library_cache();
  (void)cache.get(0, id_of(LIBRARY), DEFS);
  const Shader top = cache.shaders().at(id_of(LIBRARY));
  for (auto _ : state) {
    (void)cache.set_shader(id_of(LIBRARY), top);
    benchmark::DoNotOptimize(cache.get(0, id_of(LIBRARY), DEFS));
  }
}
BENCHMARK(BM_RecomposeTopWithEveryImportBuilt)->Unit(benchmark::kMillisecond);

}  // namespace
