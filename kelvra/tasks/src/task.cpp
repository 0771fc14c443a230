#include "kelvra_tasks/task.hpp"

#include "runtime.hpp"
#include "task_word.hpp"

#include "platform/base/panic.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KELVRA_TASKS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVRA_TASKS_ADDRESS_SANITIZER 1
#endif
#endif

namespace kelvra_tasks::detail {

// ---- parker ---------------------------------------------------------------

// The kernel's wait on the state word itself. The library's atomic wait
// spins and yields before it sleeps and keeps waiter counts in a shared table:
// a parked thread is one that has already decided to sleep.
void Parker::sleep() noexcept {
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex is the state word");
  for (;;) {
    // Returns at once when the word no longer reads PARKED; a wake-up may
    // also be spurious, so the state decides.
    (void)syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, PARKED, nullptr, nullptr,
                  0);
    int expected = NOTIFIED;
    if (state_.compare_exchange_strong(expected, EMPTY, std::memory_order_acquire)) return;
  }
}

void Parker::unpark() noexcept {
  if (state_.exchange(NOTIFIED, std::memory_order_seq_cst) == PARKED)
    (void)syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

namespace {

// Parkers are handed out to threads and taken back when they end; none is
// ever freed (see Parker). The registry itself is never destroyed either, so
// threads that outlive static destruction can still give theirs back.
class ParkerRegistry {
 public:
  Parker* acquire() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      Parker* p = free_.back();
      free_.pop_back();
      return p;
    }
    auto parker = std::make_unique<Parker>();
    // Room on the free list for every parker, so that giving one back, as
    // its thread ends, never allocates.
    if (free_.capacity() <= all_.size()) free_.reserve(std::max<std::size_t>(8, 2 * all_.size()));
    all_.push_back(std::move(parker));
    return all_.back().get();
  }
  void give_back(Parker* p) noexcept {
    std::lock_guard lock(mutex_);
    free_.push_back(p);
  }

  static ParkerRegistry& instance() {
    alignas(ParkerRegistry) static unsigned char storage[sizeof(ParkerRegistry)];
    static ParkerRegistry* registry = ::new (static_cast<void*>(storage)) ParkerRegistry();
    return *registry;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Parker>> all_;
  std::vector<Parker*> free_;
};

// Turns of busy waiting in `join` before the thread goes to sleep.
constexpr int JOIN_SPIN_TURNS = 200;

// Wakes and gives up the registered waiter; called by the thread that ended
// the task once it saw JOIN_WAITER in the ending step.
void wake_waiter(TaskHeader* task) noexcept {
  Waker waiter = std::move(task->waiter);
  std::move(waiter).wake();
}

// Ends a claimed task as Done and drops the queue's reference in the same
// step, unless a waiter must be woken first (the reference then keeps the
// block alive until it was). The block may be gone once the step is made, so
// the scope's waiter is read before.
void complete(TaskHeader* task) noexcept {
  Parker* const scope_waiter = task->scope_waiter;
  const bool panicked = task->panicked;
  const std::uint32_t word = complete_word(task->word);
  const bool keep_ref = (word & JOIN_WAITER) != 0;
  // Only the address is compared: the block may be gone already.
  if (scope_waiter) scope_waiter->unpark_if_awaiting(task, panicked);
  if (keep_ref) {
    wake_waiter(task);
    release(task, QUEUE_REF);
  } else if ((word & REF_MASK) == QUEUE_REF) {
    task->vtable->destroy(task);  // detached, no waker left: nobody else holds the block
  }
}

// Destroys the callable of a claimed task; an async task also leaves its
// pool's list.
void drop_work(TaskHeader* task) noexcept {
  task->vtable->drop_callable(task);
  if (task->vtable->link) async_delist(task->vtable->link(task));
}

// Ends a claimed task whose callable is gone as Cancelled and wakes whoever
// waits for it. The caller holds a reference.
void end_cancelled(TaskHeader* task) noexcept {
  const std::uint32_t word = task->word.fetch_add(RUNNING_TO_CANCELLED, std::memory_order_seq_cst);
  if (task->scope_waiter) task->scope_waiter->unpark_if_awaiting(task, true);
  if (word & JOIN_WAITER) wake_waiter(task);
}

// Registers `waiter` (cloned) to be woken when the task ends, keeping a
// waiter registered before when that one wakes the same; answers true,
// registering nothing, when the task has finished. Only the handle's owner
// calls it, so only one thread at a time writes the slot, and only while
// JOIN_WAITER is clear: the ending thread moves the waiter out of the slot
// once it saw the flag in its ending step. A registered waiter is therefore
// taken back (the flag cleared) before the slot is even read.
bool register_waiter(TaskHeader* task, const Waker& waiter) noexcept {
  std::uint32_t word = task->word.load(std::memory_order_acquire);
  bool keep = false;
  if (word & JOIN_WAITER) {
    do {
      if (is_finished_word(word)) return true;
    } while (!task->word.compare_exchange_weak(word, word & ~JOIN_WAITER, std::memory_order_acquire,
                                               std::memory_order_acquire));
    word &= ~JOIN_WAITER;
    keep = task->waiter.will_wake(waiter);
  }
  if (!keep) task->waiter = waiter;
  do {
    if (is_finished_word(word)) {
      task->waiter = Waker();
      return true;
    }
  } while (!task->word.compare_exchange_weak(word, word | JOIN_WAITER, std::memory_order_seq_cst,
                                             std::memory_order_acquire));
  return false;
}

// ---- async tasks ----------------------------------------------------------

// Makes an idle async task queued again and hands it to its pool; marks a
// task being polled to be polled once more; nothing for a task already
// queued or finished.
void wake_task(TaskHeader* task) noexcept {
  // The reference the idle task held now belongs to the run queue.
  if (wake_word(task->word)) async_schedule(task);
}

TaskHeader* waker_task(void* data) noexcept { return static_cast<TaskHeader*>(data); }

void* task_waker_clone(void* data) noexcept {
  const std::uint32_t word = waker_task(data)->word.fetch_add(WAKER_REF, std::memory_order_relaxed);
  // The count wrapped around: the block's references are lost.
  if ((word & WAKER_MASK) == WAKER_MASK) std::abort();
  return data;
}
void task_waker_wake_by_ref(void* data) noexcept { wake_task(waker_task(data)); }
void task_waker_drop(void* data) noexcept { release(waker_task(data), WAKER_REF); }
void task_waker_wake(void* data) noexcept {
  wake_task(waker_task(data));
  release(waker_task(data), WAKER_REF);
}

constexpr WakerVTable TASK_WAKER_VTABLE{&task_waker_clone, &task_waker_wake, &task_waker_wake_by_ref,
                                        &task_waker_drop};

// The runner's waker for one poll: it borrows the runner's reference, so it
// is never dropped; clones made by the poll take references of their own.
class BorrowedTaskWaker {
 public:
  explicit BorrowedTaskWaker(TaskHeader* task) noexcept {
    ::new (static_cast<void*>(&waker_)) Waker(&TASK_WAKER_VTABLE, task);
  }
  BorrowedTaskWaker(const BorrowedTaskWaker&) = delete;
  BorrowedTaskWaker& operator=(const BorrowedTaskWaker&) = delete;
  ~BorrowedTaskWaker() {}
  [[nodiscard]] const Waker& get() const noexcept { return waker_; }

 private:
  union {
    Waker waker_;
  };
};

// Polls a claimed async task once. Ready: it ends as Done. Pending: it ends
// as Cancelled when its handle was dropped meanwhile, is queued again when it
// was woken during the poll, else waits idle for a wake-up, keeping the
// queue's reference.
void poll_async(TaskHeader* task) noexcept {
  AsyncLink* const link = task->vtable->link(task);
  bool ready;
  {
    const BorrowedTaskWaker waker(task);
    Context cx(waker.get());
    ready = task->vtable->poll(task, cx);
  }
  if (ready) {
    async_delist(link);
    complete(task);
    return;
  }
  switch (end_pending_poll(task->word)) {
    case PendingEnd::Cancel:
      drop_work(task);
      end_cancelled(task);
      release(task, QUEUE_REF);
      return;
    case PendingEnd::Requeue:
      async_requeue(link, task);
      return;
    case PendingEnd::Idle:
      // It may be woken, run and freed by other threads from here on.
      return;
  }
}

}  // namespace

