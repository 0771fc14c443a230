#include "platform/url/url.hpp"
#include "platform/url/origin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace url_test {

using namespace platform::url;

std::string href_or_failure(std::string_view input, const Url* base = nullptr) {
  auto url = Url::parse(input, base);
  return url ? std::string(url->href()) : std::string("<failure>");
}

Url must_parse(std::string_view input) {
  auto url = Url::parse(input);
  EXPECT_TRUE(url.has_value()) << input;
  return url ? *url : *Url::parse("invalid:");
}

constexpr const char* FAILS = "<failure>";

struct HrefCase {
  const char* input;
  const char* href;  // FAILS when the input must not parse
};

void expect_hrefs(const std::initializer_list<HrefCase>& cases, const Url* base = nullptr) {
  for (const HrefCase& c : cases) {
    EXPECT_EQ(href_or_failure(c.input, base), c.href) << "input: " << c.input;
    // Whatever parses reads back as itself.
    if (auto url = Url::parse(c.input, base)) {
      EXPECT_EQ(href_or_failure(url->href()), url->href()) << "input: " << c.input;
    }
  }
}

TEST(Url, StripsOuterControlsAndSpacesAndInnerTabsAndNewlines) {
  expect_hrefs({
      {" \t\x01 http://EXAMPLE.com/a\tb\nc\r \x1f", "http://example.com/abc"},
      {"ht\ntp://a/", "http://a/"},
      {"http://a/ b ", "http://a/%20b"},
      {"\x7f"
       "http://a/",
       FAILS},  // DEL is not stripped
  });
}

TEST(Url, LowerCasesSchemeAndDomainButNotOpaqueHosts) {
  expect_hrefs({
      {"HTTP://EXAMPLE.COM/PATH", "http://example.com/PATH"},
      {"FOO://Host/P", "foo://Host/P"},
      {"Sc+1.-x:y", "sc+1.-x:y"},
      {"1http://a/", FAILS},
  });
}

TEST(Url, BackslashesAreSlashesOnlyInSpecialUrls) {
  expect_hrefs({
      {"http:\\\\a\\b\\c", "http://a/b/c"},
      {"http:/\\/a/", "http://a/"},
      {"http:a/b", "http://a/b"},
      {"foo:/a\\b", "foo:/a\\b"},
      {"foo://a\\b/", FAILS},  // a forbidden code point in an opaque host
  });
}

TEST(Url, DropsTheDefaultPortAndRejectsPortsOutOfRange) {
  expect_hrefs({
      {"http://a:80/", "http://a/"},
      {"http://a:0080/", "http://a/"},
      {"https://a:443", "https://a/"},
      {"ws://a:80/ws", "ws://a/ws"},
      {"wss://a:443/ws", "wss://a/ws"},
      {"ftp://a:21/", "ftp://a/"},
      {"http://a:443/", "http://a:443/"},
      {"foo://a:80/", "foo://a:80/"},
      {"http://a:/", "http://a/"},
      {"http://a:0/", "http://a:0/"},
      {"http://a:65535/", "http://a:65535/"},
      {"http://a:65536/", FAILS},
      {"http://a:99999999999999999999999/", FAILS},
      {"http://a:8x/", FAILS},
      {"http://a:-1/", FAILS},
      {"http://a: 1/", FAILS},
  });
  const Url plain = must_parse("http://a/");
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.port_or_default(), 80);
  const Url explicit_default = must_parse("https://a:443/");
  EXPECT_EQ(explicit_default.port(), std::nullopt);
  EXPECT_EQ(explicit_default.port_or_default(), 443);
  EXPECT_EQ(must_parse("wss://a:8443/").port(), 8443);
  EXPECT_EQ(must_parse("foo://a/").port_or_default(), std::nullopt);
  EXPECT_EQ(must_parse("file:///x").port_or_default(), std::nullopt);
}

