#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::process::detail {

// The entries of a child's environment: every entry of `base` (a null-terminated array of
// "NAME=value" strings, as `environ`) whose name is not among `overrides`, in order, followed by
// one "NAME=value" entry per override name (the last value given for a name wins). A base entry
// without '=' has its whole text as its name. Every base entry with an overridden name goes,
// duplicates included.
std::vector<std::string> merge_environment(const char* const* base,
                                           const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace platform::process::detail