// ---- task blocks ----------------------------------------------------------

void release(TaskHeader* task, std::uint32_t ref) noexcept {
  if (release_word(task->word, ref)) task->vtable->destroy(task);
}

void release_finished(TaskHeader* task) noexcept {
  // The usual case: the executor dropped its reference as it finished the
  // task and no waker is left, so this is the last reference and no
  // read-modify-write is needed. New references come only from the runner
  // or from a waker, so none can appear meanwhile.
  if ((task->word.load(std::memory_order_acquire) & (QUEUE_REF | WAKER_MASK)) == 0) {
    task->vtable->destroy(task);
    return;
  }
  release(task, HANDLE_REF);
}

bool try_cancel(TaskHeader* task, bool at_next_suspension, bool* was_queued) noexcept {
  // Claim the task first so that the callable is gone once anyone sees it
  // cancelled. The caller holds a reference, so the block outlives the wake-ups.
  std::uint32_t word = 0;
  if (claim_to_cancel(task->word, task->vtable->poll != nullptr, at_next_suspension, word) != CancelClaim::Claimed)
    return false;
  drop_work(task);
  end_cancelled(task);
  if (was_queued) *was_queued = (word & IDLE) == 0;
  // An idle task was in no queue: nobody else will drop the queue's reference.
  if (word & IDLE) release(task, QUEUE_REF);
  return true;
}

