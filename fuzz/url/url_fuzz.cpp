// Parses arbitrary bytes as a URL. Whatever parses must serialise to text that parses back to the
// same serialisation, and must take a relative reference and give an origin without fault.
#include "platform/url/origin.hpp"
#include "platform/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::url::Url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = Url::parse(text);
  if (!url) return 0;
  auto again = Url::parse(url->href());
  if (!again || again->href() != url->href()) std::abort();
  if (again->host() != url->host() || again->path() != url->path() || again->query() != url->query()) {
    std::abort();
  }
  auto joined = url->join("../a/./b?c#d");
  if (joined) {
    auto reread = Url::parse(joined->href());
    if (!reread || reread->href() != joined->href()) std::abort();
  }
  const auto origin = platform::url::origin(*url);
  (void)origin.serialise();
  (void)platform::url::same_origin(*url, *url);
  return 0;
}
