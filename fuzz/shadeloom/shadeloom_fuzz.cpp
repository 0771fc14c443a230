// Feeds arbitrary bytes to the shader composer. The first byte picks what is done with the rest: its
// lowest bit the validating or the non-validating composer, the next two one of four uses, the
// next one (for composing) the defs. The seed files start with a printable byte for that reason.
//
// - The text passes: WGSL directive extraction, the metadata pass, one import directive, and the
//   preprocessing pass with the defines the source sets plus a few fixed ones. Every pass must
//   answer a result or an error with a message, give the same answer twice, and keep the source's
//   line structure: comment blanking keeps each line's length and preprocessing gives one output
//   line per input line.
// - Composed as a top-level shader against a fixed registry of a dozen modules (chains, a diamond,
//   fixed defs, a virtual function and an override), without or with defs.
// - Composed so, with additional imports.
// - Registered as a module of its own, imported through a module that imports it, replaced by a
//   build under fixed defs, which must take that importer out of the registry, and imported again.
//
// Compositions give a final module or an error with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/ir/module.hpp"
#include "shadeloom/compose/comment_strip_iter.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/parse_imports.hpp"
#include "shadeloom/compose/preprocess.hpp"
#include "shadeloom/compose/wgsl_directives.hpp"

namespace compose = shadeloom::compose;
namespace pp = shadeloom::compose::preprocess;

