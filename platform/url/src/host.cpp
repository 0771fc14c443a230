#include "host.hpp"

#include "encoding.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <array>
#include <climits>
#include <optional>
#include <vector>
#include <platform/base/never_destroyed.hpp>

namespace platform::url::detail {
namespace {

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// Values above this are all "too large" for every check, so parsing saturates here.
constexpr std::uint64_t SATURATED = std::uint64_t{1} << 33;

// One dotted part: decimal, octal with a leading 0, or hex with 0x. Empty optional when it is not
// a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : part) {
    unsigned digit = 0;
    if (radix == 16) {
      if (!is_ascii_hex(ch)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(ch));
    } else {
      if (!is_ascii_digit(ch)) return std::nullopt;
      digit = static_cast<unsigned>(ch - '0');
      if (digit >= radix) return std::nullopt;
    }
    value = value * radix + digit;
    if (value > SATURATED) value = SATURATED;
  }
  return value;
}

// Whether the last dotted part (ignoring one trailing dot) is a number, which makes the whole host
// an IPv4 address.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    if (host.size() == 1) return false;
    host.remove_suffix(1);
  }
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_ascii_digit(ch);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

base::Expected<Host, ParseError> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (count == 4) return base::Unexpected(ParseError::InvalidHost);
    const auto number = parse_ipv4_number(part);
    if (!number) return base::Unexpected(ParseError::InvalidHost);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return base::Unexpected(ParseError::InvalidHost);
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return base::Unexpected(ParseError::InvalidHost);
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

  Host host{HostKind::Ipv4, {}};
  for (int shift = 24; shift >= 0; shift -= 8) {
    host.text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) host.text += '.';
  }
  return host;
}

// ---- IPv6 ----

base::Expected<Host, ParseError> parse_ipv6(std::string_view input) {
  const auto fail = [] { return base::Unexpected(ParseError::InvalidHost); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  const auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(at(p))) return fail();
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }

  // Shortest form: the first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  Host host{HostKind::Ipv6, "["};
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      host.text += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        host.text += HEX[digit];
        started = true;
      }
    }
    if (i != 7) host.text += ':';
  }
  host.text += ']';
  return host;
}

// ---- domains ----

// The mapping object is immutable once opened and safe to share between threads.
class Idna {
 public:
  Idna() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Idna() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  Idna(const Idna&) = delete;
  Idna& operator=(const Idna&) = delete;

  // Maps a UTF-8 domain to its ASCII form; empty optional on any error that counts.
  std::optional<std::string> to_ascii(std::string_view domain) const {
    if (idna_ == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    if (domain.size() <= CHUNK) return map(domain, true);
    // The mapping costs time in proportion to the length times the number of labels, so long
    // domains go through in runs of whole labels. Labels map on their own except for one thing:
    // when any label holds right-to-left text, every label must pass the bidi rule. A run is made
    // to see that by leading it with a right-to-left label, whose mapping is then cut off.
    std::vector<std::string_view> runs;
    for (std::size_t start = 0;;) {
      const std::size_t dot =
          start + CHUNK < domain.size() ? domain.find('.', start + CHUNK) : std::string_view::npos;
      if (dot == std::string_view::npos) {
        runs.push_back(domain.substr(start));
        break;
      }
      runs.push_back(domain.substr(start, dot - start));
      start = dot + 1;
    }
    std::string out;
    bool right_to_left = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      auto ascii = map(runs[i], true);
      if (!ascii) return std::nullopt;
      right_to_left = right_to_left || has_right_to_left(*ascii);
      if (i != 0) out += '.';
      out += *ascii;
    }
    if (!right_to_left) return out;
    out.clear();
    std::string led;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      led.assign(RTL_LEAD);
      led += '.';
      led += runs[i];
      auto ascii = map(led, true);
      if (!ascii || !ascii->starts_with(RTL_LEAD_ASCII)) return std::nullopt;
      if (i != 0) out += '.';
      out.append(*ascii, RTL_LEAD_ASCII.size());
    }
    return out;
  }

 private:
  static constexpr std::size_t CHUNK = 1024;
  static constexpr std::string_view RTL_LEAD = "\xD7\x90";  // U+05D0, a label of its own
  static constexpr std::string_view RTL_LEAD_ASCII = "xn--4db.";

  // One call of the mapping, to ASCII or back to Unicode.
  std::optional<std::string> map(std::string_view text, bool to_ascii) const {
    // Hyphen placement and DNS length limits are not checked.
    constexpr std::uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const auto call = to_ascii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
      const int32_t length = call(idna_, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                  static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
        out.assign(static_cast<std::size_t>(length), '\0');
        continue;
      }
      if (U_FAILURE(status) || (to_ascii && (info.errors & ~IGNORED) != 0)) return std::nullopt;
      out.resize(static_cast<std::size_t>(length));
      return out;
    }
    return std::nullopt;
  }

  // Whether the Unicode form of an ASCII domain holds right-to-left letters or Arabic digits.
  bool has_right_to_left(std::string_view ascii) const {
    if (ascii.find("xn--") == std::string_view::npos && ascii.find("XN--") == std::string_view::npos)
      return false;
    const auto unicode = map(ascii, false);
    if (!unicode) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(unicode->data());
    const auto length = static_cast<int32_t>(unicode->size());
    for (int32_t i = 0; i < length;) {
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      const UCharDirection direction = u_charDirection(c < 0 ? 0xFFFD : c);
      if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
          direction == U_ARABIC_NUMBER) {
        return true;
      }
    }
    return false;
  }

  UIDNA* idna_ = nullptr;
};

// An all-ASCII domain maps to its lower-case form and cannot fail, "xn--" labels included (they are
// not decoded or checked); only a domain with non-ASCII text goes through ICU.
bool is_ascii_domain(std::string_view domain) {
  for (char ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii_domain(domain)) {
    std::string out(domain);
    for (char& c : out) c = to_lower(c);
    return out;
  }
  static const platform::base::NeverDestroyed<Idna> IDNA;
  return IDNA->to_ascii(domain);
}

}  // namespace

base::Expected<Host, ParseError> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return base::Unexpected(ParseError::InvalidHost);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    Host host{input.empty() ? HostKind::Empty : HostKind::Opaque, {}};
    host.text.reserve(input.size());
    for (char ch : input) {
      const auto c = static_cast<unsigned char>(ch);
      if (is_forbidden_host_byte(c)) return base::Unexpected(ParseError::InvalidHost);
      append_encoded(host.text, c, EncodeSet::C0Control);
    }
    return host;
  }
  // Percent-decoding can leave ill-formed UTF-8; it becomes U+FFFD, which IDNA refuses.
  std::string domain = percent_decode(input);
  std::string repaired;
  if (repair_utf8(domain, repaired)) domain = std::move(repaired);
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return base::Unexpected(ParseError::InvalidHost);
  for (char ch : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(ch)))
      return base::Unexpected(ParseError::InvalidHost);
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace platform::url::detail
