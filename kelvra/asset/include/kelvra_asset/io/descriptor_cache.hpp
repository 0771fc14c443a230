#pragma once

// The file descriptors the file readers hold. Every open, read and listing of the file reader runs as
// one call on the blocking pool that takes a descriptor's room (a lease) from one process-wide cache
// of open files as it starts, makes its system calls, and gives the room back as it ends: no call
// waits for anything while it holds a descriptor, so a wait for room ends as soon as any running
// call ends. A call that finds no room as it starts waits for it (`DescriptorRoom`) and then runs
// with the lease it was handed.
//
// Room. The cache holds at most its bound of descriptors open at once: those in use by running calls
// and those kept idle. A stream reader (a file too large to be read whole at its open) keeps its
// descriptor idle in the cache between its reads (`CachedFile`), so its next read finds it open; when
// the cache needs room for another call, it closes the least recently used idle descriptor. A reader
// whose descriptor was closed so opens its file again at its next read (and checks it is the same
// file). Files read whole at their open, and folder listings, close their descriptor in the same call.
// So a reader kept alive by an asset, or by anything outside a load, costs an idle entry, never room
// another call waits for.
//
// The bound is taken from the process's soft limit of open files (RLIMIT_NOFILE), less a share left
// to the rest of the program (its sockets, windows, libraries and logs): a quarter of the limit, and
// at least half of it up to 64 descriptors; no more than 4,096 descriptors are used. Nothing is read
// before the first open. The limit is read again at each frame of an app with the asset plugin
// while the cache holds idle descriptors or calls wait for room (`follow_descriptor_limit`, one
// system call; when neither, a moved limit changes nothing until a call would wait), whenever a call has to wait for room, whenever the
// system refuses an open for want of descriptors, and at each of the cache's delays (below); so the
// bound follows the limit down and up while the program runs. A lowered bound closes idle
// descriptors down to it at once: the descriptors it frees are the rest of the program's again
// within the frame the limit was lowered in, even when no file is read.
//
// The system's limit. An open the system refuses for want of descriptors (the rest of the program
// holds more than its share, or the limit was lowered) reads the limit again, closing the idle
// descriptors past the bound it leaves, else closes the cache's idle descriptors one by one, and
// tries again. With no
// idle descriptor left it gives its room back and tries again after a short delay, growing while the
// system keeps refusing (1 ms, doubled up to 64 ms), or sooner, at a close of one of the cache's own
// descriptors. Should the system have refused opens for a whole minute, with no open succeeding
// meanwhile, the open fails, naming the limit.
//
// The delays run on a thread of the process's cache, made when the first delay is asked for.

#include "kelvra_tasks/future.hpp"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelvra_asset::io::file {

namespace descriptor_detail {
struct Waiter;
class Cache;
}  // namespace descriptor_detail

class DescriptorCache;
class DescriptorLease;

// The cache's entry of one stream: the descriptor it keeps idle between the stream's calls, if any.
// Made by the stream's reader and kept at one address (the cache links it); its idle descriptor is
// closed with it.
class CachedFile {
 public:
  explicit CachedFile(DescriptorCache& cache) noexcept : cache_(&cache) {}
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;
  ~CachedFile();

  // Whether it holds an idle descriptor now (for tests).
  [[nodiscard]] bool holds_idle() const noexcept;

 private:
  friend class descriptor_detail::Cache;
  DescriptorCache* cache_;
  // Under the cache's lock: the idle descriptor, and its neighbours in the order of last use.
  int idle_ = -1;
  CachedFile* older_ = nullptr;
  CachedFile* newer_ = nullptr;
};

// Room for one descriptor, held by one call while it runs. It may come with the caller's own idle
// descriptor (`descriptor()`), or with an idle descriptor of another stream that the call closes
// before it opens its own (`close_evicted`, done by `open` below); else the room is free. Dropped, it
// closes what it holds and gives the room back, handing it on to the first waiter.
class DescriptorLease {
 public:
  DescriptorLease() noexcept = default;
  DescriptorLease(DescriptorLease&& other) noexcept;
  DescriptorLease& operator=(DescriptorLease&& other) noexcept;
  DescriptorLease(const DescriptorLease&) = delete;
  DescriptorLease& operator=(const DescriptorLease&) = delete;
  ~DescriptorLease() { close(); }

