#include "shadeloom/compose/preprocess.hpp"

#include "compose/preprocess/patterns.hpp"
#include "platform/base/panic.hpp"
#include "shadeloom/compose/error.hpp"

namespace shadeloom::compose::preprocess {

namespace base = platform::base;

Preprocessor::Preprocessor() : patterns_(&detail::compiled_patterns()) {}

const Preprocessor& PREPROCESSOR() {
  static const Preprocessor preprocessor;
  return preprocessor;
}

base::Expected<void, ComposerErrorInner> Scope::branch(bool, bool, std::size_t) { base::panic("not yet"); }
base::Expected<void, ComposerErrorInner> Scope::end(std::size_t) { base::panic("not yet"); }
base::Expected<bool, ComposerErrorInner> act_on(bool, bool, std::string_view, std::size_t) {
  base::panic("not yet");
}
base::Expected<bool, ComposerErrorInner> act_on(std::int32_t, std::int32_t, std::string_view, std::size_t) {
  base::panic("not yet");
}
base::Expected<bool, ComposerErrorInner> act_on(std::uint32_t, std::uint32_t, std::string_view, std::size_t) {
  base::panic("not yet");
}
base::Expected<ScopeCheck, ComposerErrorInner> Preprocessor::check_scope(const ShaderDefs&, std::string_view,
                                                                         Scope*, std::size_t) const {
  base::panic("not yet");
}
base::Expected<PreprocessedSource, ComposerErrorInner> Preprocessor::preprocess(std::string_view,
                                                                                const ShaderDefs&) const {
  base::panic("not yet");
}
base::Expected<PreprocessorMetaData, ComposerErrorInner> Preprocessor::get_preprocessor_metadata(
    std::string_view, bool) const {
  base::panic("not yet");
}
std::tuple<std::optional<std::string>, std::vector<ImportDefinition>, ShaderDefs> get_preprocessor_data(
    std::string_view) {
  return {};
}

}  // namespace shadeloom::compose::preprocess
