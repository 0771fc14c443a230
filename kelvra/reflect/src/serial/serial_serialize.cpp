// The stop of a serialisable view that cannot be made.
#include <kelvra_reflect/serial/serialize.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect::serialize_detail {

void unconvertible(std::string_view type_path, PartialReflectRef value) {
  platform::base::panic("FromReflect::from_reflect failed when called on type `" + std::string(type_path) +
                        "` with this value: " + debug_string(value));
}

}  // namespace kelvra_reflect::serialize_detail