TEST(Url, ReadsEveryIpv4Form) {
  expect_hrefs({
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0X7F.0.0.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://0xffffffff/", "http://255.255.255.255/"},
      {"http://1.256/", "http://1.0.1.0/"},
      {"http://1.2.65535/", "http://1.2.255.255/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://%31%32%37.1/", "http://127.0.0.1/"},
      {"http://4294967296/", FAILS},
      {"http://1.2.65536/", FAILS},
      {"http://256.0.0.1/", FAILS},
      {"http://1.2.3.256/", FAILS},
      {"http://1.2.3.4.5/", FAILS},
      {"http://1..2/", FAILS},
      {"http://08/", FAILS},
      {"http://1.2.3.09/", FAILS},
      {"http://0x1g/", "http://0x1g/"},  // not a number, so a domain
      {"http://a.1/", FAILS},            // ends in a number, yet no address
      {"http://1.2.x/", "http://1.2.x/"},
      {"http://99999999999999999999999/", FAILS},
      {"foo://1.2.3.4.5/", "foo://1.2.3.4.5/"},
      {"foo://127.1/", "foo://127.1/"},
  });
  const Url url = must_parse("ws://127.1/ws");
  EXPECT_EQ(url.host(), "127.0.0.1");
  EXPECT_EQ(url.host_kind(), HostKind::Ipv4);
}

TEST(Url, WritesIpv6InShortestForm) {
  expect_hrefs({
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},     // first of two equal runs
      {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},  // one zero is not compressed
      {"http://[0:1:2:3:4:5:6:7]/", "http://[0:1:2:3:4:5:6:7]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      {"http://[0001:0002::]/", "http://[1:2::]/"},
      {"http://[::]/", "http://[::]/"},
      {"http://[1::]:8080/", "http://[1::]:8080/"},
      {"http://[::1.2.3.4]/", "http://[::102:304]/"},
      {"foo://[::1]/", "foo://[::1]/"},
      {"http://[1:2:3:4:5:6:7:8:9]/", FAILS},
      {"http://[1:2:3:4:5:6:7]/", FAILS},
      {"http://[::1::2]/", FAILS},
      {"http://[:1]/", FAILS},
      {"http://[1::2:]/", FAILS},
      {"http://[12345::]/", FAILS},
      {"http://[g::]/", FAILS},
      {"http://[]/", FAILS},
      {"http://[::1/", FAILS},
      {"http://[::1]x/", FAILS},
      {"http://[::1.2.3]/", FAILS},
      {"http://[::1.2.3.04]/", FAILS},
      {"http://[::256.0.0.1]/", FAILS},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", FAILS},
      {"http://[::1.2.3.4.5]/", FAILS},
  });
  const Url url = must_parse("ws://[::1]:9000/ws");
  EXPECT_EQ(url.host(), "[::1]");
  EXPECT_EQ(url.host_kind(), HostKind::Ipv6);
  EXPECT_EQ(url.port(), 9000);
}

TEST(Url, MapsInternationalDomainsToAscii) {
  expect_hrefs({
      {"http://BÜCHER.de/", "http://xn--bcher-kva.de/"},
      {"http://XN--BCHER-KVA.de/", "http://xn--bcher-kva.de/"},
      {"http://b%C3%BCcher.de/", "http://xn--bcher-kva.de/"},
      {"http://a\xEF\xBC\x8E"
       "b\xE3\x80\x82"
       "c/",
       "http://a.b.c/"},  // full-width and ideographic dots
      {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "http://127.0.0.1/"},  // full-width digits
      {"http://ex\xC2\xAD"
       "ample.com/",
       "http://example.com/"},                 // soft hyphen vanishes
      {"http://-a-.com/", "http://-a-.com/"},  // hyphens are not checked
      {"http://ab--c.com/", "http://ab--c.com/"},
      {"http://a..b./", "http://a..b./"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://a\xE2\x80\x8D"
       "b/",
       FAILS},  // a joiner out of context
      {"http://\xEF\xBF\xBD/", FAILS},
      {"http://xn--a-ecp.b\xC3\xBC/", FAILS},  // beside non-ASCII text, an "xn--" label is checked
      {"http://%FF/", FAILS},
      {"http://\xD7\x90.com/", "http://xn--4db.com/"},
      {"http://a\xD7\x90/", FAILS},    // left-to-right and right-to-left in one label
      {"http://1a.\xD7\x90/", FAILS},  // with right-to-left text anywhere, every label obeys the bidi rule
      {"http://1a.xn--4db.\xC3\xBC/", FAILS},
      {"http://1a.b/", "http://1a.b/"},
  });
}

