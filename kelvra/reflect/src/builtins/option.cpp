#include <kelvra_reflect/builtins/option.hpp>

namespace kelvra_reflect::option_detail {

void unknown_variant(std::string_view variant, std::string_view enum_path) {
  platform::base::panic("variant with name `" + std::string(variant) + "` does not exist on enum `" +
                        std::string(enum_path) + "`");
}

void nameless_struct_field(std::string_view source_path) {
  platform::base::panic("a struct-like variant of `" + std::string(source_path) +
                        "` has a field without a name");
}

}  // namespace kelvra_reflect::option_detail
