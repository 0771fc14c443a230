#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

// Folders, files and trust settings that the launcher's tests set up and take down again.
namespace kestry_test {

// Sets (or, with nothing, removes) an environment variable while it lives, then puts back what was
// there. Only for tests that run no other threads reading the environment meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the content of a file, making it when missing.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A new empty folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / unique_name()) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  static std::string unique_name() {
    static int counter = 0;
    return "kestry-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  }
  std::filesystem::path path_;
};

// A package laid out as the launcher finds itself: "<root>/MacOS/ostrel-app" beside "<root>/Resources".
class Package {
 public:
  Package() {
    std::filesystem::create_directories(folder_.path() / "MacOS");
    std::filesystem::create_directories(folder_.path() / "Resources");
  }

  [[nodiscard]] std::filesystem::path executable() const { return folder_.path() / "MacOS" / "ostrel-app"; }
  [[nodiscard]] std::filesystem::path resource(const char* name) const {
    return folder_.path() / "Resources" / name;
  }

  void write(const char* name, const std::string& text) const { write_file(resource(name), text); }

 private:
  TempFolder folder_;
};

// Makes the TLS library trust a test authority, through SSL_CERT_FILE, while it lives.
class TrustedAuthority {
 public:
  explicit TrustedAuthority(const std::string& ca_pem) {
    std::ofstream(path()) << ca_pem;
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
    ::setenv("SSL_CERT_FILE", path().c_str(), 1);
  }
  ~TrustedAuthority() {
    if (old_) {
      ::setenv("SSL_CERT_FILE", old_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }
  TrustedAuthority(const TrustedAuthority&) = delete;
  TrustedAuthority& operator=(const TrustedAuthority&) = delete;

 private:
  [[nodiscard]] std::filesystem::path path() const { return folder_.path() / "ca.pem"; }
  TempFolder folder_;
  std::optional<std::string> old_;
};

}  // namespace kestry_test