// A domain of ASCII text alone is only lower-cased, whatever its "xn--" labels hold; the other host
// checks still apply to it.
TEST(Url, AsciiDomainsAreOnlyLowerCased) {
  expect_hrefs({
      {"http://a.b.c.XN--pokxncvks", "http://a.b.c.xn--pokxncvks/"},
      {"https://xn--/", "https://xn--/"},
      {"file://xn--/p", "file://xn--/p"},
      {"http://Ex-AMPLE.CoM/", "http://ex-ample.com/"},
      {"http://xn--a-ecp.ru/", "http://xn--a-ecp.ru/"},  // not the ASCII form of anything valid
      {"http://1a.xn--4db/", "http://1a.xn--4db/"},      // no bidi rule for labels left encoded
      {"http://%58N--ab/", "http://xn--ab/"},           // ASCII once percent-decoded
      {"http://xn--.1/", FAILS},                        // ends in a number, and is no IPv4 address
      {"http://xn--a%25/", FAILS},                      // forbidden code points
      {"http://xn--a b/", FAILS},
      {"http://B\xC3\x9C" "cher.XN--P/", FAILS},          // with non-ASCII text, ICU checks every label
      {"http://B\xC3\x9C" "cher.Example/", "http://xn--bcher-kva.example/"},
  });
}

// Long domains are mapped in runs of labels; the result must be that of mapping the whole.
TEST(Url, MapsLongDomainsLikeShortOnes) {
  std::string wide = "http://";
  std::string expected = "http://";
  for (int i = 0; i < 400; ++i) {
    wide +=
        "B\xC3\x9C"
        "cher.";
    expected += "xn--bcher-kva.";
  }
  expect_hrefs({{(wide + "de/").c_str(), (expected + "de/").c_str()}});

  const std::string label(must_parse("http://b\xC3\xBC/").host());
  std::string filler;
  std::string filler_ascii;
  for (int i = 0; i < 1000; ++i) {
    filler += "b\xC3\xBC.";
    filler_ascii += label + ".";
  }
  expect_hrefs({
      {("http://1a." + filler + "\xD7\x90/").c_str(), FAILS},
      {("http://1a." + filler + "xn--4db/").c_str(), FAILS},
      {("http://\xD7\x90." + filler + "1a/").c_str(), FAILS},
      {("http://1a." + filler + "c/").c_str(), ("http://1a." + filler_ascii + "c/").c_str()},
      {("http://\xD7\x90." + filler + "c/").c_str(), ("http://xn--4db." + filler_ascii + "c/").c_str()},
  });
}

TEST(Url, RejectsForbiddenHostCodePoints) {
  expect_hrefs({
      {"http://a b/", FAILS},
      {"http://a<b/", FAILS},
      {"http://a^b/", FAILS},
      {"http://a|b/", FAILS},
      {"http://a%25b/", FAILS},
      {"http://a%00b/", FAILS},
      {"http://a%20b/", FAILS},
      {"http://a%2Fb/", FAILS},
      {"http://a\x7f"
       "b/",
       FAILS},
      {"http://%zz/", FAILS},
      {"foo://a b/", FAILS},
      {"foo://a<b/", FAILS},
      {"foo://a%b/", "foo://a%b/"},
      {"foo://a\x7f"
       "b/",
       "foo://a%7Fb/"},
      {"foo://\xC3\xBC/", "foo://%C3%BC/"},
  });
}

TEST(Url, PercentEncodesEachComponentWithItsOwnSet) {
  expect_hrefs({
      {"http://a/\xC3\xA4 b\"<>`{}^|%41", "http://a/%C3%A4%20b%22%3C%3E%60%7B%7D%5E|%41"},
      {"http://a/?a b\"<>'`{}", "http://a/?a%20b%22%3C%3E%27`{}"},
      {"foo://a/?'", "foo://a/?'"},
      {"http://a/#a b\"<>`#{}", "http://a/#a%20b%22%3C%3E%60#{}"},
      {"http://u s:p;w@h/", "http://u%20s:p%3Bw@h/"},
      {"http://\xC3\xA4:[]@h/", "http://%C3%A4:%5B%5D@h/"},
  });
}

