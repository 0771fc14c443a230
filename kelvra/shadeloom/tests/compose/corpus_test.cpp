// The composer corpus (tests/corpus/): a small library of importable modules shaped like the
// engine's material shaders, and top-level shaders that use them. Every top-level shader is composed
// in each of its def variants; the final module must validate and its SPIR-V must pass the SPIR-V
// tools' validator.
//
// Header comments a file may carry:
//   // defs: NAME=VALUE ...          (library) defs fixed when the module is registered
//   // variants: A=1 B=true ; C=2    (top-level) def sets to compose with, ';' between them
//   // additional: a::b c::d         (top-level) additional imports of the composition

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/describe_error.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/spirv_val.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/error.hpp"

namespace corpus_test {

namespace fs = std::filesystem;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::ComposerError;
using shadeloom::compose::ImportDefinition;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

using shadeloom::compose::testing::describe;

// The corpus beside this file. A relative file name is relative to the build tree, which holds the
// test program, so it is tried against the program's folder and each folder above it.
fs::path corpus_dir() {
  const fs::path here = fs::path(__FILE__).parent_path().parent_path() / "corpus";
  if (here.is_absolute()) return here;
  std::error_code error;
  for (fs::path base = fs::read_symlink("/proc/self/exe", error).parent_path(); !base.empty();
       base = base.parent_path()) {
    const fs::path candidate = (base / here).lexically_normal();
    if (fs::is_directory(candidate, error)) return candidate;
    if (base == base.root_path()) break;
  }
  return here;
}

// The library in an order that registers every module after the modules it imports.
const char* const LIBRARY[] = {"lib_maths", "lib_view",     "lib_pbr_types", "lib_pbr_bindings",
                               "lib_mesh",  "lib_lighting", "lib_fog",       "lib_tonemapping",
                               "lib_toon",  "lib_particles"};
const char* const SHADERS[] = {"mesh_vertex", "pbr_fragment", "toon_fragment", "particles_compute",
                               "unlit_plain"};

std::string read_file(const std::string& stem) {
  std::ifstream in(corpus_dir() / (stem + ".wgsl"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words after "// key:" on the line that carries it, or empty.
std::string header_value(const std::string& source, std::string_view key) {
  const std::string marker = "// " + std::string(key) + ":";
  const auto at = source.find(marker);
  if (at == std::string::npos) return {};
  const auto end = source.find('\n', at);
  return source.substr(at + marker.size(), end - at - marker.size());
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// NAME=true/false gives a Bool, NAME=-N an Int, NAME=N a UInt.
ShaderDefs parse_defs(const std::string& text) {
  ShaderDefs defs;
  for (const auto& word : words(text)) {
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "true" : word.substr(equals + 1);
    if (value == "true" || value == "false") {
      defs.insert_or_assign(name, ShaderDefValue::Bool(value == "true"));
    } else if (value.starts_with('-')) {
      defs.insert_or_assign(name, ShaderDefValue::Int(std::stoi(value)));
    } else {
      defs.insert_or_assign(name, ShaderDefValue::UInt(static_cast<std::uint32_t>(std::stoul(value))));
    }
  }
  return defs;
}

std::vector<ShaderDefs> variants_of(const std::string& source) {
  const std::string text = header_value(source, "variants");
  std::vector<ShaderDefs> variants;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(';', start);
    variants.push_back(
        parse_defs(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return variants;
}

void register_library(Composer& composer) {
  for (const char* stem : LIBRARY) {
    const std::string source = read_file(stem);
    ASSERT_FALSE(source.empty()) << stem;
    ComposableModuleDescriptor descriptor;
    descriptor.source = source;
    const std::string path = std::string(stem) + ".wgsl";
    descriptor.file_path = path;
    descriptor.shader_defs = parse_defs(header_value(source, "defs"));
    const auto added = composer.add_composable_module(std::move(descriptor));
    ASSERT_TRUE(added.has_value()) << stem << ": " << describe(added.error());
  }
}

TEST(Corpus, EveryShaderComposesValidatesAndWritesValidSpirv) {
  Composer composer;
  register_library(composer);
  for (const char* stem : SHADERS) {
    const std::string source = read_file(stem);
    ASSERT_FALSE(source.empty()) << stem;
    std::vector<ImportDefinition> additional;
    for (const auto& path : words(header_value(source, "additional")))
      additional.push_back(ImportDefinition{path, {}});
    const auto variants = variants_of(source);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      SCOPED_TRACE(std::string(stem) + " variant " + std::to_string(v));
      const std::string path = std::string(stem) + ".wgsl";
      auto module = composer.make_ir_module(IrModuleDescriptor{source, path, variants[v], additional});
      ASSERT_TRUE(module.has_value()) << describe(module.error());
      EXPECT_FALSE(module->entry_points.empty());
      const auto info = platform::shader::valid::validate(*module);
      ASSERT_TRUE(info.has_value()) << info.error().describe();
      const auto words = platform::shader::spirv::write_module(*module);
      ASSERT_TRUE(words.has_value()) << words.error().message;
      const auto [status, output] =
          platform::testing::spirv_val(*words, "shadeloom_" + std::string(stem) + "_" + std::to_string(v));
      EXPECT_EQ(status, 0) << output;
    }
  }
}

TEST(Corpus, ComposingEveryShaderAgainReusesEveryBuild) {
  Composer composer;
  register_library(composer);
  const auto builds = [&] {
    std::size_t count = 0;
    for (const auto& [name, definition] : composer.module_sets) count += definition->builds.size();
    return count;
  };
  const auto compose_all = [&] {
    for (const char* stem : SHADERS) {
      const std::string source = read_file(stem);
      std::vector<ImportDefinition> additional;
      for (const auto& path : words(header_value(source, "additional")))
        additional.push_back(ImportDefinition{path, {}});
      for (const auto& defs : variants_of(source)) {
        const auto module = composer.make_ir_module(IrModuleDescriptor{source, stem, defs, additional});
        ASSERT_TRUE(module.has_value()) << stem << ": " << describe(module.error());
      }
    }
  };
  compose_all();
  const std::size_t first = builds();
  EXPECT_GT(first, 0U);
  compose_all();
  EXPECT_EQ(builds(), first);
}

TEST(Corpus, OverrideSizedWorkgroupsKeepTheirOverride) {
  Composer composer;
  register_library(composer);
  const std::string source = read_file("particles_compute");
  const auto module = composer.make_ir_module(IrModuleDescriptor{source, "particles_compute.wgsl", {}, {}});
  ASSERT_TRUE(module.has_value()) << describe(module.error());
  ASSERT_EQ(module->entry_points.size(), 1U);
  const auto& overrides = module->entry_points[0].workgroup_size_overrides;
  ASSERT_TRUE(overrides.has_value());
  ASSERT_TRUE((*overrides)[0].has_value());
  EXPECT_LT((*overrides)[0]->index(), module->global_expressions.size());
}

}  // namespace corpus_test
