#pragma once

#include "platform/base/expected.hpp"
#include "platform/log/level.hpp"
#include "platform/log/record.hpp"

#include <memory>
#include <string_view>

// The process-wide logger behind the facade (error, warn, info, debug, trace).
// It can be installed once; it then stays until the process ends.
//
// Until the log is set up (a logger installed whose max_level is not off)
// every record written is kept for it (CaptureLogs aside), up to 1000 records
// and 1 MiB of text, with the time and thread of its writing, and handed to it
// then, in the order written and through its own filter: a record written
// before the log, by another thread or by code that runs before the log is set
// up, is not lost. Past those bounds a record takes the place of the latest
// kept one of the most verbose level below its own, or is dropped; a level that
// lost a record keeps its first ones and takes no more. The log is then told
// how many records of each level were dropped (docs/log.md).
namespace platform::log {

class Logger {
 public:
  virtual ~Logger() = default;

  [[nodiscard]] virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(const Record& record) = 0;
  // The most verbose level this logger can enable; the facade turns more
  // verbose calls away without asking. Read again when the global subscriber is
  // installed, so a bridge may answer from it. It must not log. Default: trace.
  [[nodiscard]] virtual LevelFilter max_level() const;
};

enum class InstallError { AlreadyInstalled };

// Installs `logger` unless one is installed already (then `logger` is dropped
// and the earlier one stays).
platform::base::Expected<void, InstallError> install_logger(std::unique_ptr<Logger> logger);

// The installed logger, or null.
[[nodiscard]] Logger* installed_logger() noexcept;

}  // namespace platform::log