  [[nodiscard]] bool held() const noexcept { return cache_ != nullptr; }
  // The descriptor it holds open, -1 when none.
  [[nodiscard]] int descriptor() const noexcept { return fd_; }
  // Closes the other stream's idle descriptor it was handed with, if any.
  void close_evicted() noexcept;
  // At the system's limit: reads the bound again, closing the idle descriptors past a lowered one,
  // or else closes the least recently used idle descriptor of the cache; false when none was closed.
  [[nodiscard]] bool close_idle_at_the_limit() noexcept;
  // The call opened `fd` in this room.
  void adopt(int fd) noexcept;
  // An open in this room succeeded (or failed for a reason other than the limit).
  void open_succeeded() noexcept;
  // The system refused the call's open for want of descriptors, with no idle descriptor left to
  // close: the caller gives the room back and waits for `DescriptorRetry`.
  void met_the_limit() noexcept { at_the_limit_ = true; }
  [[nodiscard]] bool at_the_limit() const noexcept { return at_the_limit_; }
  // Opens a descriptor in this room with `open` (a descriptor, or -1 with errno set; tried again on
  // EINTR): the idle descriptor the room came with is closed first, and at the system's limit
  // (EMFILE, ENFILE) the cache's idle descriptors are closed one by one and the open tried again.
  // The descriptor (for the caller to adopt, or to hand to what takes it over), or the negated errno;
  // when the system refused for want of descriptors with none of the cache's left to close, the
  // lease is marked so (`at_the_limit`).
  template <class Open>
  int open(Open&& open);
  // Keeps the descriptor idle in `file` (closing it when `file` holds one already) and gives the room
  // back.
  void keep_in(CachedFile& file) noexcept;
  // Closes the descriptor it holds, if any, and gives the room back.
  void close() noexcept;

 private:
  friend class descriptor_detail::Cache;
  descriptor_detail::Cache* cache_ = nullptr;
  int fd_ = -1;
  int evicted_ = -1;
  bool at_the_limit_ = false;
};

template <class Open>
int DescriptorLease::open(Open&& open) {
  close_evicted();
  for (;;) {
    int fd = -1;
    int code = 0;
    do {
      fd = open();
      code = fd < 0 ? errno : 0;
    } while (fd < 0 && code == EINTR);
    if (fd >= 0 || (code != EMFILE && code != ENFILE)) {
      // Any answer but the limit's (a missing file too) means the system had a descriptor for it.
      open_succeeded();
      return fd >= 0 ? fd : -code;
    }
    if (!close_idle_at_the_limit()) {
      met_the_limit();
      return -code;
    }
  }
}

namespace descriptor_detail {
// A wait in one of the cache's queues: the waiter it queued, which leaves its queue when the wait
// is dropped or moved over.
class Wait {
 public:
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;

 protected:
  explicit Wait(Cache* cache) noexcept;
  Wait(Wait&& other) noexcept;
  Wait& operator=(Wait&& other) noexcept;
  ~Wait();
  void leave() noexcept;

  Cache* cache_;
  // Set once it waits in a queue.
  std::unique_ptr<Waiter> waiter_;
};
}  // namespace descriptor_detail

// The wait for room: ready with a lease once the cache has room for one more descriptor, the
// stream's own idle descriptor, or an idle descriptor to close; leases are handed out in the order
// they were asked for. Dropped while it waits, it leaves the queue (and a lease it was handed goes
// back).
class DescriptorRoom : private descriptor_detail::Wait {
 public:
  using Output = DescriptorLease;
  // Room in `cache`, for the stream of `file` (none: a call that opens its own).
  DescriptorRoom(DescriptorCache& cache, CachedFile* file) noexcept;
  DescriptorRoom(DescriptorRoom&& other) noexcept = default;
  DescriptorRoom& operator=(DescriptorRoom&& other) noexcept = default;
  ~DescriptorRoom() = default;

