/*
 * Turns a stream of body bytes into a verified archive in a folder of its own. stage_body makes
 * the folder, receive writes and hashes the chunks as they come, and the file is then
 * synchronised, closed and renamed to its final name. A Staging object owns the folder and the
 * partial file meanwhile and removes both on every return before keep. Errors reach the caller as
 * a sentence, while the system's reason for a file failure is printed to standard error.
 */
#include "update_stage.hpp"

#include "update_messages.hpp"

#include "platform/fs/write_file.hpp"

#include <fmt/core.h>

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel_app::updater::internal {

namespace {

namespace fs = std::filesystem;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::size_t CHUNK_BYTES = 65536;
constexpr const char* PARTIAL_NAME = "download.partial";
constexpr const char* ARCHIVE_NAME = "Ostrel-Kestry.zip";

// Lets the unique_ptr in receive free the context on each of its many returns.
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A failure of the file named on standard error with its path and the system's reason; the window
// shows only the sentence.
void report(Message message, const platform::fs::FileError& error) {
  fmt::print(stderr, "{} {}\n", message, error.message());
}

platform::fs::FileError system_error(const fs::path& path, int code) {
  return platform::fs::FileError{platform::fs::FileErrorKind::System, path.string(),
                                 platform::fs::system_reason(code), code};
}

// A folder that could not be made: the sentence, with the folder and the reason on standard error.
Unexpected<Message> no_folder(const fs::path& folder, int code) {
  report(messages::NO_FOLDER, system_error(folder, code));
  return Unexpected(messages::NO_FOLDER);
}

// The partial file and its staging folder, removed again unless the download was kept.
class Staging {
 public:
  // partial_ is built from the member folder_, not from the parameter, which has been moved from
  // by then. folder_ must therefore stay declared before partial_.
  Staging(fs::path folder) : folder_(std::move(folder)), partial_(folder_ / PARTIAL_NAME) {}
  // With a copy, the first of the two to be destroyed would remove the download under the other.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (kept_) return;
    // The open file is let go before its name is removed. Failures are ignored, and rmdir removes
    // only an empty folder, so anything else found in it stays.
    file_ = platform::fs::OpenFile();
    ::unlink(partial_.c_str());
    ::rmdir(folder_.c_str());
  }

  // Created for writing only and only if nothing is there (bits 0666 before the mask), the checked
  // way: no open waits, and what is open is a regular file.
  platform::base::Expected<void, platform::fs::FileError> create() {
    auto file = platform::fs::create_file(partial_, platform::fs::CreateMode::Exclusive);
    if (!file) return Unexpected(std::move(file.error()));
    file_ = std::move(*file);
    return {};
  }
  [[nodiscard]] const platform::fs::OpenFile& file() const { return file_; }
  [[nodiscard]] const fs::path& folder() const { return folder_; }
  [[nodiscard]] const fs::path& partial() const { return partial_; }

  // Closes the file; the descriptor is gone whatever the result.
  platform::base::Expected<void, platform::fs::FileError> close() { return platform::fs::close_file(file_); }
  void keep() { kept_ = true; }

 private:
  fs::path folder_;
  fs::path partial_;
  platform::fs::OpenFile file_;
  bool kept_ = false;
};

// Counts, hashes and writes the body; the digest is checked against the release's once it ended.
Expected<void, Message> receive(const BodyRead& read, const Release& release,
                                const platform::fs::OpenFile& file) {
  const std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return Unexpected(messages::FAILED_VERIFICATION);
  }
  std::vector<std::uint8_t> buffer(CHUNK_BYTES);
  std::uint64_t count = 0;
  for (;;) {
    auto n = read(std::span(buffer));
    if (!n) return Unexpected(messages::INTERRUPTED);
    if (*n == 0) break;
    count += *n;
    // Tested before the chunk is hashed or written, so the file cannot outgrow the release: with
    // 100 bytes announced, chunks of 64 and 40 stop at a count of 104 with 64 bytes written.
    if (count > release.artifact.bytes) return Unexpected(messages::WRONG_SIZE);
    if (EVP_DigestUpdate(digest.get(), buffer.data(), *n) != 1)
      return Unexpected(messages::FAILED_VERIFICATION);
    if (auto written = platform::fs::write_all(file, std::span<const std::uint8_t>(buffer.data(), *n));
        !written) {
      report(messages::DISK_FULL, written.error());
      return Unexpected(messages::DISK_FULL);
    }
  }
  // A body that is too long has already returned above, so this catches one that ended early.
  if (count != release.artifact.bytes) return Unexpected(messages::FAILED_VERIFICATION);
  std::array<std::uint8_t, 32> received{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), received.data(), &length) != 1 || length != received.size()) {
    return Unexpected(messages::FAILED_VERIFICATION);
  }
  auto expected = hex<32>(release.artifact.sha256);
  if (!expected) return Unexpected(expected.error());
  if (*expected != received) return Unexpected(messages::FAILED_VERIFICATION);
  return {};
}

}  // namespace

Expected<fs::path, Message> stage_body(const BodyRead& read, const Release& release,
                                       const fs::path& updates_folder) {
  std::error_code code;
  fs::create_directories(updates_folder, code);
  if (code) return no_folder(updates_folder, code.value());
  // is_directory can answer no without setting an error, as for a plain file; ENOTDIR then serves
  // as the reason.
  if (!fs::is_directory(updates_folder, code)) return no_folder(updates_folder, code ? code.value() : ENOTDIR);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanos < 0) return Unexpected(messages::STAGE_CLOCK);
  // Build, process id and time keep attempts apart, for example build-7-4321-1700000000000000000.
  const fs::path folder = updates_folder / ("build-" + std::to_string(release.build) + "-" +
                                            std::to_string(::getpid()) + "-" + std::to_string(nanos));
  // mkdir fails when the name exists, so past this line the folder is this call's own. Staging is
  // made only afterwards, since its destructor would otherwise remove a folder that belongs to
  // someone else.
  if (::mkdir(folder.c_str(), 0777) != 0) return no_folder(folder, errno);

  Staging staging(folder);
  if (auto created = staging.create(); !created) {
    report(messages::NOT_SAVED, created.error());
    return Unexpected(messages::NOT_SAVED);
  }
  if (auto received = receive(read, release, staging.file()); !received) return Unexpected(received.error());
  auto finished = platform::fs::sync_file(staging.file());
  // The close runs even when the synchronisation failed, but its error counts only if there was
  // none before. Both come ahead of the rename because a delayed write error may show up only
  // here.
  if (auto closed = staging.close(); finished && !closed) finished = closed;
  if (!finished) {
    report(messages::NOT_FINISHED, finished.error());
    return Unexpected(messages::NOT_FINISHED);
  }
  const fs::path archive = folder / ARCHIVE_NAME;
  // Both names lie in the same folder, so no data is copied, and the archive name appears only
  // after size, digest, synchronisation and close have all succeeded.
  if (::rename(staging.partial().c_str(), archive.c_str()) != 0) {
    report(messages::NOT_FINISHED, system_error(archive, errno));
    return Unexpected(messages::NOT_FINISHED);
  }
  // Must stay behind the last step that can fail: a return before it deletes the download, and
  // after it the folder and archive are left to the caller.
  staging.keep();
  return archive;
}

}  // namespace ostrel_app::updater::internal
