#include "shadeloom/compose/wgsl_directives.hpp"

#include "platform/base/panic.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace shadeloom::compose::wgsl_directives {

std::string WgslDirectives::to_wgsl_string() const { platform::base::panic("not yet"); }

platform::base::Expected<std::pair<std::string, WgslDirectives>, ComposerErrorInner> extract_wgsl_directives(
    const preprocess::Preprocessor&, std::string_view) {
  platform::base::panic("not yet");
}

}  // namespace shadeloom::compose::wgsl_directives
