/*
 * Writes records as single text lines through an spdlog colour sink, without an spdlog logger.
 * Each record is turned into a log_msg and given straight to the sink, whose formatter lays out
 * UTC time, level, target and message. Whether to colour is the caller's choice, and ansi_for()
 * works out an answer for a given stream.
 */
#include "platform/log/text_layer.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace platform::log {
namespace {

// Indexed by the numeric value of Level, so the order here must follow that enum.
constexpr std::array<spdlog::level::level_enum, 5> SPDLOG_LEVELS = {
    spdlog::level::err, spdlog::level::warn, spdlog::level::info, spdlog::level::debug, spdlog::level::trace};

// The level in capitals, padded to five columns ("ERROR", " WARN").
class PaddedLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view text = "TRACE";
    switch (msg.level) {
      case spdlog::level::err:
      case spdlog::level::critical:
        text = "ERROR";
        break;
      case spdlog::level::warn:
        text = " WARN";
        break;
      case spdlog::level::info:
        text = " INFO";
        break;
      case spdlog::level::debug:
        text = "DEBUG";
        break;
      default:
        break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  // spdlog clones a pattern formatter together with its custom flags, so a flag has to be able to
  // copy itself.
  [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<PaddedLevelFlag>();
  }
};

using ColourSink = spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;

// console_mutex is one mutex for the whole process, so two of these layers cannot mix their lines.
class TextLayer final : public Layer {
 public:
  TextLayer(std::FILE* out, bool ansi)
      : sink_(std::make_unique<ColourSink>(out,
                                           ansi ? spdlog::color_mode::always : spdlog::color_mode::never)) {
    // UTC is needed because the pattern ends the time with a literal Z.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // %n is the record's target: every record is handed over as its own
    // message with the target in the logger-name slot.
    formatter->add_flag<PaddedLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    sink_->set_formatter(std::move(formatter));
    sink_->set_level(spdlog::level::trace);
  }

  void on_record(const Record& record) override {
    // A record kept from before the log was set up shows when it was written.
    const spdlog::details::log_msg msg(written_at(record), spdlog::source_loc{}, record.target,
                                       SPDLOG_LEVELS[static_cast<std::size_t>(record.level)], record.message);
    sink_->log(msg);
  }

 private:
  std::unique_ptr<ColourSink> sink_;
};

}  // namespace

LayerBox stderr_text_layer(bool ansi) { return text_layer(stderr, ansi); }

LayerBox text_layer(std::FILE* out, bool ansi) { return std::make_unique<TextLayer>(out, ansi); }

bool ansi_for(std::FILE* out) {
  const char* value = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty counts as unset.
  if (value != nullptr && *value != '\0') return false;
  // A null stream becomes -1 and so gets no colour, as does a stream without a descriptor.
  const int fd = out != nullptr ? ::fileno(out) : -1;
  return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace platform::log
