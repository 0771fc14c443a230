#include "kelvra_asset/io/descriptor_cache.hpp"

#include "platform/base/never_destroyed.hpp"
#include "platform/log/log.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvra_asset::io::file {

namespace descriptor_detail {

class WaitQueue;

// A call that waits: for room (in the rooms' queue until a lease is handed to it), or for another
// try at the system's limit (in the tries' queue until it is due).
struct Waiter {
  explicit Waiter(CachedFile* f) noexcept : file(f) {}
  CachedFile* file;
  kelvra_tasks::Waker waker;
  // The queue it waits in, if any.
  WaitQueue* queue = nullptr;
  // A room's: the lease handed to it. A try's: woken.
  bool granted = false;
  DescriptorLease lease;
  DescriptorTimer::Clock::time_point due;
  Waiter* before = nullptr;
  Waiter* after = nullptr;
};

// The waiters of one queue, in order, linked through themselves: queuing allocates nothing.
class WaitQueue {
 public:
  [[nodiscard]] bool empty() const noexcept { return first_ == nullptr; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] Waiter* first() const noexcept { return first_; }

  void push(Waiter& waiter) noexcept {
    waiter.after = nullptr;
    waiter.before = last_;
    (last_ != nullptr ? last_->after : first_) = &waiter;
    last_ = &waiter;
    waiter.queue = this;
    ++size_;
  }

  void erase(Waiter& waiter) noexcept {
    (waiter.before != nullptr ? waiter.before->after : first_) = waiter.after;
    (waiter.after != nullptr ? waiter.after->before : last_) = waiter.before;
    waiter.before = waiter.after = nullptr;
    waiter.queue = nullptr;
    --size_;
  }

 private:
  Waiter* first_ = nullptr;
  Waiter* last_ = nullptr;
  std::size_t size_ = 0;
};

// The wakers to call once the lock is let go.
using Wakes = std::vector<kelvra_tasks::Waker>;

void wake_all(Wakes& wakes) noexcept {
  for (kelvra_tasks::Waker& waker : wakes) std::move(waker).wake();
}

class Cache {
 public:
  using Clock = DescriptorTimer::Clock;
  static constexpr std::chrono::seconds REFUSING_FOR = std::chrono::seconds(60);

  Cache(DescriptorCache& owner, DescriptorCache::BoundReader read_bound, DescriptorTimer& timer,
        DescriptorCache::Closer close)
      : owner_(owner), read_bound_(read_bound), timer_(timer), close_(close), bound_(read_bound()), known_bound_(bound_) {}

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  DescriptorUsage usage() {
    const std::lock_guard lock(mutex_);
    return DescriptorUsage{bound_, open_, idle_, peak_, rooms_.size() + tries_.size()};
  }

  void reset_peak() {
    const std::lock_guard lock(mutex_);
    peak_ = open_;
  }

