#include "platform/url/url.hpp"

#include "encoding.hpp"
#include "host.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace platform::url {

using detail::append_encoded;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;
using detail::to_lower;

std::string_view describe(ParseError error) {
  switch (error) {
    case ParseError::MissingScheme:
      return "relative URL without a base";
    case ParseError::MissingHost:
      return "missing host";
    case ParseError::InvalidHost:
      return "invalid host";
    case ParseError::InvalidPort:
      return "invalid port";
    case ParseError::InvalidScheme:
      return "invalid scheme";
  }
  return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

namespace {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && (s.substr(1) == "%2e" || s.substr(1) == "%2E")) ||
           (s[3] == '.' && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E"));
  if (s.size() == 6) {
    const auto dot = [](std::string_view t) { return t == "%2e" || t == "%2E"; };
    return dot(s.substr(0, 3)) && dot(s.substr(3));
  }
  return false;
}

// A letter followed by ':' or '|'; normalised when the second is ':'.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a non-opaque path "/a/b", or empty.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

// The URL under construction. A non-opaque path is kept serialised: each segment preceded by '/'.
struct Record {
  std::string scheme;
  bool is_special = false;  // kept in step with scheme by set_scheme
  std::string username;
  std::string password;
  bool has_host = false;
  detail::Host host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool special() const { return is_special; }

  void set_scheme(std::string_view s) {
    scheme = s;
    is_special = is_special_scheme(scheme);
  }

  void copy_authority(const Url& base) {
    username = base.username();
    password = base.password();
    has_host = base.has_host();
    host.kind = base.host_kind();
    host.text = base.host();
    port = base.port();
  }

  void shorten_path() {
    if (scheme == "file" && path.size() == 3 && is_normalized_drive_letter(std::string_view(path).substr(1)))
      return;
    if (path.empty()) return;
    path.resize(path.rfind('/'));
  }
};

enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

constexpr int END = -1;

// Drops leading and trailing C0 controls and spaces and every tab and newline, and replaces
// ill-formed UTF-8 by U+FFFD.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string stripped;
  stripped.reserve(input.size());
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t stop = std::min(input.find_first_of("\t\n\r", start), input.size());
    stripped.append(input.substr(start, stop - start));
    start = stop + 1;
  }
  std::string repaired;
  if (detail::repair_utf8(stripped, repaired)) return repaired;
  return stripped;
}

base::Expected<Record, ParseError> run(std::string_view raw, const Url* base) {
  const std::string cleaned = clean_input(raw);
  const std::string_view in = cleaned;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  const auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : END;
  };
  // The text after the current position.
  const auto remaining = [&](std::ptrdiff_t i) {
    return i + 1 < n ? in.substr(static_cast<std::size_t>(i + 1)) : std::string_view{};
  };
  const auto fail = [](ParseError e) { return base::Unexpected(e); };

  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  std::uint32_t port_value = 0;
  bool port_digits = false;

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += to_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.set_scheme(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special() && base != nullptr && base->scheme() == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        if (base == nullptr || (base->has_opaque_path() && c != '#')) return fail(ParseError::MissingScheme);
        if (base->has_opaque_path()) {
          url.set_scheme(base->scheme());
          url.opaque_path = true;
          url.path = base->path();
          if (auto q = base->query()) url.query = std::string(*q);
          url.fragment.emplace();
          state = State::Fragment;
        } else if (base->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.set_scheme(base->scheme());
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.copy_authority(*base);
          url.path = base->path();
          if (auto q = base->query()) url.query = std::string(*q);
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != END) {
            url.query.reset();
            url.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.copy_authority(*base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining(p).starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          std::string& first = password_token_seen ? url.password : url.username;
          if (at_sign_seen) first += "%40";
          at_sign_seen = true;
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(ch),
                           EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == END || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail(ParseError::MissingHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == '@' || d == '/' || d == '?' || d == '#' || d == '\\') break;
            ++end;
          }
          buffer.append(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)));
          p = end - 1;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(ParseError::MissingHost);
          auto host = detail::parse_host(buffer, !url.special());
          if (!host) return fail(host.error());
          url.has_host = true;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == END || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return fail(ParseError::MissingHost);
          auto host = detail::parse_host(buffer, !url.special());
          if (!host) return fail(host.error());
          url.has_host = true;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          // Take the run of bytes that no branch above looks at in one go.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == ':' || d == '/' || d == '?' || d == '#' || d == '\\' || d == '[' || d == ']') break;
            ++end;
          }
          buffer.append(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)));
          p = end - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          port_digits = true;
          port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
          if (port_value > 65535) return fail(ParseError::InvalidPort);
        } else if (c == END || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (port_digits) {
            const auto port = static_cast<std::uint16_t>(port_value);
            if (default_port(url.scheme) != port) url.port = port;
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(ParseError::InvalidPort);
        }
        break;

      case State::File:
        url.set_scheme("file");
        url.has_host = true;
        url.host = {};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme() == "file") {
          url.copy_authority(*base);
          url.path = base->path();
          if (auto q = base->query()) url.query = std::string(*q);
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != END) {
            url.query.reset();
            if (!starts_with_drive_letter(in.substr(static_cast<std::size_t>(p)))) {
              url.shorten_path();
            } else {
              url.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            url.copy_authority(*base);
            const std::string_view rest = p < n ? in.substr(static_cast<std::size_t>(p)) : std::string_view{};
            const std::string_view first = first_segment(base->path());
            if (!starts_with_drive_letter(rest) && is_normalized_drive_letter(first)) {
              url.path += '/';
              url.path += first;
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            // The drive letter becomes the first path segment: the path state goes on with buffer.
            state = State::Path;
          } else if (buffer.empty()) {
            url.has_host = true;
            url.host = {};
            state = State::PathStart;
          } else {
            auto host = detail::parse_host(buffer, !url.special());
            if (!host) return fail(host.error());
            if (host->text == "localhost") host->text.clear(), host->kind = HostKind::Empty;
            url.has_host = true;
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != END) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == END || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special() && c == '\\');
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer) && !slash) {
            url.path += '/';
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer)) buffer[1] = ':';
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
          // Then the run of bytes that stay as they are and end nothing.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const auto d = static_cast<unsigned char>(in[static_cast<std::size_t>(end)]);
            if (d == '/' || d == '\\' || d == '?' || d == '#' || detail::in_encode_set(d, EncodeSet::Path))
              break;
            ++end;
          }
          buffer.append(in.substr(static_cast<std::size_t>(p + 1), static_cast<std::size_t>(end - p - 1)));
          p = end - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          const std::string_view rest = remaining(p);
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url.path += "%20";
          } else {
            url.path += ' ';
          }
        } else if (c != END) {
          append_encoded(url.path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != END) {
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != END) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (p >= n) break;
  }
  return url;
}

}  // namespace

