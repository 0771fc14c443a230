#pragma once

// The result of the picking types' own debug forms, without the formatter's header.

#include <platform/base/expected.hpp>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
class ReflectHasher;
}  // namespace kelvra_reflect

namespace kelvra_picking {

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

}  // namespace kelvra_picking
