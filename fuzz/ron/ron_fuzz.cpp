// Reads arbitrary bytes as object-notation text, untyped and as a small
// record. Whatever reads must write out (pretty and compact) to text that
// reads again and writes out to the same text.
#include "platform/ron/reader.hpp"
#include "platform/ron/value.hpp"
#include "platform/ron/writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

namespace ron = platform::ron;
namespace serial = platform::serial;

// Covers numbers, a string, an optional, a list, a map and a tuple in one typed record, which
// round_trip reaches through Form<Sample>.
struct Sample {
  int count = 0;
  float scale = 0;
  std::string name{};
  std::optional<unsigned char> level{};
  std::vector<double> weights{};
  std::map<std::string, bool> flags{};
  std::tuple<char32_t, long long> pair{};
};

// Ties text names to members; a member added to Sample but not listed here would go untested.
constexpr auto SAMPLE_FORM =
    serial::record<Sample>("Sample", serial::field("count", &Sample::count),
                           serial::field("scale", &Sample::scale), serial::field("name", &Sample::name),
                           serial::field("level", &Sample::level), serial::field("weights", &Sample::weights),
                           serial::field("flags", &Sample::flags), serial::field("pair", &Sample::pair));

}  // namespace

// Stands outside the unnamed namespace, which does not enclose platform::serial, and ahead of the
// first use of round_trip<Sample>.
template <>
struct platform::serial::Form<Sample> {
  static Status write(const Sample& v, Writer& w) { return SAMPLE_FORM.write(v, w); }
  static Result<Sample> read(Reader& r) { return SAMPLE_FORM.read(r); }
};

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = ron::from_text<T>(text);
  if (!first) {
    // Refusing the input is a valid outcome, but only with both a message and a position.
    if (first.error().message().empty() || !first.error().position()) std::abort();
    return;
  }
  for (const ron::WriteOptions& options : {ron::WriteOptions{}, ron::WriteOptions{.pretty = false}}) {
    auto written = ron::to_text(*first, options);
    if (!written) std::abort();
    auto again = ron::from_text<T>(*written);
    // Unlike the first read, a refusal here is fatal, because the text is the writer's own.
    if (!again) std::abort();
    auto rewritten = ron::to_text(*again, options);
    // Compared with the first writing, not the input, whose spacing may differ.
    if (!rewritten || *rewritten != *written) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<ron::Value>(text);
  // Runs even when the untyped read refused the text, since that return leaves only round_trip.
  round_trip<Sample>(text);
  return 0;
}
