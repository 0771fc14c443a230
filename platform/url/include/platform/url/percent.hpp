#pragma once

#include <string>
#include <string_view>

namespace platform::url {

// Every "%" followed by two hexadecimal digits (either case) becomes that byte; any other "%" stays
// as it is. The result is bytes: whether they are UTF-8 text is the caller's question.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace platform::url