  void refresh() {
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      read_bound_locked(wakes);
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  // The bound read again while a moved limit would change something now (idle descriptors to close,
  // calls waiting for room), the lock taken again only when it moved. Else nothing is read: the next
  // call that would wait, or an open the system refuses, reads it.
  void follow_limit() {
    {
      const std::lock_guard lock(mutex_);
      if (idle_ == 0 && rooms_.empty()) return;
    }
    const std::size_t bound = read_bound_();
    if (bound == known_bound_.load(std::memory_order_relaxed)) return;
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      set_bound_locked(bound, wakes);
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  void tick() {
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      armed_ = false;
      read_bound_locked(wakes);
      const Clock::time_point now = timer_.now();
      std::optional<Clock::time_point> next;
      for (Waiter* w = tries_.first(); w != nullptr;) {
        Waiter* after = w->after;
        if (w->due <= now) {
          wake_try_locked(*w, wakes);
        } else if (!next || w->due < *next) {
          next = w->due;
        }
        w = after;
      }
      if (next) arm_locked(*next - now);
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  // A lease at once when there is room (or the stream's own descriptor is idle); else, with a
  // waiter to queue, the waiter is queued.
  bool ask_room(CachedFile* file, DescriptorLease& lease, std::unique_ptr<Waiter>* waiter,
                const kelvra_tasks::Waker* waker) {
    Wakes wakes;
    bool granted = false;
    {
      const std::lock_guard lock(mutex_);
      // Leases go in the order they were asked for; only a stream's own idle descriptor goes past.
      const bool own = file != nullptr && file->idle_ >= 0;
      if (own || rooms_.empty()) granted = grant_locked(file, lease);
      if (!granted && rooms_.empty()) {
        // The limit may have moved: read it before waiting.
        read_bound_locked(wakes);
        granted = grant_locked(file, lease);
      }
      if (!granted && waiter != nullptr) {
        *waiter = std::make_unique<Waiter>(file);
        (*waiter)->waker = *waker;
        rooms_.push(**waiter);
      }
    }
    wake_all(wakes);
    return granted;
  }

  // A later poll of a queued room: its lease once handed one.
  bool poll_room(Waiter& waiter, DescriptorLease& lease, const kelvra_tasks::Waker& waker) {
    const std::lock_guard lock(mutex_);
    if (waiter.granted) {
      lease = std::move(waiter.lease);
      return true;
    }
    if (!waiter.waker.will_wake(waker)) waiter.waker = waker;
    return false;
  }

  // A wait dropped: it leaves its queue; a lease handed to it goes back (by the caller, unlocked).
  void leave(Waiter& waiter) noexcept {
    const std::lock_guard lock(mutex_);
    if (waiter.queue != nullptr) waiter.queue->erase(waiter);
  }

  // The first poll of a try: none once the system has refused for a minute; else queued.
  std::optional<bool> ask_try(unsigned attempt, std::unique_ptr<Waiter>& waiter, const kelvra_tasks::Waker& waker) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = timer_.now();
    if (!refusing_.load(std::memory_order_relaxed)) {
      refusing_.store(true, std::memory_order_relaxed);
      refused_since_ = now;
    }
    if (now - refused_since_ >= REFUSING_FOR) return false;
    const Clock::duration delay = std::chrono::milliseconds(std::int64_t{1} << std::min(attempt, 6U));
    waiter = std::make_unique<Waiter>(nullptr);
    waiter->waker = waker;
    waiter->due = now + delay;
    tries_.push(*waiter);
    if (!armed_) arm_locked(delay);
    return std::nullopt;
  }

  bool poll_try(Waiter& waiter, const kelvra_tasks::Waker& waker) {
    const std::lock_guard lock(mutex_);
    if (waiter.granted) return true;
    if (!waiter.waker.will_wake(waker)) waiter.waker = waker;
    return false;
  }

  void open_succeeded() noexcept {
    if (!refusing_.load(std::memory_order_relaxed)) return;
    const std::lock_guard lock(mutex_);
    refusing_.store(false, std::memory_order_relaxed);
  }

  // A lease ends: its descriptors (closed by the caller already when `closed`) and its room go.
  void release(bool closed) noexcept {
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      --open_;
      if (closed) wake_tries_locked(wakes);
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  // A lease keeps `fd` idle in `file`: the room becomes the file's entry.
  void keep(CachedFile& file, int fd) noexcept {
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      if (file.idle_ >= 0) {
        close_(fd);
        --open_;
        wake_tries_locked(wakes);
      } else {
        file.idle_ = fd;
        link_locked(file);
        ++idle_;
        // Past a bound lowered while the call ran: the least recently used goes.
        trim_locked(wakes);
      }
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  // A file's entry goes: its idle descriptor is closed.
  void forget(CachedFile& file) noexcept {
    Wakes wakes;
    {
      const std::lock_guard lock(mutex_);
      if (file.idle_ < 0) return;
      close_idle_locked(file, wakes);
      hand_on_locked(wakes);
    }
    wake_all(wakes);
  }

  // At the system's limit: the limit may have been lowered, and the idle descriptors past the
  // bound it leaves go first; else the least recently used idle descriptor. False when none was
  // closed.
  bool close_oldest_idle() noexcept {
    Wakes wakes;
    bool closed = false;
    {
      const std::lock_guard lock(mutex_);
      const std::size_t idle = idle_;
      read_bound_locked(wakes);
      closed = idle_ < idle;
      if (!closed && oldest_ != nullptr) {
        close_idle_locked(*oldest_, wakes);
        closed = true;
      }
      hand_on_locked(wakes);
    }
    wake_all(wakes);
    return closed;
  }

  bool holds_idle(const CachedFile& file) {
    const std::lock_guard lock(mutex_);
    return file.idle_ >= 0;
  }

  void close_descriptor(int fd) const noexcept { close_(fd); }

 private:
  // Room for `file`'s call: its own idle descriptor, free room under the bound, or the least recently
  // used idle descriptor, which the call closes.
  bool grant_locked(CachedFile* file, DescriptorLease& lease) noexcept {
    if (file != nullptr && file->idle_ >= 0) {
      lease.fd_ = std::exchange(file->idle_, -1);
      unlink_locked(*file);
      --idle_;
    } else if (open_ < bound_) {
      ++open_;
      peak_ = std::max(peak_, open_);
    } else if (oldest_ != nullptr) {
      CachedFile& victim = *oldest_;
      lease.evicted_ = std::exchange(victim.idle_, -1);
      unlink_locked(victim);
      --idle_;
    } else {
      return false;
    }
    lease.cache_ = this;
    lease.at_the_limit_ = false;
    return true;
  }

  // Hands room to the waiters, first come first.
  void hand_on_locked(Wakes& wakes) noexcept {
    while (Waiter* w = rooms_.first()) {
      if (!grant_locked(w->file, w->lease)) return;
      rooms_.erase(*w);
      w->granted = true;
      wakes.push_back(std::move(w->waker));
    }
  }

  void read_bound_locked(Wakes& wakes) noexcept { set_bound_locked(read_bound_(), wakes); }

  void set_bound_locked(std::size_t bound, Wakes& wakes) noexcept {
    bound_ = bound;
    known_bound_.store(bound, std::memory_order_relaxed);
    trim_locked(wakes);
  }

  // Down to a lowered bound, idle descriptors first (those in use close as their calls end).
  void trim_locked(Wakes& wakes) noexcept {
    while (open_ > bound_ && oldest_ != nullptr) close_idle_locked(*oldest_, wakes);
  }

  void close_idle_locked(CachedFile& file, Wakes& wakes) noexcept {
    close_(std::exchange(file.idle_, -1));
    unlink_locked(file);
    --idle_;
    --open_;
    wake_tries_locked(wakes);
  }

  void wake_try_locked(Waiter& waiter, Wakes& wakes) noexcept {
    tries_.erase(waiter);
    waiter.granted = true;
    wakes.push_back(std::move(waiter.waker));
  }

  // One of ours was closed: the tries at the limit go again at once.
  void wake_tries_locked(Wakes& wakes) noexcept {
    while (Waiter* w = tries_.first()) wake_try_locked(*w, wakes);
  }

  void arm_locked(Clock::duration delay) {
    armed_ = true;
    timer_.arm(owner_, std::max(delay, Clock::duration::zero()));
  }

  void link_locked(CachedFile& file) noexcept {
    file.older_ = newest_;
    file.newer_ = nullptr;
    (newest_ != nullptr ? newest_->newer_ : oldest_) = &file;
    newest_ = &file;
  }

  void unlink_locked(CachedFile& file) noexcept {
    (file.older_ != nullptr ? file.older_->newer_ : oldest_) = file.newer_;
    (file.newer_ != nullptr ? file.newer_->older_ : newest_) = file.older_;
    file.older_ = file.newer_ = nullptr;
  }

  DescriptorCache& owner_;
  DescriptorCache::BoundReader read_bound_;
  DescriptorTimer& timer_;
  DescriptorCache::Closer close_;
  std::mutex mutex_;
  std::size_t bound_;
  // The bound as last read, read without the lock.
  std::atomic<std::size_t> known_bound_;
  // Descriptors open (in use and idle), and of them idle; the most open at once.
  std::size_t open_ = 0;
  std::size_t idle_ = 0;
  std::size_t peak_ = 0;
  // The idle descriptors' entries, least recently used first.
  CachedFile* oldest_ = nullptr;
  CachedFile* newest_ = nullptr;
  WaitQueue rooms_;
  WaitQueue tries_;
  bool armed_ = false;
  // Set at the first refusal since an open last succeeded; read without the lock.
  std::atomic<bool> refusing_{false};
  Clock::time_point refused_since_{};
};

}  // namespace descriptor_detail

namespace {

using descriptor_detail::Waiter;

constexpr std::size_t MAX_BOUND = 4096;

// Set once the process's cache is made: before it, nothing reads the limit.
std::atomic<bool> process_cache_made{false};

std::size_t bound_from_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MAX_BOUND;
  const auto soft = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30));
  const std::size_t left = std::max(soft / 4, std::min<std::size_t>(soft / 2, 64));
  return std::clamp<std::size_t>(soft - left, 2, MAX_BOUND);
}

void close_system_descriptor(int fd) { ::close(fd); }

// The process's timer: one thread, made at the first delay asked for, that sleeps until the
// delay has passed and then calls the cache.
class ThreadTimer final : public DescriptorTimer {
 public:
  Clock::time_point now() override { return Clock::now(); }