TEST(Url, ResolvesDotSegments) {
  expect_hrefs({
      {"http://a/b/./c/../d", "http://a/b/d"},
      {"http://a/b/%2e/c/%2E%2e/d", "http://a/b/d"},
      {"http://a/b/.%2E/c", "http://a/c"},
      {"http://a/b/%2e./c", "http://a/c"},
      {"http://a/b/..", "http://a/"},
      {"http://a/b/.", "http://a/b/"},
      {"http://a/..", "http://a/"},
      {"http://a/../../x", "http://a/x"},
      {"http://a/b/..%2f", "http://a/b/..%2f"},
      {"http://a/.../", "http://a/.../"},
      {"http://a/b/..?q", "http://a/?q"},
      {"foo:/a/../../b", "foo:/b"},
      {"web+x:/..//p", "web+x:/.//p"},  // an empty first segment without a host
  });
  const Url url = must_parse("web+x:/..//p");
  EXPECT_FALSE(url.has_host());
  EXPECT_EQ(url.path(), "//p");
}

TEST(Url, KeepsEmptyQueryAndFragmentApartFromNone) {
  const Url none = must_parse("http://a/");
  EXPECT_EQ(none.query(), std::nullopt);
  EXPECT_EQ(none.fragment(), std::nullopt);
  const Url empty = must_parse("http://a/?#");
  EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.href(), "http://a/?#");
  const Url query_only = must_parse("http://a/ws?");
  EXPECT_EQ(query_only.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(query_only.fragment(), std::nullopt);
  EXPECT_EQ(query_only.path(), "/ws");
  const Url both = must_parse("http://a/p?x=1#frag?#");
  EXPECT_EQ(both.query(), std::optional<std::string_view>("x=1"));
  EXPECT_EQ(both.fragment(), std::optional<std::string_view>("frag?#"));
}

TEST(Url, SplitsUserInfoAtTheFirstColonAndTheLastAtSign) {
  struct Case {
    const char* input;
    const char* username;
    const char* password;
    const char* host;
    const char* href;
  };
  const Case cases[] = {
      {"http://user:pa:ss@host/", "user", "pa%3Ass", "host", "http://user:pa%3Ass@host/"},
      {"http://a@b@c/", "a%40b", "", "c", "http://a%40b@c/"},
      {"http://a:b@c:d@e/", "a", "b%40c%3Ad", "e", "http://a:b%40c%3Ad@e/"},
      {"http://:pass@h/", "", "pass", "h", "http://:pass@h/"},
      {"http://user:@h/", "user", "", "h", "http://user@h/"},
      {"http://@h/", "", "", "h", "http://h/"},
      {"foo://u:p@h:1/", "u", "p", "h", "foo://u:p@h:1/"},
  };
  for (const Case& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->username(), c.username) << c.input;
    EXPECT_EQ(url->password(), c.password) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  expect_hrefs({
      {"http://user@/", FAILS},
      {"http://user:pass@:80/", FAILS},
      {"http://:@/", FAILS},
  });
}

TEST(Url, KeepsOpaquePathsAsWritten) {
  expect_hrefs({
      {"mailto:x", "mailto:x"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"sc:a b ?q", "sc:a b%20?q"},  // a space before the query stays visible
      {"sc:a #f", "sc:a%20#f"},
      {"sc:\x01\xC3\xA4\"<", "sc:%01%C3%A4\"<"},
      {"javascript:alert(1)", "javascript:alert(1)"},
  });
  const Url url = must_parse("mailto:x");
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), "x");
  EXPECT_TRUE(url.has_opaque_path());
  EXPECT_FALSE(url.has_host());
  EXPECT_FALSE(url.is_special());
  EXPECT_EQ(href_or_failure("#f", &url), "mailto:x#f");
  EXPECT_EQ(href_or_failure("y", &url), FAILS);
  EXPECT_EQ(href_or_failure("?q", &url), FAILS);
}

TEST(Url, HostsOfNonSpecialUrls) {
  const Url opaque = must_parse("foo://host/p");
  EXPECT_EQ(opaque.host_kind(), HostKind::Opaque);
  const Url empty = must_parse("foo://");
  EXPECT_TRUE(empty.has_host());
  EXPECT_EQ(empty.host_kind(), HostKind::Empty);
  EXPECT_EQ(empty.path(), "");
  EXPECT_EQ(empty.href(), "foo://");
  const Url none = must_parse("foo:/p");
  EXPECT_FALSE(none.has_host());
  expect_hrefs({{"foo://:1/", FAILS}});
}