  kelvra_tasks::Poll<DescriptorLease> poll(kelvra_tasks::Context& cx);

 private:
  CachedFile* file_;
};

// The wait before another try at an open the system refused for want of descriptors: ready with
// true after the delay of try `attempt` (1 ms, doubled at each, up to 64 ms), or sooner, at a close
// of one of the cache's own descriptors; ready at once with false once the system has refused opens
// for a minute with none succeeding, so that the open fails.
class DescriptorRetry : private descriptor_detail::Wait {
 public:
  using Output = bool;
  DescriptorRetry(DescriptorCache& cache, unsigned attempt) noexcept;
  DescriptorRetry(DescriptorRetry&& other) noexcept = default;
  DescriptorRetry& operator=(DescriptorRetry&& other) noexcept = default;
  ~DescriptorRetry() = default;

  kelvra_tasks::Poll<bool> poll(kelvra_tasks::Context& cx);

 private:
  unsigned attempt_;
};

// The cache as it stands: its bound (0 before the limit was first read), the descriptors it holds
// open (in use and idle), those of them idle, the most open at once since `reset_peak`, and the
// calls waiting for room or for another try.
struct DescriptorUsage {
  std::size_t bound = 0;
  std::size_t held = 0;
  std::size_t idle = 0;
  std::size_t peak = 0;
  std::size_t waiting = 0;
};

// What the cache's delays run on: a clock, and one call of `DescriptorCache::tick` after a delay. The
// process's cache has a thread for it; a test may step its own.
class DescriptorTimer {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~DescriptorTimer() = default;
  [[nodiscard]] virtual Clock::time_point now() = 0;
  // Calls `cache.tick()` once, `delay` from now. Asked at most once before each tick.
  virtual void arm(DescriptorCache& cache, Clock::duration delay) = 0;
};

// A cache of descriptors. The process has one, which the file readers use; others serve tests.
class DescriptorCache {
 public:
  // Answers the bound the limit allows now; called as described at the top of this file.
  using BoundReader = std::size_t (*)();
  // Closes a descriptor of the cache's.
  using Closer = void (*)(int fd);
  // `timer` outlives the cache, and calls it no more once it is gone.
  DescriptorCache(BoundReader read_bound, DescriptorTimer& timer, Closer close);
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;
  ~DescriptorCache();

  // The process's cache, made at its first use, with the bound from the soft limit of open files.
  [[nodiscard]] static DescriptorCache& process();

  // A lease at once, for the stream of `file` (none: a call that opens its own), when there is
  // room and no call waits for it; else none (`held()` false), and the caller waits for a
  // `DescriptorRoom`. A call on the blocking pool asks so as it starts: room is then held only by
  // calls that run.
  [[nodiscard]] DescriptorLease try_lease(CachedFile* file);
  [[nodiscard]] DescriptorUsage usage();
  void reset_peak();
  // Reads the bound again: a raised bound hands its room on, a lowered one closes idle descriptors.
  void refresh();
  // The delay asked of the timer has passed: the bound is read again, and the tries due are woken.
  void tick();
  // Reads the bound again, as `refresh` does, while the cache holds idle descriptors or calls wait
  // for room (else nothing a moved limit changes is there now), taking the cache's lock again only
  // when it moved: cheap enough to be asked at every frame.
  void follow_limit();

 private:
  friend class CachedFile;
  friend class DescriptorRoom;
  friend class DescriptorRetry;
  std::unique_ptr<descriptor_detail::Cache> cache_;
};

// The process's cache as it stands.
[[nodiscard]] DescriptorUsage descriptor_usage();
void reset_descriptor_peak();
// Reads the soft limit of open files again and sets the bound from it.
void refresh_descriptor_bound();
// The same once the process's cache is made (before its first open, nothing is read), with the lock
// taken only when the bound moved; the asset server asks it at every frame.
void follow_descriptor_limit();

}  // namespace kelvra_asset::io::file