  // Touches the timer once before it is needed: a sanitizer's first check of an object of a
  // class with a table may itself open a file, which may be refused at the limit.
  void warm() noexcept { static_cast<void>(started_.load(std::memory_order_relaxed)); }

  void arm(DescriptorCache& cache, Clock::duration delay) override {
    std::lock_guard lock(mutex_);
    const Clock::time_point at = Clock::now() + delay;
    if (cache_ == nullptr || at < deadline_) deadline_ = at;
    cache_ = &cache;
    if (!started_.load(std::memory_order_relaxed)) {
      started_.store(true, std::memory_order_relaxed);
      // Started by the system's call itself: what a thread object would allocate (an object with a
      // table) is checked by the sanitizers, which may open a file, here at the limit.
      pthread_t thread{};
      const int code = ::pthread_create(&thread, nullptr, &ThreadTimer::start, this);
      if (code == 0) {
        ::pthread_detach(thread);
      } else {
        // The tries then go again only at the cache's own closes.
        platform::log::error("kelvra_asset::io::file", "The descriptor cache's timer could not start (error {})",
                             code);
      }
    }
    wake_.notify_one();
  }

 private:
  static void* start(void* timer) { static_cast<ThreadTimer*>(timer)->run(); }

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return cache_ != nullptr; });
      if (Clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
        continue;
      }
      DescriptorCache* cache = std::exchange(cache_, nullptr);
      lock.unlock();
      cache->tick();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> started_{false};
  // The cache to call, once the deadline has passed; none when no call is asked for.
  DescriptorCache* cache_ = nullptr;
  Clock::time_point deadline_;
};