TEST(Url, FileUrls) {
  expect_hrefs({
      {"file:///C:/a", "file:///C:/a"},
      {"file:///C|/a", "file:///C:/a"},
      {"file://C:/a", "file:///C:/a"},
      {"file:c:\\a\\b", "file:///c:/a/b"},
      {"file:///C:/../..", "file:///C:/"},
      {"file://localhost/a", "file:///a"},
      {"file://LOCALHOST/a", "file:///a"},
      {"file://host/a", "file://host/a"},
      {"file://127.1/a", "file://127.0.0.1/a"},
      {"file:", "file:///"},
      {"file:/a/b", "file:///a/b"},
      {"FILE:////a", "file:////a"},
      {"file://a b/", FAILS},
  });
  const Url url = must_parse("file://localhost/a");
  EXPECT_TRUE(url.has_host());
  EXPECT_EQ(url.host(), "");
  EXPECT_EQ(url.host_kind(), HostKind::Empty);

  const Url base = must_parse("file:///C:/a/b");
  expect_hrefs(
      {
          {"/x", "file:///C:/x"},
          {"..", "file:///C:/"},
          {"../../..", "file:///C:/"},
          {"/D:/y", "file:///D:/y"},
          {"D:/y", "d:/y"},  // a scheme of its own
          {"//h/z", "file://h/z"},
          {"?q", "file:///C:/a/b?q"},
          {"c", "file:///C:/a/c"},
      },
      &base);
}

TEST(Url, JoinsRelativeReferencesOntoABase) {
  const Url base = must_parse("http://u:p@a.com:8080/b/c/d;p?q#f");
  expect_hrefs(
      {
          {"../x", "http://u:p@a.com:8080/b/x"},
          {"../../../../x", "http://u:p@a.com:8080/x"},
          {"g", "http://u:p@a.com:8080/b/c/g"},
          {"./g/", "http://u:p@a.com:8080/b/c/g/"},
          {"//host/p", "http://host/p"},
          {"\\\\host\\p", "http://host/p"},
          {"?y", "http://u:p@a.com:8080/b/c/d;p?y"},
          {"#g", "http://u:p@a.com:8080/b/c/d;p?q#g"},
          {"", "http://u:p@a.com:8080/b/c/d;p?q"},
          {"/abs", "http://u:p@a.com:8080/abs"},
          {"http:g", "http://u:p@a.com:8080/b/c/g"},
          {"https://other/x", "https://other/x"},
          {"ws:x", "ws://x/"},
          {"foo:bar", "foo:bar"},
          {"//", FAILS},
      },
      &base);

  const Url origin = must_parse("https://play.example.net:8443");
  EXPECT_EQ(href_or_failure("version", &origin), "https://play.example.net:8443/version");
  auto ws = origin.join("ws");
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->href(), "https://play.example.net:8443/ws");

  const Url hostless = must_parse("foo:/a/b");
  EXPECT_EQ(href_or_failure("c", &hostless), "foo:/a/c");
  EXPECT_EQ(href_or_failure("//h", &hostless), "foo://h");
  EXPECT_EQ(href_or_failure("x", nullptr), FAILS);
}

TEST(Url, ServerAddressComponents) {
  const Url upper = must_parse("WS://LOCALHOST/ws");
  EXPECT_EQ(upper.scheme(), "ws");
  EXPECT_EQ(upper.host(), "localhost");
  EXPECT_EQ(upper.host_kind(), HostKind::Domain);
  EXPECT_EQ(upper.path(), "/ws");
  EXPECT_TRUE(upper.is_special());

  const Url loopback = must_parse("ws://127.0.0.1:8787/ws");
  EXPECT_EQ(loopback.port(), 8787);
  EXPECT_EQ(loopback.username(), "");
  EXPECT_EQ(loopback.password(), "");

  EXPECT_EQ(must_parse("https://h").path(), "/");
  EXPECT_EQ(must_parse("https://h/WS").path(), "/WS");
  EXPECT_EQ(must_parse("https://h/ws/").path(), "/ws/");

  for (const char* text : {"", "   ", "ws", "//h/ws", "http://", "http:///", "ws:", "wss://user@/ws"}) {
    EXPECT_FALSE(Url::parse(text).has_value()) << text;
  }
}

