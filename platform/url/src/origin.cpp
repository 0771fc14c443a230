#include "platform/url/origin.hpp"

#include <atomic>

namespace platform::url {

Origin Origin::opaque() {
  static std::atomic<std::uint64_t> next{1};
  Origin origin;
  origin.opaque_id_ = next.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialise() const {
  if (is_opaque()) return "null";
  std::string out = scheme_;
  out += "://";
  out += host_;
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

Origin origin(const Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "blob") {
    // The origin of the URL a blob URL was made from, when that is an http(s) URL.
    auto inner = Url::parse(url.path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return origin(*inner);
    return Origin::opaque();
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    return Origin::tuple(std::string(scheme), std::string(url.host()), url.port());
  }
  return Origin::opaque();
}

bool same_origin(const Url& a, const Url& b) { return origin(a) == origin(b); }

}  // namespace platform::url