DescriptorTimer& process_timer() {
  // Its thread runs until the program ends.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static platform::base::NeverDestroyed<ThreadTimer> timer;
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  timer->warm();
  return *timer;
}

}  // namespace

// CachedFile

CachedFile::~CachedFile() { cache_->cache_->forget(*this); }

bool CachedFile::holds_idle() const noexcept { return cache_->cache_->holds_idle(*this); }

// DescriptorLease

DescriptorLease::DescriptorLease(DescriptorLease&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      evicted_(std::exchange(other.evicted_, -1)),
      at_the_limit_(other.at_the_limit_) {}

DescriptorLease& DescriptorLease::operator=(DescriptorLease&& other) noexcept {
  if (this != &other) {
    close();
    cache_ = std::exchange(other.cache_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    evicted_ = std::exchange(other.evicted_, -1);
    at_the_limit_ = other.at_the_limit_;
  }
  return *this;
}

void DescriptorLease::close_evicted() noexcept {
  if (evicted_ < 0) return;
  cache_->close_descriptor(std::exchange(evicted_, -1));
}

bool DescriptorLease::close_idle_at_the_limit() noexcept {
  close_evicted();
  return cache_ != nullptr && cache_->close_oldest_idle();
}

void DescriptorLease::adopt(int fd) noexcept {
  close_evicted();
  fd_ = fd;
}

void DescriptorLease::open_succeeded() noexcept {
  if (cache_ != nullptr) cache_->open_succeeded();
}

void DescriptorLease::keep_in(CachedFile& file) noexcept {
  if (cache_ == nullptr) return;
  close_evicted();
  if (fd_ < 0) {
    close();
    return;
  }
  std::exchange(cache_, nullptr)->keep(file, std::exchange(fd_, -1));
}

void DescriptorLease::close() noexcept {
  if (cache_ == nullptr) return;
  bool closed = false;
  if (evicted_ >= 0) {
    cache_->close_descriptor(std::exchange(evicted_, -1));
    closed = true;
  }
  if (fd_ >= 0) {
    cache_->close_descriptor(std::exchange(fd_, -1));
    closed = true;
  }
  std::exchange(cache_, nullptr)->release(closed);
}

// Wait

namespace descriptor_detail {

Wait::Wait(Cache* cache) noexcept : cache_(cache) {}

Wait::Wait(Wait&& other) noexcept : cache_(other.cache_), waiter_(std::move(other.waiter_)) {}

Wait& Wait::operator=(Wait&& other) noexcept {
  if (this != &other) {
    leave();
    cache_ = other.cache_;
    waiter_ = std::move(other.waiter_);
  }
  return *this;
}

Wait::~Wait() { leave(); }

void Wait::leave() noexcept {
  if (!waiter_) return;
  cache_->leave(*waiter_);
  // A lease handed to it and not taken goes back as the waiter goes.
  waiter_.reset();
}

}  // namespace descriptor_detail

// DescriptorRoom

DescriptorRoom::DescriptorRoom(DescriptorCache& cache, CachedFile* file) noexcept
    : Wait(cache.cache_.get()), file_(file) {}

kelvra_tasks::Poll<DescriptorLease> DescriptorRoom::poll(kelvra_tasks::Context& cx) {
  DescriptorLease lease;
  if (!waiter_) {
    if (!cache_->ask_room(file_, lease, &waiter_, &cx.waker())) return kelvra_tasks::PENDING;
    return lease;
  }
  if (!cache_->poll_room(*waiter_, lease, cx.waker())) return kelvra_tasks::PENDING;
  waiter_.reset();
  return lease;
}

// DescriptorRetry

DescriptorRetry::DescriptorRetry(DescriptorCache& cache, unsigned attempt) noexcept
    : Wait(cache.cache_.get()), attempt_(attempt) {}

kelvra_tasks::Poll<bool> DescriptorRetry::poll(kelvra_tasks::Context& cx) {
  if (!waiter_) {
    const std::optional<bool> now = cache_->ask_try(attempt_, waiter_, cx.waker());
    if (now) return *now;
    return kelvra_tasks::PENDING;
  }
  if (!cache_->poll_try(*waiter_, cx.waker())) return kelvra_tasks::PENDING;
  waiter_.reset();
  return true;
}

// DescriptorCache

DescriptorCache::DescriptorCache(BoundReader read_bound, DescriptorTimer& timer, Closer close)
    : cache_(std::make_unique<descriptor_detail::Cache>(*this, read_bound, timer, close)) {}

DescriptorCache::~DescriptorCache() = default;

DescriptorCache& DescriptorCache::process() {
  // Leases may be given back by threads still running at exit.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static platform::base::NeverDestroyed<DescriptorCache> cache(&bound_from_limit, process_timer(),
                                                               &close_system_descriptor);
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  process_cache_made.store(true, std::memory_order_release);
  return *cache;
}

DescriptorLease DescriptorCache::try_lease(CachedFile* file) {
  DescriptorLease lease;
  cache_->ask_room(file, lease, nullptr, nullptr);
  return lease;
}

DescriptorUsage DescriptorCache::usage() { return cache_->usage(); }
void DescriptorCache::reset_peak() { cache_->reset_peak(); }
void DescriptorCache::refresh() { cache_->refresh(); }
void DescriptorCache::tick() { cache_->tick(); }
void DescriptorCache::follow_limit() { cache_->follow_limit(); }

DescriptorUsage descriptor_usage() { return DescriptorCache::process().usage(); }
void reset_descriptor_peak() { DescriptorCache::process().reset_peak(); }
void refresh_descriptor_bound() { DescriptorCache::process().refresh(); }

void follow_descriptor_limit() {
  if (process_cache_made.load(std::memory_order_acquire)) DescriptorCache::process().follow_limit();
}

}  // namespace kelvra_asset::io::file
