#include "shadeloom/compose/parse_imports.hpp"

namespace shadeloom::compose::parse_imports {

platform::base::Expected<void, ImportError> parse_imports(std::string_view text, DeclaredImports& declared) {
  (void)declared;
  return platform::base::Unexpected(ImportError{"expected #import", text.size()});
}

platform::base::Expected<std::string, ImportError> substitute_identifiers(std::string_view line,
                                                                          std::size_t offset,
                                                                          const DeclaredImports& declared,
                                                                          UsedImports& used,
                                                                          bool allow_ambiguous) {
  (void)offset;
  (void)declared;
  (void)used;
  (void)allow_ambiguous;
  return std::string(line);
}

}  // namespace shadeloom::compose::parse_imports
