// Feeds arbitrary bytes to the shader preprocessor as a shader source: WGSL directive extraction,
// the metadata pass, one import directive, and the preprocessing pass with the defines the source
// sets plus a few fixed ones. Every pass must answer a result or an error with a message, give the
// same answer twice, and keep the source's line structure: comment blanking keeps each line's length
// and preprocessing gives one output line per input line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shadeloom/compose/comment_strip_iter.hpp"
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
  return 0;
}
