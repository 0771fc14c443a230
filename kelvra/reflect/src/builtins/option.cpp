/*
 * Stops with a panic that names the source type when a struct-like variant's field is nameless.
 */
#include <kelvra_reflect/builtins/option.hpp>

namespace kelvra_reflect::option_detail {

void nameless_struct_field(std::string_view source_path) {
  platform::base::panic("a struct-like variant of `" + std::string(source_path) +
                        "` has a field without a name");
}

}  // namespace kelvra_reflect::option_detail