TEST(Url, ChangesSchemeWithinItsKind) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* href;
  };
  const Case cases[] = {
      {"https://h:8443/ws", "wss", "wss://h:8443/ws"},
      {"http://h:443/", "HTTPS", "https://h/"},
      {"foo://h/p", "bar", "bar://h/p"},
      {"http://h/", "foo", FAILS},
      {"foo://h/", "http", FAILS},
      {"http://u@h/", "file", FAILS},
      {"http://h:81/", "file", FAILS},
      {"file:///x", "http", FAILS},
      {"http://h/", "", FAILS},
      {"http://h/", "1x", FAILS},
      {"http://h/", "ht:tp", FAILS},
  };
  for (const Case& c : cases) {
    auto changed = must_parse(c.input).with_scheme(c.scheme);
    EXPECT_EQ(changed ? std::string(changed->href()) : std::string(FAILS), c.href)
        << c.input << " " << c.scheme;
  }
}

TEST(Url, OriginsCompareSchemeHostAndPort) {
  EXPECT_TRUE(same_origin(must_parse("http://a/"), must_parse("http://a:80/x?y#z")));
  EXPECT_TRUE(same_origin(must_parse("https://A.com/"), must_parse("https://a.com:443/")));
  EXPECT_TRUE(same_origin(must_parse("https://u:p@a.com/"), must_parse("https://a.com/")));
  EXPECT_FALSE(same_origin(must_parse("http://a/"), must_parse("https://a/")));
  EXPECT_FALSE(same_origin(must_parse("http://a/"), must_parse("http://b/")));
  EXPECT_FALSE(same_origin(must_parse("http://a:81/"), must_parse("http://a/")));
  EXPECT_FALSE(same_origin(must_parse("http://a:443/"), must_parse("https://a/")));
  EXPECT_FALSE(same_origin(must_parse("ws://a/"), must_parse("http://a/")));

  EXPECT_EQ(origin(must_parse("https://h:8443/x")).serialise(), "https://h:8443");
  EXPECT_EQ(origin(must_parse("http://[::1]:80/")).serialise(), "http://[::1]");
  const Origin tuple = origin(must_parse("wss://h:9/ws"));
  EXPECT_FALSE(tuple.is_opaque());
  EXPECT_EQ(tuple.scheme(), "wss");
  EXPECT_EQ(tuple.host(), "h");
  EXPECT_EQ(tuple.port(), 9);
}

TEST(Url, OpaqueOriginsNeverEqualAnotherOrigin) {
  for (const char* text :
       {"file:///x", "data:text/plain,a", "foo://h/", "mailto:x", "blob:foo:bar", "blob:file:///x"}) {
    const Url url = must_parse(text);
    const Origin o = origin(url);
    EXPECT_TRUE(o.is_opaque()) << text;
    EXPECT_EQ(o.serialise(), "null") << text;
    EXPECT_NE(o, origin(url)) << text;
    EXPECT_FALSE(same_origin(url, url)) << text;
    const Origin copy = o;
    EXPECT_EQ(copy, o) << text;
  }
  EXPECT_NE(Origin::opaque(), Origin::opaque());
}

TEST(Url, BlobUrlsTakeTheOriginOfTheirInnerUrl) {
  const Origin blob = origin(must_parse("blob:https://a.com:8443/uuid"));
  EXPECT_EQ(blob, origin(must_parse("https://a.com:8443/")));
  EXPECT_EQ(blob.serialise(), "https://a.com:8443");
  EXPECT_TRUE(same_origin(must_parse("blob:http://a/x"), must_parse("http://a/")));
}

// ---- hostile input ----

