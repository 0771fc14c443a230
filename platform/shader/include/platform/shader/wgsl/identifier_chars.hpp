#pragma once

// The Unicode properties WGSL identifiers are made of, for code that splits shader text the way the
// WGSL lexer does.

namespace platform::shader::wgsl {

// Whether `c` may start an identifier (Unicode XID_Start).
[[nodiscard]] bool is_xid_start(char32_t c) noexcept;
// Whether `c` may continue an identifier (Unicode XID_Continue).
[[nodiscard]] bool is_xid_continue(char32_t c) noexcept;

}  // namespace platform::shader::wgsl
