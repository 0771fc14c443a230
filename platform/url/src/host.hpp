#pragma once

#include "platform/url/url.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::url::detail {

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // the serialised form
};

// Parses the host part of an authority. `opaque` is set for non-special URLs, whose hosts are only
// checked for forbidden code points and percent-encoded.
[[nodiscard]] base::Expected<Host, ParseError> parse_host(std::string_view input, bool opaque);

}  // namespace platform::url::detail
