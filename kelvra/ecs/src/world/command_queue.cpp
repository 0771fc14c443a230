#include "kelvra_ecs/world/command_queue.hpp"

#include "world/allocator_error.hpp"

#include <platform/log/log.hpp>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <cstdlib>
#include <cstdio>

namespace kelvra_ecs::detail {

// Entry layout, at any byte offset `e` of the buffer:
//
//   [e, e + 8)                      the address of the command type's CommandOps
//   [c, c + ops.size)               the command, c = e + 8 rounded up to ops.align
//
// and the next entry starts at c + ops.size. Entries are packed: the only gap
// is the padding before a command to its own alignment, so a 4-byte command
// after an 8-byte header takes 12 bytes and a stateless one takes 8.
//
// A consumed entry stays in place until the apply that consumed it truncates
// the buffer; its header gets the CONSUMED bit so that a relocation of the
// buffer (it may grow while a command runs) skips it.
namespace {

constexpr std::uintptr_t CONSUMED = 1;
constexpr std::size_t MIN_CAPACITY = 64;
constexpr char TARGET[] = "kelvra_ecs::world::command_queue";

constexpr std::size_t align_up(std::size_t offset, std::size_t align) noexcept {
  return (offset + align - 1) & ~(align - 1);
}

std::uintptr_t read_header(const std::byte* at) noexcept {
  std::uintptr_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void write_header(std::byte* at, std::uintptr_t word) noexcept { std::memcpy(at, &word, sizeof word); }

const CommandOps& ops_of(std::uintptr_t word) noexcept {
  return *reinterpret_cast<const CommandOps*>(word & ~CONSUMED);
}

constexpr std::size_t command_offset(std::size_t entry, const CommandOps& ops) noexcept {
  return align_up(entry + COMMAND_HEADER_SIZE, ops.align);
}

constexpr bool moves_by_bytes(const CommandOps& ops) noexcept { return ops.relocate == nullptr; }

void move_command(const CommandOps& ops, std::byte* dst, std::byte* src) noexcept {
  if (ops.relocate != nullptr) {
    ops.relocate(dst, src);
  } else if (ops.size != 0) {
    std::memcpy(dst, src, ops.size);
  }
}

// Runs `step`, which moves commands between buffers after some were already
// applied and cannot be undone: when it cannot allocate, the queue would lose
// or repeat commands, so the program ends instead.
template <class F>
void or_end_program(F&& step) noexcept {
  try {
    step();
  } catch (const std::bad_alloc&) {
    end_program_on_allocator_error();
  }
}

}  // namespace

// --- CommandBytes ---

CommandBytes::CommandBytes(CommandBytes&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      len_(std::exchange(other.len_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      bitwise_(std::exchange(other.bitwise_, true)),
      max_align_(std::exchange(other.max_align_, 1)) {}

CommandBytes& CommandBytes::operator=(CommandBytes&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    len_ = std::exchange(other.len_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    bitwise_ = std::exchange(other.bitwise_, true);
    max_align_ = std::exchange(other.max_align_, 1);
  }
  return *this;
}

CommandBytes::~CommandBytes() = default;

void CommandBytes::reserve(std::size_t extra) {
  const std::size_t needed = len_ + extra;
  if (needed <= capacity_) return;
  const std::size_t capacity = align_up(std::max({needed, capacity_ * 2, MIN_CAPACITY}), sizeof(Block));
  auto blocks = std::make_unique_for_overwrite<Block[]>(capacity / sizeof(Block));
  std::byte* to = reinterpret_cast<std::byte*>(blocks.get());
  std::byte* from = data();
  if (bitwise_) {
    if (len_ != 0) std::memcpy(to, from, len_);
  } else {
    // Every entry keeps its offset, so the read positions of running applies
    // stay valid; live commands are relocated, consumed ones keep their header.
    for (std::size_t entry = 0; entry < len_;) {
      const std::uintptr_t word = read_header(from + entry);
      const CommandOps& ops = ops_of(word);
      const std::size_t command = command_offset(entry, ops);
      write_header(to + entry, word);
      if ((word & CONSUMED) == 0) move_command(ops, to + command, from + command);
      entry = command + ops.size;
    }
  }
  blocks_ = std::move(blocks);
  capacity_ = capacity;
}

void CommandBytes::truncate(std::size_t len) noexcept {
  assert(len <= len_);
  len_ = len;
  if (len_ == 0) {
    bitwise_ = true;
    max_align_ = 1;
  }
}

void CommandBytes::note_entry(const CommandOps& ops) noexcept {
  bitwise_ = bitwise_ && moves_by_bytes(ops);
  max_align_ = std::max<std::size_t>(max_align_, ops.align);
}

std::byte* CommandBytes::begin_entry(const CommandOps& ops) {
  const std::size_t command = command_offset(len_, ops);
  reserve(command + ops.size - len_);
  note_entry(ops);
  write_header(data() + len_, reinterpret_cast<std::uintptr_t>(&ops));
  return data() + command;
}

void CommandBytes::end_entry(const CommandOps& ops) noexcept { len_ = command_offset(len_, ops) + ops.size; }

void CommandBytes::reserve_entry(const CommandOps& ops) { reserve(command_offset(len_, ops) + ops.size - len_); }

void move_entries(CommandBytes& src, std::size_t from, std::size_t to, CommandBytes& dst) {
  assert(&src != &dst);
  if (from >= to) return;
  if (src.bitwise_ && (dst.len_ - from) % src.max_align_ == 0) {
    // Every command keeps its alignment when the whole range moves by the same
    // distance, so one copy of the bytes moves them all.
    dst.reserve(to - from);
    std::memcpy(dst.data() + dst.len_, src.data() + from, to - from);
    dst.len_ += to - from;
    dst.max_align_ = std::max(dst.max_align_, src.max_align_);
    return;
  }
  for (std::size_t entry = from; entry < to;) {
    const std::uintptr_t word = read_header(src.data() + entry);
    const CommandOps& ops = ops_of(word);
    const std::size_t command = command_offset(entry, ops);
    if ((word & CONSUMED) == 0) {
      std::byte* at = dst.begin_entry(ops);
      move_command(ops, at, src.data() + command);
      dst.end_entry(ops);
    }
    entry = command + ops.size;
  }
}

// --- CommandQueueState ---

CommandQueueState::CommandQueueState(CommandQueueState&& other) noexcept
    : bytes(std::move(other.bytes)),
      cursor(std::exchange(other.cursor, 0)),
      panic_recovery(std::move(other.panic_recovery)) {}

CommandQueueState& CommandQueueState::operator=(CommandQueueState&& other) noexcept {
  if (this != &other) {
    clear();
    bytes = std::move(other.bytes);
    cursor = std::exchange(other.cursor, 0);
    panic_recovery = std::move(other.panic_recovery);
  }
  return *this;
}

CommandQueueState::~CommandQueueState() { clear(); }

void CommandQueueState::clear() noexcept {
  // Dropping cannot panic: it only runs destructors. A destructor that queues
  // a command into this queue makes another round.
  while (!is_empty()) apply_or_drop_queued(*this, nullptr, nullptr);
  std::byte* base = panic_recovery.data();
  for (std::size_t entry = 0; entry < panic_recovery.len();) {
    const std::uintptr_t word = read_header(base + entry);
    const CommandOps& ops = ops_of(word);
    const std::size_t command = command_offset(entry, ops);
    if ((word & CONSUMED) == 0) ops.run_or_drop(base + command, nullptr);
    entry = command + ops.size;
  }
  panic_recovery.truncate(0);
  bytes.truncate(0);
  cursor = 0;
}

// The loop reads the batch [start, stop) as it stood on entry and moves the
// read position to stop first, which makes applying re-entrant: commands that
// a command queues land after stop, and the flush that follows the command
// applies exactly those in a nested call, which truncates the buffer back to
// stop. Commands queued by a command thus run right after it (depth first).
//
// If a panic escapes a command (or the flush after it), the entries after the
// failed one up to the current end, including what was queued meanwhile, go to
// the recovery buffer and the buffer is cut back to start; the outermost apply
// (start 0) puts the recovery buffer back. The queue then holds, for each
// nesting level from the innermost outwards, the rest of that level's batch
// followed by what was queued during it. The failed command is consumed.
namespace {

// After a command failed at `local`: the entries after it go to the recovery
// buffer and the buffer is cut back to `start`; the outermost apply puts the
// recovery buffer back.
[[gnu::noinline]] void recover_after_failure(CommandQueueState& queue, std::size_t start, std::size_t local) noexcept {
  or_end_program([&] {
    const std::size_t current_stop = queue.bytes.len();
    if (local < current_stop) move_entries(queue.bytes, local, current_stop, queue.panic_recovery);
    queue.bytes.truncate(std::min(start, current_stop));
    queue.cursor = start;
    if (start == 0) {
      move_entries(queue.panic_recovery, 0, queue.panic_recovery.len(), queue.bytes);
      queue.panic_recovery.truncate(0);
    }
  });
}

// Commands were queued during the batch [start, stop) and no flush applied
// them (a command wrote into the queue that is running it). They stay
// queued, moved down to start, instead of being cut off with the batch.
[[gnu::noinline]] void keep_queued_tail(CommandQueueState& queue, std::size_t start, std::size_t stop) noexcept {
  or_end_program([&] {
    CommandBytes tail;
    move_entries(queue.bytes, stop, queue.bytes.len(), tail);
    queue.bytes.truncate(start);
    move_entries(tail, 0, tail.len(), queue.bytes);
    tail.truncate(0);
  });
}

}  // namespace

void apply_or_drop_queued(CommandQueueState& queue, void* context, CommandFlush flush) {
  const std::size_t start = queue.cursor;
  const std::size_t stop = queue.bytes.len();
  if (start >= stop) return;
  queue.cursor = stop;
  std::size_t local = start;
  try {
    while (local < stop) {
      // The buffer may have moved: a command can grow it.
      std::byte* base = queue.bytes.data();
      const std::size_t entry = local;
      const std::uintptr_t word = read_header(base + entry);
      const CommandOps& ops = ops_of(word);
      const std::size_t command = command_offset(entry, ops);
      local = command + ops.size;
      if ((word & CONSUMED) != 0) continue;
      write_header(base + entry, word | CONSUMED);
      ops.run_or_drop(base + command, context);
      if (context != nullptr) flush(context);
    }
  } catch (...) {
    recover_after_failure(queue, start, local);
    throw;
  }
  if (queue.bytes.len() > stop) {
    keep_queued_tail(queue, start, stop);
  } else {
    queue.bytes.truncate(start);
  }
  queue.cursor = start;
}

void append_queue(CommandQueueState& dst, CommandQueueState& src) {
  if (&dst == &src) return;
  move_entries(src.bytes, 0, src.bytes.len(), dst.bytes);
  src.bytes.truncate(0);
}

CommandQueueState* new_queue_state() { return std::make_unique<CommandQueueState>().release(); }

void delete_queue_state(CommandQueueState* state) noexcept { std::unique_ptr<CommandQueueState>{state}; }

void warn_unapplied_commands(const CommandQueueState& queue) {
  if (queue.bytes.len() == 0) return;
  platform::log::warn(TARGET,
                      "CommandQueue has un-applied commands being dropped. Did you forget to call "
                      "SystemState::apply?");
}

}  // namespace kelvra_ecs::detail
