#include "ostrel_app/preferences.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/fs/write_file.hpp"

#include "save_fault.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace ostrel_app::preferences {

namespace {

namespace fs = std::filesystem;
using ostrel_protocol::MachineSettings;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr const char* FILE_UNDER_FOLDER = "Quenlow/Ostrel Kestry/machines.json";

std::optional<internal::SaveFault> planted_fault;

// "<path>: <the system's reason>".
Unexpected<Error> system_error(const fs::path& path, int error) {
  const std::error_code code(error, std::generic_category());
  return Unexpected(Error{code, path.string() + ": " + code.message()});
}

Unexpected<Error> system_error(const fs::path& path, const std::error_code& code) {
  return Unexpected(Error{code, path.string() + ": " + code.message()});
}

// The planted error of `step`, or 0.
int fault_at(internal::SaveStep step) {
  return planted_fault && planted_fault->step == step ? planted_fault->error : 0;
}

// A failure of the file layer told in the launcher's terms: its code and "<path>: <reason>".
Unexpected<Error> file_error(const platform::fs::FileError& error, const fs::path& path) {
  if (error.code != 0) return system_error(path, error.code);
  return Unexpected(Error{std::make_error_code(std::errc::invalid_argument), error.message()});
}

}  // namespace

namespace internal {

void set_save_fault(std::optional<SaveFault> fault) { planted_fault = fault; }

}  // namespace internal

fs::path preferences_path() {
  if (const char* home = std::getenv("HOME")) {
    return fs::path(home) / "Library/Application Support" / FILE_UNDER_FOLDER;
  }
  std::error_code ignored;
  fs::path temporary = fs::temp_directory_path(ignored);
  if (temporary.empty()) temporary = "/tmp";
  return temporary / FILE_UNDER_FOLDER;
}

MachineSettings from_text(std::string_view text) {
  MachineSettings settings;
  if (auto read = ostrel_protocol::read_machine_settings(text)) settings = *read;
  settings = settings.validated();
  settings.printers_on = false;
  return settings;
}

Reading read(const fs::path& path) {
  const auto refused = [](std::string problem) { return Reading{from_text({}), std::move(problem)}; };
  // Opened the checked way: a FIFO, a device or a folder at the path is refused at once with its
  // kind, and the file is read whole only up to the largest accepted size.
  auto bytes = platform::fs::read_file(path, MAX_FILE_BYTES);
  if (!bytes) {
    const platform::fs::FileError& error = bytes.error();
    if (error.kind == platform::fs::FileErrorKind::NotFound && error.code == ENOENT)
      return Reading{from_text({}), std::nullopt};
    if (error.kind == platform::fs::FileErrorKind::TooLarge)
      return refused("the file is larger than " + std::to_string(MAX_FILE_BYTES) + " bytes");
    return refused(error.reason);
  }
  auto settings = ostrel_protocol::read_machine_settings(*bytes);
  if (!settings) return refused(std::move(settings.error().text));
  MachineSettings stored = settings->validated();
  stored.printers_on = false;
  return Reading{stored, std::nullopt};
}

MachineSettings load(const fs::path& path) { return read(path).settings; }

fs::path unreadable_path(const fs::path& path) {
  fs::path kept = path;
  kept += ".unreadable";
  return kept;
}

Expected<void, Error> keep_unreadable(const fs::path& path) {
  if (::rename(path.c_str(), unreadable_path(path).c_str()) != 0 && errno != ENOENT)
    return system_error(path, errno);
  return {};
}

Expected<void, Error> save(const fs::path& path, const MachineSettings& settings) {
  MachineSettings stored = settings.validated();
  stored.printers_on = false;
  const std::string text = ostrel_protocol::write_machine_settings(stored);

  const fs::path folder = path.parent_path();
  if (folder.empty()) {
    return Unexpected(
        Error{std::make_error_code(std::errc::no_such_file_or_directory), "Missing preferences directory"});
  }
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) return system_error(folder, code);
  // A FIFO, a socket, a device or a folder where the file belongs is refused before anything is
  // written: the rename would replace the first three, and cannot replace the last.
  if (auto target = platform::fs::check_write_target(path); !target) {
    const platform::fs::FileError& error = target.error();
    std::error_code ignored;
    const int errno_code = error.code != 0 ? error.code : fs::is_directory(path, ignored) ? EISDIR : EINVAL;
    return Unexpected(Error{std::error_code(errno_code, std::generic_category()), error.message()});
  }

  // Written the way every file of the tree is replaced (platform::fs::AtomicFile): through a link
  // to the file it names, with the old file's mode and owner, flushed with its folder after the
  // rename, and clearing the temporaries of saves that were killed before their rename.
  if (const int planted = fault_at(internal::SaveStep::Create)) return system_error(path, planted);
  auto file = platform::fs::AtomicFile::create(path);
  if (!file) return file_error(file.error(), path);
  if (const int planted = fault_at(internal::SaveStep::Write)) return system_error(path, planted);
  if (auto written = platform::fs::write_all(file->file(), text); !written) return file_error(written.error(), path);
  if (const int planted = fault_at(internal::SaveStep::Sync)) return system_error(path, planted);
  if (const int planted = fault_at(internal::SaveStep::Rename)) return system_error(path, planted);
  if (auto placed = file->put_in_place(); !placed) return file_error(placed.error(), path);
  if (auto closed = file->close(); !closed) return file_error(closed.error(), path);
  return {};
}

Expected<void, Error> clear(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error(path, errno);
  return {};
}

}  // namespace ostrel_app::preferences
