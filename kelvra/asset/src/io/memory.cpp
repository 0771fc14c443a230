/*
 * Keeps a tree of folders and files in memory and answers asset reads from it. Each Dir is a
 * handle on a shared, locked node, so an insert through one copy shows up in the others. A path is
 * first split into components, then walked folder by folder with one lock held at a time; inserts
 * create folders missing on the way, while lookups give up at the first gap. Readers work on the
 * Data taken from the tree and directory streams on a list of paths, so neither holds a lock while
 * being polled.
 */
#include "kelvra_asset/io/memory.hpp"

#include "platform/base/panic.hpp"
#include "platform/base/utf8.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace kelvra_asset::io::memory {

namespace {

// The components of a relative '/'-separated path: a leading "/" is a root
// component, empty parts and "." after the first component are dropped.
std::vector<std::string_view> memory_path_components(std::string_view path) {
  // The parts are views into `path` and must not outlive its text. "/a//./b/" gives "/", "a", "b",
  // and "./a" gives ".", "a". A ".." is kept and then looked up like any other name, not resolved
  // to the parent.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    parts.push_back(path.substr(0, 1));
    i = 1;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

// Asked of a path's last component: "/", "." and ".." can name a folder on the way but not a file.
bool memory_is_file_name(std::string_view component) {
  return component != "/" && component != "." && component != "..";
}

// Adds the separator only where one is needed: "" and "a" give "a", "/" and "a" give "/a", "a" and
// "b" give "a/b".
void memory_join(std::string& base, std::string_view name) {
  if (!base.empty() && base.back() != '/') base.push_back('/');
  base.append(name);
}

// The text with every ill-formed sequence replaced by U+FFFD.
std::string memory_lossy_text(std::string_view text) {
  if (platform::base::is_utf8(text)) return std::string(text);
  std::string out;
  // The index moves by what was taken whether or not the sequence was whole, so the loop relies on
  // `taken` being at least 1.
  for (std::size_t i = 0; i < text.size();) {
    const auto seq = platform::base::read_utf8_sequence(text, i);
    if (seq.whole) {
      out.append(text.substr(i, seq.taken));
    } else {
      platform::base::append_utf8(out, U'\uFFFD');
    }
    i += seq.taken;
  }
  return out;
}

}  // namespace

// The path is set without the lock, as no other handle can reach the new node yet.
Dir::Dir(std::string path) : inner_(std::make_shared<Locked>()) { inner_->internal.path = std::move(path); }

// Walks down from this folder, creating what is missing; an empty path gives a handle on this same
// folder. New folders store the path counted from the Dir the call began at, so "a/b" creates
// nodes with the paths "a" and "a/b".
Dir Dir::get_or_insert_dir(std::string_view path) const {
  Dir current = *this;
  std::string accumulated;
  for (const std::string_view component : memory_path_components(path)) {
    memory_join(accumulated, component);
    std::string name = memory_lossy_text(component);
    // The lambda drops the lock before `current` is reassigned: that assignment may release the
    // last handle on the node, and the node must not be destroyed with its lock held.
    Dir next = [&] {
      // Exclusive from the search through the insert, so two threads asking for the same missing
      // name end up sharing one node.
      std::unique_lock guard(current.inner_->lock);
      auto& subdirs = current.inner_->internal.subdirs;
      auto found = subdirs.find(name);
      if (found == subdirs.end()) found = subdirs.emplace(std::move(name), Dir(accumulated)).first;
      return found->second;
    }();
    current = std::move(next);
  }
  return current;
}

// An empty span gives this folder itself, which is what a file lookup with no parent components
// needs.
std::optional<Dir> Dir::get_dir_components(std::span<const std::string_view> components) const {
  Dir current = *this;
  for (const std::string_view component : components) {
    // Stored names are valid UTF-8 (inserts replace what is not), so a name
    // that is not cannot be found.
    if (!platform::base::is_utf8(component)) return std::nullopt;
    std::optional<Dir> next = [&]() -> std::optional<Dir> {
      std::shared_lock guard(current.inner_->lock);
      const auto& subdirs = current.inner_->internal.subdirs;
      auto found = subdirs.find(std::string(component));
      if (found == subdirs.end()) return std::nullopt;
      return found->second;
    }();
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

std::optional<Dir> Dir::get_dir(std::string_view path) const {
  const auto components = memory_path_components(path);
  return get_dir_components(components);
}

std::optional<Data> Dir::get_file(std::string_view path, bool meta) const {
  const auto components = memory_path_components(path);
  // Turns away "", "/" and paths ending in "..". A trailing slash makes no difference: "a/" looks
  // for a file named "a".
  if (components.empty() || !memory_is_file_name(components.back())) return std::nullopt;
  const std::string_view name = components.back();
  if (!platform::base::is_utf8(name)) return std::nullopt;
  // All but the last component: "x/y.txt" looks in "x", while "y.txt" leaves an empty span and
  // looks in this folder.
  const std::optional<Dir> folder = get_dir_components(std::span(components).first(components.size() - 1));
  if (!folder) return std::nullopt;
  std::shared_lock guard(folder->inner_->lock);
  // Assets and metadata live in separate maps, so both can be stored under the same path.
  const auto& files = meta ? folder->inner_->internal.meta_files : folder->inner_->internal.files;
  auto found = files.find(std::string(name));
  if (found == files.end()) return std::nullopt;
  // Copied out while the lock is held, since a later insert may replace the entry.
  return found->second;
}

std::optional<Data> Dir::get_asset(std::string_view path) const { return get_file(path, false); }
std::optional<Data> Dir::get_metadata(std::string_view path) const { return get_file(path, true); }

// Creates the parent folders as needed and replaces an entry of the same name. A path without a
// file name panics instead of returning an error.
void Dir::insert_file(std::string_view path, DataBytes bytes, bool meta) const {
  auto components = memory_path_components(path);
  if (components.empty() || !memory_is_file_name(components.back())) {
    platform::base::panic(fmt::format("an in-memory asset path needs a file name: {:?}", path));
  }
  const std::string name = memory_lossy_text(components.back());
  components.pop_back();
  std::string parent;
  for (const std::string_view component : components) memory_join(parent, component);
  const Dir folder = get_or_insert_dir(parent);
  std::unique_lock guard(folder.inner_->lock);
  auto& files = meta ? folder.inner_->internal.meta_files : folder.inner_->internal.files;
  // The key is the repaired name, but Data keeps the path as it was given, and directory listings
  // report that spelling.
  files.insert_or_assign(name, Data{std::string(path), std::move(bytes)});
}

void Dir::insert_asset(std::string_view path, DataBytes bytes) const { insert_file(path, std::move(bytes), false); }
void Dir::insert_meta(std::string_view path, DataBytes bytes) const { insert_file(path, std::move(bytes), true); }

std::string Dir::path() const {
  std::shared_lock guard(inner_->lock);
  return inner_->internal.path;
}

// DataReader

kelvra_tasks::Poll<IoResult<std::size_t>> DataReader::poll_read(kelvra_tasks::Context&,
                                                                std::span<std::uint8_t> buffer) {
  const auto bytes = data_.value.bytes();
  // A seek may have moved the position past the end. Checking first keeps the subtraction below
  // from wrapping and lets the position fit a size_t.
  if (position_ >= bytes.size()) return IoResult<std::size_t>(std::size_t{0});
  const std::size_t start = static_cast<std::size_t>(position_);
  // With 10 bytes, the position at 8 and room for 4, this copies 2 and leaves the position at 10;
  // the next read gives 0, the end.
  const std::size_t count = std::min(buffer.size(), bytes.size() - start);
  std::copy_n(bytes.data() + start, count, buffer.data());
  position_ += count;
  return IoResult<std::size_t>(count);
}

kelvra_tasks::Poll<IoResult<std::uint64_t>> DataReader::poll_seek_forward(kelvra_tasks::Context&,
                                                                         std::uint64_t offset) {
  // The position stops at the largest 64-bit value instead of wrapping back into the data. Going
  // past the end is no error here.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - position_;
  position_ += std::min(offset, room);
  return IoResult<std::uint64_t>(position_);
}

std::size_t DataReader::read_rest(std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  const auto bytes = data_.value.bytes();
  if (position_ >= bytes.size()) return 0;
  const std::size_t start = static_cast<std::size_t>(position_);
  // The smaller value is picked in 64 bits before the cast, so a limit of UINT64_MAX simply means
  // everything left.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - start, limit));
  buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
  position_ = start + count;
  return count;
}

std::optional<std::uint64_t> DataReader::remaining_length() {
  const std::uint64_t size = data_.value.bytes().size();
  return position_ < size ? size - position_ : 0;
}

namespace {
// Does the whole read in its first poll and is never pending. It holds plain pointers, so the
// reader and the buffer must outlive it.
class DataReaderReadToEnd {
 public:
  using Output = IoResult<std::size_t>;
  DataReaderReadToEnd(DataReader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t limit) noexcept
      : reader_(&reader), buffer_(&buffer), limit_(limit) {}
  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context&) { return Output(reader_->read_rest(*buffer_, limit_)); }

 private:
  DataReader* reader_;
  std::vector<std::uint8_t>* buffer_;
  std::uint64_t limit_;
};
}  // namespace

ReadToEndFuture DataReader::read_to_end(std::vector<std::uint8_t>& buffer) {
  return DataReaderReadToEnd(*this, buffer, UINT64_MAX);
}

ReadToEndFuture DataReader::read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return DataReaderReadToEnd(*this, buffer, limit);
}

// DirStream

DirStream::DirStream(const Dir& dir) {
  // The paths are gathered once under the lock, so entries inserted later do not appear in this
  // stream. Metadata files are not listed.
  std::shared_lock guard(dir.inner_->lock);
  const DirInternal& folder = dir.inner_->internal;
  paths_.reserve(folder.subdirs.size() + folder.files.size());
  for (const auto& [name, subdir] : folder.subdirs) {
    // Built from this folder's path and the child's key, which avoids taking the child's lock as
    // well.
    std::string path = folder.path;
    memory_join(path, name);
    paths_.push_back(std::move(path));
  }
  for (const auto& [name, file] : folder.files) paths_.push_back(file.path);
}

kelvra_tasks::Poll<std::optional<std::string>> DirStream::poll_next(kelvra_tasks::Context&) {
  if (next_ >= paths_.size()) return std::optional<std::string>();
  // Each path is moved out once; after the last one, every poll gives an empty optional.
  return std::optional<std::string>(std::move(paths_[next_++]));
}

// MemoryAssetReader

namespace {
AssetReaderError memory_not_found(std::string_view path) {
  return AssetReaderError::NotFound{std::string(path)};
}
}  // namespace

kelvra_tasks::Ready<ReaderResult<DataReader>> MemoryAssetReader::read(std::string_view path) const {
  // The lookup runs during the call itself, and the returned future is already complete.
  if (auto data = root_.get_asset(path)) return kelvra_tasks::ready(ReaderResult<DataReader>(DataReader(std::move(*data))));
  return kelvra_tasks::ready(ReaderResult<DataReader>(platform::base::Unexpected(memory_not_found(path))));
}

kelvra_tasks::Ready<ReaderResult<DataReader>> MemoryAssetReader::read_meta(std::string_view path) const {
  if (auto data = root_.get_metadata(path)) {
    return kelvra_tasks::ready(ReaderResult<DataReader>(DataReader(std::move(*data))));
  }
  return kelvra_tasks::ready(ReaderResult<DataReader>(platform::base::Unexpected(memory_not_found(path))));
}

kelvra_tasks::Ready<ReaderResult<DirStream>> MemoryAssetReader::read_directory(std::string_view path) const {
  if (auto dir = root_.get_dir(path)) return kelvra_tasks::ready(ReaderResult<DirStream>(DirStream(std::move(*dir))));
  return kelvra_tasks::ready(ReaderResult<DirStream>(platform::base::Unexpected(memory_not_found(path))));
}

kelvra_tasks::Ready<ReaderResult<bool>> MemoryAssetReader::is_directory(std::string_view path) const {
  // A missing path, or one that names a file, gives false and not an error.
  return kelvra_tasks::ready(ReaderResult<bool>(root_.get_dir(path).has_value()));
}

kelvra_tasks::Ready<ReaderResult<std::vector<std::uint8_t>>> MemoryAssetReader::read_meta_bytes(
    std::string_view path) const {
  using Result = ReaderResult<std::vector<std::uint8_t>>;
  if (auto data = root_.get_metadata(path)) {
    const auto bytes = data->value.bytes();
    // `bytes` is a view of the local `data`, so the bytes are copied into a vector before
    // returning.
    return kelvra_tasks::ready(Result(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  return kelvra_tasks::ready(Result(platform::base::Unexpected(memory_not_found(path))));
}

}  // namespace kelvra_asset::io::memory