namespace {

std::size_t count_lines(std::string_view text) {
  compose::comment_strip_iter::LineIter lines(text);
  std::size_t count = 0;
  while (lines.next()) ++count;
  return count;
}

void check_comment_strip(std::string_view source) {
  compose::comment_strip_iter::LineIter raw(source);
  compose::comment_strip_iter::LineIter lines(source);
  compose::comment_strip_iter::CommentReplaceIter stripped(lines);
  while (auto line = stripped.next()) {
    const auto original = raw.next();
    if (!original || original->size() != line->size()) std::abort();
  }
  if (raw.next()) std::abort();
}

void check_error(const compose::ComposerErrorInner& error) {
  if (error.message().empty()) std::abort();
}

void check_directives(const pp::Preprocessor& preprocessor, std::string_view source) {
  const auto result = compose::wgsl_directives::extract_wgsl_directives(preprocessor, source);
  if (!result) {
    check_error(result.error());
    return;
  }
  if (count_lines(result->first) > count_lines(source)) std::abort();
  (void)result->second.to_wgsl_string();
}

void check_import(std::string_view source) {
  compose::parse_imports::DeclaredImports declared;
  const auto parsed = compose::parse_imports::parse_imports(source, declared);
  if (!parsed && parsed.error().position > source.size()) std::abort();
}

void check_preprocess(const pp::Preprocessor& preprocessor, std::string_view source,
                      const compose::ShaderDefs& defs) {
  const auto result = preprocessor.preprocess(source, defs);
  const auto again = preprocessor.preprocess(source, defs);
  if (result.has_value() != again.has_value()) std::abort();
  if (!result) {
    check_error(result.error());
    if (result.error().message() != again.error().message()) std::abort();
    return;
  }
  if (result->text != again->text || result->imports != again->imports) std::abort();
  std::size_t output_lines = 0;
  for (const char c : result->text) output_lines += c == '\n' ? 1 : 0;
  if (output_lines != count_lines(source)) std::abort();
}

// Every text pass over `source`, with the defines it sets added to a few fixed ones.
void check_text_passes(const pp::Preprocessor& preprocessor, std::string_view source) {
  check_comment_strip(source);
  check_directives(preprocessor, source);
  check_import(source);
  compose::ShaderDefs defs{{"A", compose::ShaderDefValue::Bool(true)},
                           {"N", compose::ShaderDefValue::UInt(3)},
                           {"I", compose::ShaderDefValue::Int(-1)}};
  // Without defines allowed the pass fails on the first #define; registration takes that path.
  if (const auto meta = preprocessor.get_preprocessor_metadata(source, true); meta) {
    for (const auto& [name, value] : meta->defines) defs.insert_or_assign(name, value);
  } else {
    check_error(meta.error());
  }
  (void)pp::get_preprocessor_data(source);
  check_preprocess(preprocessor, source, defs);
}

// Registered in this order, each after what it imports.
constexpr const char* REGISTRY[] = {
    "#define_import_path fz::maths\nconst PI: f32 = 3.14159;\nfn sqr(x: f32) -> f32 { return x * x; }\n",
    "#define_import_path fz::types\nstruct Surface { color: vec4<f32>, rough: f32, }\n"
    "fn surface_new() -> Surface { var s: Surface; s.color = vec4<f32>(1.0); s.rough = 0.5; return s; }\n",
    "#define_import_path fz::view\nstruct View { clip: mat4x4<f32>, eye: vec3<f32>, }\n"
    "@group(0) @binding(0) var<uniform> view: View;\n",
    "#define_import_path fz::bindings\n#import fz::types::Surface\n"
    "@group(1) @binding(auto) var<uniform> surface: Surface;\n",
    "#define_import_path fz::left\n#import fz::maths::sqr\nfn left(x: f32) -> f32 { return sqr(x) + 1.0; }\n",
    "#define_import_path fz::right\n#import fz::maths::{sqr, PI}\nfn right(x: f32) -> f32 { return sqr(x) * "
    "PI; }\n",
    "#define_import_path fz::both\n#import fz::left::left\n#import fz::right::right\n"
    "fn both(x: f32) -> f32 {\n#ifdef WIDE\n  return left(x) + right(x) * #{WIDTH}.0;\n#else\n  return "
    "left(x);\n#endif\n}\n",
    "#define_import_path fz::light\n#import fz::types::Surface\n#import fz::maths::PI\n"
    "virtual fn diffuse(n: f32) -> f32 { return n / PI; }\n"
    "fn shade(s: Surface, n: f32) -> vec4<f32> { return s.color * diffuse(n); }\n",
    "#define_import_path fz::toon\n#import fz::light\n"
    "override fn fz::light::diffuse(n: f32) -> f32 { return floor(fz::light::diffuse(n) * 4.0) / 4.0; }\n",
    "#define_import_path fz::fixed\nfn fixed_width() -> f32 { return f32(#WIDTH); }\n",
    "#define_import_path fz::chain1\n#import fz::both::both\nfn c1(x: f32) -> f32 { return both(x); }\n",
    "#define_import_path fz::chain2\n#import fz::chain1::c1\n#import fz::view::view\n"
    "fn c2() -> f32 { return c1(view.eye.x); }\n",
};

compose::Composer fuzz_registry(bool validating) {
  compose::Composer composer = validating ? compose::Composer() : compose::Composer::non_validating();
  for (const char* source : REGISTRY) {
    compose::ComposableModuleDescriptor descriptor;
    descriptor.source = source;
    descriptor.file_path = "registry.wgsl";
    if (std::string_view(source).find("fz::fixed") != std::string_view::npos) {
      descriptor.shader_defs.emplace("WIDTH", compose::ShaderDefValue::UInt(2));
    }
    if (!composer.add_composable_module(std::move(descriptor))) std::abort();
  }
  return composer;
}

// The two composers over the fixed registry, built once: registering a dozen modules and building
// their imports for every input would cost most of the target's time. An input leaves them as it
// found them (its own modules removed, the binding counter put back), so every input meets the same
// registry; the builds they keep are a cache that changes no result.
struct Shared {
  compose::Composer validating = fuzz_registry(true);
  compose::Composer plain = fuzz_registry(false);
};

Shared& shared() {
  static Shared composers;
  return composers;
}

constexpr std::size_t REGISTRY_SIZE = std::size(REGISTRY);
// Distinct def sets met by the inputs add builds of the registry's modules; past this many all are
// dropped, so that a long campaign's memory stays flat.
constexpr std::size_t MAX_CACHED_BUILDS = 512;

void trim_builds(compose::Composer& composer) {
  std::size_t builds = 0;
  for (const auto& [name, definition] : composer.module_sets) builds += definition->builds.size();
  if (builds <= MAX_CACHED_BUILDS) return;
  for (auto& [name, definition] : composer.module_sets) definition->builds.clear();
}

void check_composed(compose::Composer& composer, std::string_view source, std::string_view path,
                    compose::ShaderDefs defs, std::vector<compose::ImportDefinition> additional) {
  const auto result =
      composer.make_ir_module(compose::IrModuleDescriptor{source, path, std::move(defs), std::move(additional)});
  if (!result) check_error(result.error().inner);
}

// A top-level shader that pulls a module in through its additional imports alone.
constexpr std::string_view PROBE = "@compute @workgroup_size(1)\nfn probe_main() {}\n";

// Fixed values for the defs a source's conditions test, so that a replacement build sees them.
compose::ShaderDefs fixed_defs_for(const pp::PreprocessorMetaData& meta) {
  compose::ShaderDefs defs;
  std::vector<std::string> names(meta.referenced_defs.begin(), meta.referenced_defs.end());
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    switch (i % 3) {
      case 0:
        defs.insert_or_assign(names[i], compose::ShaderDefValue::Bool(true));
        break;
      case 1:
        defs.insert_or_assign(names[i], compose::ShaderDefValue::UInt(static_cast<std::uint32_t>(i)));
        break;
      default:
        defs.insert_or_assign(names[i], compose::ShaderDefValue::Int(-static_cast<std::int32_t>(i)));
        break;
    }
  }
  return defs;
}

