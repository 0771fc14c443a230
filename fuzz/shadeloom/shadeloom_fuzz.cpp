// Feeds arbitrary bytes to the shader preprocessor as a shader source: WGSL directive extraction,
// the metadata pass, one import directive, and the preprocessing pass with the defines the source
// sets plus a few fixed ones. Every pass must answer a result or an error with a message, give the
// same answer twice, and keep the source's line structure: comment blanking keeps each line's length
// and preprocessing gives one output line per input line.
//
// The same bytes are then composed as a top-level shader against a fixed registry of a dozen
// modules (chains, a diamond, fixed defs, a virtual function and an override), with and without
// defs, by a validating and a non-validating composer: a final module or an error with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

void check_compose(std::string_view source) {
  for (const bool validating : {true, false}) {
    compose::Composer composer = fuzz_registry(validating);
    const compose::ShaderDefs variants[] = {
        {},
        {{"WIDE", compose::ShaderDefValue::Bool(true)}, {"WIDTH", compose::ShaderDefValue::UInt(2)}},
    };
    for (const auto& defs : variants) {
      const auto result = composer.make_ir_module(compose::IrModuleDescriptor{source, "fuzz.wgsl", defs, {}});
      if (!result) check_error(result.error().inner);
    }
    const std::vector<compose::ImportDefinition> additional{{"fz::toon", {}}, {"fz::chain2", {"c2"}}};
    const auto result =
        composer.make_ir_module(compose::IrModuleDescriptor{source, "fuzz.wgsl", {}, additional});
    if (!result) check_error(result.error().inner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const pp::Preprocessor& preprocessor = pp::PREPROCESSOR();
  check_comment_strip(source);
  check_directives(preprocessor, source);
  check_import(source);

  compose::ShaderDefs defs{{"A", compose::ShaderDefValue::Bool(true)},
                           {"N", compose::ShaderDefValue::UInt(3)},
                           {"I", compose::ShaderDefValue::Int(-1)}};
  for (const bool allow_defines : {false, true}) {
    const auto meta = preprocessor.get_preprocessor_metadata(source, allow_defines);
    if (!meta) {
      check_error(meta.error());
      continue;
    }
    for (const auto& [name, value] : meta->defines) defs.insert_or_assign(name, value);
  }
  (void)pp::get_preprocessor_data(source);
  check_preprocess(preprocessor, source, defs);
  check_compose(source);
  return 0;
}