TEST(Url, ReplacesIllFormedUtf8WhenEncoding) {
  expect_hrefs({
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD"},  // one replacement for a cut sequence
      {"http://h/?\xED\xA0\x80", "http://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate
      {"http://h/#\xC0\xAF", "http://h/#%EF%BF%BD%EF%BF%BD"},               // an overlong form
      {"http://h/\xF4\x90\x80\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xE2\x82\xAC", "http://h/%E2%82%AC"},
      {"sc:\x80", "sc:%EF%BF%BD"},
      {"http://\xFF/", FAILS},
      {"http://h\xC3/", FAILS},
      {"\xFF:x", FAILS},
  });
}

// Inputs big enough that quadratic work or per-byte allocation would show as minutes, not
// milliseconds; each must come back as a value.
TEST(Url, LongInputsStayLinear) {
  const std::string long_path = "http://h/" + std::string(1 << 20, 'a');
  auto url = Url::parse(long_path);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path().size(), (1u << 20) + 1);

  std::string many_labels = "http://";
  for (int i = 0; i < 100000; ++i) many_labels += "a.";
  many_labels += "com/";
  auto labels = Url::parse(many_labels);
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->host().size(), 200003u);

  std::string many_wide_labels = "http://";
  for (int i = 0; i < 100000; ++i) many_wide_labels += "\xC3\xBC.";
  many_wide_labels += "com/";
  auto wide = Url::parse(many_wide_labels);
  if (wide) {
    EXPECT_EQ(wide->host().substr(0, 9), "xn--tda.x");
  }

  std::string dots = "http://h/";
  for (int i = 0; i < 10000; ++i) dots += "a/";
  for (int i = 0; i < 10000; ++i) dots += "../";
  for (int i = 0; i < 10000; ++i) dots += "%2e%2E/";
  dots += "x";
  EXPECT_EQ(href_or_failure(dots), "http://h/x");

  std::string at_signs = "http://";
  for (int i = 0; i < 100000; ++i) at_signs += "a@";
  at_signs += "h/";
  auto users = Url::parse(at_signs);
  ASSERT_TRUE(users);
  EXPECT_EQ(users->username().size(), 100000u + 3u * 99999u);

  EXPECT_FALSE(Url::parse("http://h:" + std::string(1 << 20, '9') + "/"));
  EXPECT_FALSE(Url::parse("http://[" + std::string(1 << 20, ':') + "]/"));
  EXPECT_FALSE(Url::parse("http://" + std::string(1 << 20, '1') + "/"));
  EXPECT_FALSE(Url::parse(std::string(1 << 20, ' ')));
  EXPECT_TRUE(Url::parse(std::string(1 << 20, 'a') + ":"));
  EXPECT_TRUE(Url::parse("http://h/?" + std::string(1 << 20, '\xFF')));
}

// Random text made mostly of the characters that steer the parser. Whatever parses must read back
// as itself and join and give an origin without fault.
TEST(Url, RandomInputParsesToAStableSerialisationOrFails) {
  static constexpr std::string_view ALPHABET = "aA0159xX:/\\?#@[].%2eEf|^ \t\x01\x7f\xC3\xA4\xFF-+;=~";
  static constexpr const char* PREFIXES[] = {"",       "http://", "file:",      "foo://",
                                             "ws://[", "sc:",     "http://a@b:"};
  std::mt19937 rng(20240611);
  const Url base = must_parse("http://user:pw@base.example:81/dir/file?q#f");
  const Url file_base = must_parse("file:///C:/dir/file");
  for (int i = 0; i < 20000; ++i) {
    std::string text = PREFIXES[rng() % std::size(PREFIXES)];
    const std::size_t length = rng() % 24;
    for (std::size_t k = 0; k < length; ++k) {
      text += rng() % 8 == 0 ? static_cast<char>(rng() % 256) : ALPHABET[rng() % ALPHABET.size()];
    }
    for (const Url* b : {static_cast<const Url*>(nullptr), &base, &file_base}) {
      auto url = Url::parse(text, b);
      if (!url) continue;
      auto again = Url::parse(url->href());
      ASSERT_TRUE(again) << "input: " << text << " href: " << url->href();
      ASSERT_EQ(again->href(), url->href()) << "input: " << text;
      EXPECT_EQ(again->username(), url->username());
      EXPECT_EQ(again->host(), url->host());
      EXPECT_EQ(again->path(), url->path());
      EXPECT_EQ(again->query(), url->query());
      EXPECT_EQ(again->fragment(), url->fragment());
      (void)url->join("../x?y#z");
      (void)origin(*url).serialise();
    }
  }
}

}  // namespace url_test