// Registers the input as a composable module (under its own import path unless that names a
// registry module or is missing), composes a shader that imports it through a module that imports
// it, replaces it with a build under fixed defs (which must drop that importer), and composes a
// shader that imports it directly. The composer's registry is what it was afterwards.
void check_registered(compose::Composer& composer, const pp::Preprocessor& preprocessor, std::string_view source) {
  const auto meta = preprocessor.get_preprocessor_metadata(source, false);
  std::optional<std::string> name_override = std::string("fz::input");
  if (meta && meta->import_path && !meta->import_path->empty() && *meta->import_path != "fz::user" &&
      !composer.contains_module(*meta->import_path)) {
    name_override.reset();
  }
  compose::ComposableModuleDescriptor descriptor{source, "input.wgsl", name_override, {}, {}};
  const auto added = composer.add_composable_module(descriptor);
  if (!added) {
    check_error(added.error().inner);
  } else {
    const std::string name = (*added)->name;
    if (!composer.contains_module(name) || composer.module_sets.size() != REGISTRY_SIZE + 1) std::abort();

    compose::ComposableModuleDescriptor user{"#define_import_path fz::user\nfn user_probe() -> f32 { return 1.0; }\n",
                                             "user.wgsl", {}, {{name, {}}}, {}};
    if (!composer.add_composable_module(std::move(user))) std::abort();
    check_composed(composer, PROBE, "probe.wgsl", {{"WIDE", compose::ShaderDefValue::Bool(true)}},
                   {{"fz::user", {"user_probe"}}});

    descriptor.name_override = name;
    if (meta) descriptor.shader_defs = fixed_defs_for(*meta);
    const auto replaced = composer.add_composable_module(descriptor);
    // A replacement that takes drops the module's importer with the old build; a refused one leaves
    // the registry as it was.
    if (!replaced) {
      check_error(replaced.error().inner);
    } else if (composer.contains_module("fz::user")) {
      std::abort();
    } else {
      check_composed(composer, PROBE, "probe.wgsl", {}, {{name, {}}});
    }
    composer.remove_composable_module("fz::user");
    composer.remove_composable_module(name);
  }
  if (composer.module_sets.size() != REGISTRY_SIZE) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
  const pp::Preprocessor& preprocessor = pp::PREPROCESSOR();
  compose::Composer& composer = (selector & 1U) == 0 ? shared().validating : shared().plain;
  const std::uint32_t counter = composer.auto_binding_counter;
  switch ((selector >> 1U) & 3U) {
    case 0:
      check_text_passes(preprocessor, source);
      break;
    case 1:
      if ((selector & 8U) == 0) {
        check_composed(composer, source, "fuzz.wgsl", {}, {});
      } else {
        check_composed(composer, source, "fuzz.wgsl",
                       {{"WIDE", compose::ShaderDefValue::Bool(true)}, {"WIDTH", compose::ShaderDefValue::UInt(2)}},
                       {});
      }
      break;
    case 2:
      check_composed(composer, source, "fuzz.wgsl", {}, {{"fz::toon", {}}, {"fz::chain2", {"c2"}}});
      break;
    default:
      check_registered(composer, preprocessor, source);
      break;
  }
  composer.auto_binding_counter = counter;
  trim_builds(composer);
  return 0;
}
