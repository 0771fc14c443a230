#include "update_stage.hpp"

#include "update_messages.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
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

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Writes all of `bytes`, resuming after partial writes and interruptions.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Data and metadata down to the storage device.
bool sync_fully(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The partial file and its staging folder, removed again unless the download was kept.
class Staging {
 public:
  Staging(fs::path folder) : folder_(std::move(folder)), partial_(folder_ / PARTIAL_NAME) {}
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (kept_) return;
    if (fd_ >= 0) ::close(fd_);
    ::unlink(partial_.c_str());
    ::rmdir(folder_.c_str());
  }

  bool create() {
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const fs::path& folder() const { return folder_; }
  [[nodiscard]] const fs::path& partial() const { return partial_; }

  // Closes the file; the descriptor is gone whatever the result.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  fs::path folder_;
  fs::path partial_;
  int fd_ = -1;
  bool kept_ = false;
};

// Counts, hashes and writes the body; the digest is checked against the release's once it ended.
Expected<void, Message> receive(const BodyRead& read, const Release& release, int fd) {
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
    if (count > release.artifact.bytes) return Unexpected(messages::WRONG_SIZE);
    if (EVP_DigestUpdate(digest.get(), buffer.data(), *n) != 1)
      return Unexpected(messages::FAILED_VERIFICATION);
    if (!write_all(fd, buffer.data(), *n)) return Unexpected(messages::DISK_FULL);
  }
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
  if (code || !fs::is_directory(updates_folder, code)) return Unexpected(messages::NO_FOLDER);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanos < 0) return Unexpected(messages::STAGE_CLOCK);
  const fs::path folder = updates_folder / ("build-" + std::to_string(release.build) + "-" +
                                            std::to_string(::getpid()) + "-" + std::to_string(nanos));
  if (::mkdir(folder.c_str(), 0777) != 0) return Unexpected(messages::NO_FOLDER);

  Staging staging(folder);
  if (!staging.create()) return Unexpected(messages::NOT_SAVED);
  if (auto received = receive(read, release, staging.fd()); !received) return Unexpected(received.error());
  if (!sync_fully(staging.fd())) return Unexpected(messages::NOT_FINISHED);
  if (!staging.close()) return Unexpected(messages::NOT_FINISHED);
  const fs::path archive = folder / ARCHIVE_NAME;
  if (::rename(staging.partial().c_str(), archive.c_str()) != 0) return Unexpected(messages::NOT_FINISHED);
  staging.keep();
  return archive;
}

}  // namespace ostrel_app::updater::internal
