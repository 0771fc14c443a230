#pragma once

// How the tests print shader values in failure messages.

#include <ostream>

#include "kelvra_shader/shader.hpp"

namespace kelvra_shader::shader {
inline void PrintTo(const ShaderImport& import, std::ostream* out) { *out << import.debug_string(); }
}  // namespace kelvra_shader::shader