void abandon(TaskHeader* task) noexcept {
  try_cancel(task);
  release(task, QUEUE_REF);
}

namespace {

void run_claimed(TaskHeader* task) noexcept {
  if (task->vtable->poll) {
    poll_async(task);
    return;
  }
  task->vtable->run(task);
  complete(task);
}

}  // namespace

bool run_if_claimed(TaskHeader* task) noexcept {
  // An idle async task waits for a wake-up and a running one is somebody
  // else's: only a queued one that is not idle is claimed.
  if (!claim_to_run(task->word)) return false;
  run_claimed(task);
  return true;
}

void execute(TaskHeader* task) noexcept {
  if (!claim_queued(task->word)) {
    release(task, QUEUE_REF);
    return;
  }
  if (task->vtable->poll) {
    poll_async(task);
    return;
  }
  task->vtable->run(task);
  complete(task);
}

void wait_finished(TaskHeader* task) noexcept {
  for (int i = 0, turns = spinning_pays() ? JOIN_SPIN_TURNS : 0; i < turns; ++i) {
    if (task->finished()) return;
    cpu_relax();
  }
  Parker* parker = this_thread().parker;
  if (register_waiter(task, parker_waker(parker))) return;
  auto finished = [task] { return is_finished_word(task->word.load(std::memory_order_seq_cst)); };
  while (!finished()) parker->park_unless(finished);
}

bool poll_finished(TaskHeader* task, const Waker& waker) noexcept { return register_waiter(task, waker); }

void drop_handle(TaskHeader* task) noexcept {
  // A waker registered by a poll of this handle is not needed any more.
  std::uint32_t word = task->word.load(std::memory_order_acquire);
  while ((word & JOIN_WAITER) != 0 && !is_finished_word(word)) {
    if (task->word.compare_exchange_weak(word, word & ~JOIN_WAITER, std::memory_order_acquire,
                                         std::memory_order_acquire)) {
      task->waiter = Waker();
      break;
    }
  }
  try_cancel(task, true);
  release(task, HANDLE_REF);
}

void panic_cancelled() { platform::base::panic("Failed to catch panic!"); }

// ---- block memory ---------------------------------------------------------

namespace {

// The cache of the calling thread while its context lives; a plain pointer so
// that blocks freed before the context exists or after it ended bypass it.
thread_local BlockCache* tls_block_cache = nullptr;

// Under the address sanitizer freed blocks go straight back to its allocator,
// which quarantines them, so that a use after release is caught. A cache would
// hide that, and its links would hide the cached blocks from the leak checker,
// which reads no poisoned words: blocks cached by threads still alive at exit
// would be reported lost.
bool cacheable(std::size_t size, std::size_t align) noexcept {
#if defined(KELVRA_TASKS_ADDRESS_SANITIZER)
  (void)size;
  (void)align;
  return false;
#else
  return size <= BlockCache::LARGEST && align <= alignof(std::max_align_t);
#endif
}

std::size_t class_of(std::size_t size) noexcept {
  return (size + BlockCache::GRAIN - 1) / BlockCache::GRAIN - 1;
}

// The live caches, linked through their own fields: joining and leaving
// the list allocates nothing.
std::mutex cache_list_lock;
BlockCache* cache_list = nullptr;

}  // namespace

BlockCache::BlockCache() noexcept {
  const std::lock_guard<std::mutex> hold(cache_list_lock);
  next_ = cache_list;
  if (next_) next_->previous_ = this;
  cache_list = this;
}

BlockCache::~BlockCache() {
  for (std::size_t k = 0; k < CLASSES; ++k) {
    while (void* block = take(k)) ::operator delete(block);
  }
  const std::lock_guard<std::mutex> hold(cache_list_lock);
  if (previous_) {
    previous_->next_ = next_;
  } else {
    cache_list = next_;
  }
  if (next_) next_->previous_ = previous_;
}

std::size_t BlockCache::kept_everywhere() noexcept {
  const std::lock_guard<std::mutex> hold(cache_list_lock);
  std::size_t kept = 0;
  for (const BlockCache* cache = cache_list; cache; cache = cache->next_) {
    kept += cache->kept_.load(std::memory_order_relaxed);
  }
  return kept;
}

