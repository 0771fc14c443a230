/*
 * Builds paths that own their text: the string moves into a shared heap copy, which is then viewed
 * and hashed.
 */
#include "kelvra_diagnostic/diagnostic_path.hpp"

namespace kelvra_diagnostic {

DiagnosticPath::DiagnosticPath(std::string text)
    : DiagnosticPath(std::make_shared<const std::string>(std::move(text))) {}

// Members initialise in declaration order (owned_, text_, hash_), and each one here reads the one
// before it.
DiagnosticPath::DiagnosticPath(std::shared_ptr<const std::string> owned) noexcept
    : owned_(std::move(owned)), text_(*owned_), hash_(fnv1a(text_)) {}

}  // namespace kelvra_diagnostic