// Lays a record out as the serialisation and the offsets of its components.
class UrlBuilder {
 public:
  static Url build(const Record& r) {
    Url url;
    std::string& h = url.href_;
    h.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.text.size() + r.path.size() +
              (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 16);
    h += r.scheme;
    url.scheme_end_ = h.size();
    h += ':';
    if (r.has_host) h += "//";
    url.username_begin_ = h.size();
    h += r.username;
    url.username_end_ = h.size();
    if (!r.password.empty()) h += ':';
    url.password_begin_ = h.size();
    h += r.password;
    url.password_end_ = h.size();
    if (!r.username.empty() || !r.password.empty()) h += '@';
    url.host_begin_ = h.size();
    h += r.host.text;
    url.host_end_ = h.size();
    if (r.port) {
      h += ':';
      h += std::to_string(*r.port);
    }
    // Without a host, a path starting with an empty segment would read back as an authority.
    if (!r.has_host && !r.opaque_path && r.path.starts_with("//")) h += "/.";
    url.path_begin_ = h.size();
    h += r.path;
    url.path_end_ = h.size();
    if (r.query) {
      h += '?';
      url.query_begin_ = h.size();
      h += *r.query;
    }
    if (r.fragment) {
      h += '#';
      url.fragment_begin_ = h.size();
      h += *r.fragment;
    }
    url.port_ = r.port;
    url.host_kind_ = r.has_host ? r.host.kind : HostKind::Empty;
    url.has_host_ = r.has_host;
    url.opaque_path_ = r.opaque_path;
    url.special_ = r.special();
    return url;
  }
};

base::Expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  auto record = run(input, base);
  if (!record) return base::Unexpected(record.error());
  return UrlBuilder::build(*record);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme());
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == NONE) return std::nullopt;
  const std::size_t end = fragment_begin_ == NONE ? href_.size() : fragment_begin_ - 1;
  return slice(query_begin_, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == NONE) return std::nullopt;
  return slice(fragment_begin_, href_.size());
}

base::Expected<Url, ParseError> Url::with_scheme(std::string_view new_scheme) const {
  if (new_scheme.empty() || !is_ascii_alpha(new_scheme[0]))
    return base::Unexpected(ParseError::InvalidScheme);
  std::string lower;
  lower.reserve(new_scheme.size());
  for (char c : new_scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return base::Unexpected(ParseError::InvalidScheme);
    }
    lower += to_lower(c);
  }
  const bool special = is_special_scheme(lower);
  if (special != special_) return base::Unexpected(ParseError::InvalidScheme);
  if (lower == "file" && (!username().empty() || !password().empty() || port_)) {
    return base::Unexpected(ParseError::InvalidScheme);
  }
  if (scheme_end_ == 4 && scheme() == "file" && host().empty() && lower != "file") {
    return base::Unexpected(ParseError::InvalidScheme);
  }
  // Everything after the scheme reads the same under any scheme of the same kind, so parsing the
  // new text gives the record with the scheme replaced and a now-default port dropped.
  std::string text = lower;
  text += std::string_view(href_).substr(scheme_end_);
  return parse(text);
}

}  // namespace platform::url