void* BlockCache::take(std::size_t klass) noexcept {
  FreeBlock* block = heads_[klass];
  if (!block) return nullptr;
  heads_[klass] = block->next;
  kept_.store(kept_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  return block;
}

bool BlockCache::put(void* block, std::size_t klass) noexcept {
  const std::size_t kept = kept_.load(std::memory_order_relaxed);
  if (kept >= BUDGET) return false;
  kept_.store(kept + 1, std::memory_order_relaxed);
  heads_[klass] = ::new (block) FreeBlock{heads_[klass]};
  return true;
}


void* allocate_task_block(std::size_t size, std::size_t align) {
  if (!cacheable(size, align)) return ::operator new (size, std::align_val_t{align});
  const std::size_t klass = class_of(size);
  if (BlockCache* cache = tls_block_cache) {
    if (void* block = cache->take(klass)) return block;
  }
  return ::operator new(BlockCache::class_size(klass));
}

void free_task_block(void* block, std::size_t size, std::size_t align) noexcept {
  if (!cacheable(size, align)) {
    ::operator delete (block, std::align_val_t{align});
    return;
  }
  const std::size_t klass = class_of(size);
  BlockCache* cache = tls_block_cache;
  if (!cache || !cache->put(block, klass)) ::operator delete(block);
}

// ---- local queue ----------------------------------------------------------

void LocalQueue::push(TaskHeader* task) noexcept {
  task->next.store(nullptr, std::memory_order_relaxed);
  if (tail_) {
    tail_->next.store(task, std::memory_order_relaxed);
  } else {
    head_ = task;
  }
  tail_ = task;
}

bool LocalQueue::run_one() noexcept {
  TaskHeader* task = head_;
  if (!task) return false;
  head_ = task->next.load(std::memory_order_relaxed);
  if (!head_) tail_ = nullptr;
  execute(task);
  return true;
}

void LocalQueue::abandon_all() noexcept {
  while (TaskHeader* task = head_) {
    head_ = task->next.load(std::memory_order_relaxed);
    abandon(task);
  }
  tail_ = nullptr;
}

// ---- thread context -------------------------------------------------------

ThreadContext::ThreadContext()
    : parker(ParkerRegistry::instance().acquire()),
      random(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parker) >> 6) | 1u),
      spins(available_parallelism() > 1) {
  tls_block_cache = &blocks;
}

ThreadContext::~ThreadContext() {
  executor.reset();
  for (const std::weak_ptr<ThreadQueue>& q : owned_queues) {
    if (std::shared_ptr<ThreadQueue> queue = q.lock()) queue->close();
  }
  local.abandon_all();
  ParkerRegistry::instance().give_back(parker);
  tls_block_cache = nullptr;
}

const std::shared_ptr<ThreadExecutor>& ThreadContext::thread_executor() {
  if (!executor) executor = std::make_shared<ThreadExecutor>();
  return executor;
}

// The context lives in plain thread-local storage, made on first use and ended by a destructor of a
// thread-specific key rather than by the destructors of the thread's C++ thread-locals: those run
// before the key's, so that an object a thread-local destructor drops (a task, an app) still finds
// the context, and `exit` runs no key destructor at all, so that the static destructors that run
// on the main thread after its thread-locals are gone (an app kept in a static) still find it. A
// context used after it ended (by a later key destructor) is made again, and ended in the next
// round of key destructors.
namespace {

alignas(ThreadContext) thread_local unsigned char context_storage[sizeof(ThreadContext)];
// The live context of the thread, or null.
thread_local ThreadContext* live_context = nullptr;

// Calls made while the context ends still reach it, as they did before it ended.
void end_context(void* context) noexcept {
  static_cast<ThreadContext*>(context)->~ThreadContext();
  live_context = nullptr;
}

// The key whose destructor ends the contexts; made once, never deleted.
struct ContextKey {
  ContextKey() noexcept : made(pthread_key_create(&key, &end_context) == 0) {}
  pthread_key_t key{};
  bool made;
};

[[gnu::noinline]] ThreadContext& start_context() noexcept {
  static const ContextKey key;
  ThreadContext* context = nullptr;
  try {
    context = ::new (static_cast<void*>(context_storage)) ThreadContext();
  } catch (const std::bad_alloc&) {
    // No parker: no caller of this_thread() could take the failure.
    end_program_on_allocator_error();
  }
  live_context = context;
  // Without a key (none left to make) the context is never ended, and the thread's queues are
  // never closed; the thread may still use it to its end.
  if (key.made) (void)pthread_setspecific(key.key, context);
  return *context;
}

}  // namespace

ThreadContext& this_thread() noexcept {
  if (ThreadContext* context = live_context) [[likely]]
    return *context;
  return start_context();
}

void end_program_on_allocator_error() noexcept {
  std::fputs("Aborting due to allocator error\n", stderr);
  std::fflush(stderr);
  std::abort();
}

bool spinning_pays() noexcept { return this_thread().spins; }

void local_schedule(TaskHeader* task) { this_thread().local.push(task); }

}  // namespace kelvra_tasks::detail

namespace kelvra_tasks {

std::size_t cached_task_blocks() noexcept { return detail::BlockCache::kept_everywhere(); }

}  // namespace kelvra_tasks
