/*
 * Exercises buffer mapping on the null backend: requests, callbacks, mapped ranges, waits on
 * submissions and buffers filled at creation. Each test opens its own device with full_device, so
 * no state passes from one to another. The usual path is map_async, then a poll or a wait that
 * runs the callback, then get_mapped_range on the mapped bytes. Outcomes collects the callback
 * results with the id of each request, so that a test can compare order and count as well as
 * success. Expected errors are read through error scopes or an uncaptured-error handler and
 * compared by message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::mapping_test {

using B = BufferUsages;
using Lines = std::vector<std::string>;

// Throws when no device can be made, because gtest's fatal assertions can only be used in
// functions that return void. An exception ends the calling test with the error message as its
// reason.
std::pair<Device, Queue> full_device() {
  InstanceDescriptor instance;
  instance.backends = Backends::NOOP;
  auto made = null::adapter(Instance(instance), null::Preset::Full).request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  return *made;
}

// What each callback was told, in the order they ran: "ok" or the error message.
struct Outcomes {
  // Grows by one pair per callback run, so a callback that ran twice would show up as an extra
  // entry.
  std::vector<std::pair<int, std::string>> seen;
  // The returned callback keeps a pointer to this object, so the Outcomes must stay in place and
  // outlive each poll or wait that may still run it.
  MapCallback record(int id) {
    return [this, id](MapResult result) { seen.emplace_back(id, result ? "ok" : result.error().message); };
  }
};

TEST(GpuMapping, WrittenBytesReadBackThroughAMapping) {
  auto [device, queue] = full_device();
  const auto buffer = device.create_buffer({"readback", 16, B::MAP_READ | B::COPY_DST, false});
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  // The eight bytes land in 8..16, so the mapping below starts at a non-zero offset and a range
  // taken from the wrong base would not match the data.
  queue.write_buffer(buffer, 8, data);
  Outcomes outcomes;
  buffer.map_async(MapMode::Read, 8, 8, outcomes.record(1));
  EXPECT_EQ(buffer.map_state(), MapState::Pending);
  (void)device.poll(PollType::Wait);
  ASSERT_EQ(outcomes.seen, (std::vector<std::pair<int, std::string>>{{1, "ok"}}));
  EXPECT_EQ(buffer.map_state(), MapState::Mapped);
  const auto mapped = buffer.get_mapped_range(8, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(mapped.begin(), mapped.end()), data);
  // With no size the range runs to the end of the mapping: offset 12 counts from the start of the
  // buffer, so 12..16 holds the last four bytes, 5 to 8.
  const auto tail = buffer.get_mapped_range(12);
  EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.end()), (std::vector<std::uint8_t>{5, 6, 7, 8}));
  buffer.unmap();
  EXPECT_EQ(buffer.map_state(), MapState::Unmapped);
}

// A device whose completions are held back finishes a submission only when it is waited for:
// waiting for one submission completes the mappings behind it and no later ones, and an index not
// submitted yet waits for nothing.
TEST(GpuMapping, AWaitForOneSubmissionCompletesOnlyTheMappingsItCovers) {
  const auto [device, queue] = full_device();
  null::hold_completions(device, true);
  const auto source = device.create_buffer({"source", 16, B::COPY_SRC | B::COPY_DST, false});
  const auto first = device.create_buffer({"first", 16, B::MAP_READ | B::COPY_DST, false});
  const auto second = device.create_buffer({"second", 16, B::MAP_READ | B::COPY_DST, false});
  // The init-captures give the structured bindings names of their own, since a C++17 lambda cannot
  // capture a structured binding directly.
  const auto copy_into = [&device = device, &queue = queue, &source](const Buffer& target) {
    const auto encoder = device.create_command_encoder({});
    encoder.copy_buffer_to_buffer(source, 0, target, 0, 16);
    return queue.submit(encoder.finish());
  };
  Outcomes outcomes;
  const SubmissionIndex one = copy_into(first);
  // The request has to follow its own submission and come before the next one: that order puts the
  // first mapping behind submission one and the second behind submission two.
  first.map_async(MapMode::Read, 0, {}, outcomes.record(1));
  const SubmissionIndex two = copy_into(second);
  second.map_async(MapMode::Read, 0, {}, outcomes.record(2));
  // A plain poll does not finish held work, so it reports false and neither callback has run.
  EXPECT_FALSE(device.poll(PollType::Poll));
  EXPECT_TRUE(outcomes.seen.empty());

  // The wait completes the first mapping yet returns false, as submission two is still
  // outstanding. The same call returns true below, once two has been waited for and nothing is
  // left.
  EXPECT_FALSE(device.wait_for_submission(one));
  EXPECT_EQ(outcomes.seen, (std::vector<std::pair<int, std::string>>{{1, "ok"}}));
  EXPECT_EQ(second.map_state(), MapState::Pending);
  // Two submissions were made, so two + 1 names none. The second mapping stays pending and the
  // list keeps its single entry.
  EXPECT_FALSE(device.wait_for_submission(two + 1));
  EXPECT_EQ(outcomes.seen.size(), 1U);

  EXPECT_TRUE(device.wait_for_submission(two));
  EXPECT_EQ(outcomes.seen, (std::vector<std::pair<int, std::string>>{{1, "ok"}, {2, "ok"}}));
}

// A GPU ahead of its caller: the submission has finished before the wait is made (here, before the
// mapping is even asked for), and the wait still completes the mapping, as a poll would. So does a
// wait for an index not submitted yet.
TEST(GpuMapping, AWaitForAFinishedSubmissionCompletesTheMappingsBehindIt) {
  const auto [device, queue] = full_device();
  const auto buffer = device.create_buffer({"readback", 16, B::MAP_READ | B::COPY_DST, false});
  const auto later = device.create_buffer({"later", 16, B::MAP_READ | B::COPY_DST, false});
  const auto encoder = device.create_command_encoder({});
  encoder.clear_buffer(buffer, 0, 16);
  const SubmissionIndex index = queue.submit(encoder.finish());
  Outcomes outcomes;
  // Completions are not held on this device, so the work of the submission is already done when
  // the mapping is requested.
  buffer.map_async(MapMode::Read, 0, {}, outcomes.record(1));
  EXPECT_TRUE(device.wait_for_submission(index));
  EXPECT_EQ(outcomes.seen, (std::vector<std::pair<int, std::string>>{{1, "ok"}}));
  EXPECT_EQ(buffer.map_state(), MapState::Mapped);

  later.map_async(MapMode::Read, 0, {}, outcomes.record(2));
  // The unsubmitted index gives true here, whereas it gave false on the device with held
  // completions: nothing is outstanding this time.
  EXPECT_TRUE(device.wait_for_submission(index + 1));
  EXPECT_EQ(outcomes.seen, (std::vector<std::pair<int, std::string>>{{1, "ok"}, {2, "ok"}}));
}

// Callbacks run at a poll, never before, once each, in request order; misuse is raised at the
// call and its callback fails at the same poll, in its place in the order.
TEST(GpuMapping, CallbacksRunOnceInRequestOrderAtPoll) {
  auto [device, queue] = full_device();
  std::vector<std::string> raised;
  // The handler takes errors that no error scope catches, and this test pushes none. The messages
  // therefore arrive in call order, before a poll has run.
  device.on_uncaptured_error([&](const Error& error) { raised.push_back(error.message); });
  const auto a = device.create_buffer({"a", 16, B::MAP_READ | B::COPY_DST, false});
  const auto b = device.create_buffer({"b", 16, B::MAP_WRITE, false});
  const auto copy_only = device.create_buffer({"c", 16, B::COPY_DST, false});
  Outcomes outcomes;
  a.map_async(MapMode::Read, 0, {}, outcomes.record(1));
  a.map_async(MapMode::Read, 0, {}, outcomes.record(2));          // in use: pending
  copy_only.map_async(MapMode::Read, 0, {}, outcomes.record(3));  // no MAP_READ
  // The range 4..12 fits in the 16 bytes, so the offset's alignment is the one thing wrong with
  // this request.
  b.map_async(MapMode::Write, 4, 8, outcomes.record(4));          // unaligned offset
  b.map_async(MapMode::Write, 8, 16, outcomes.record(5));         // past the end
  b.map_async(MapMode::Read, 0, {}, outcomes.record(6));          // a write-only buffer
  // The three refused requests on this buffer left it unmapped with nothing pending, so this one
  // is accepted and reports "ok" as the seventh result.
  b.map_async(MapMode::Write, 8, 8, outcomes.record(7));
  EXPECT_TRUE(outcomes.seen.empty());
  const Lines expected_raised = {
      "map_async: Buffer 'a' cannot be mapped: it is already mapped or a mapping is pending",
      "map_async: Buffer 'c' cannot be mapped: it lacks the usage MAP_READ",
      "map_async: Buffer 'b' cannot be mapped: the offset 4 is not a multiple of 8",
      "map_async: Buffer 'b' cannot be mapped: the range 8..24 lies outside the buffer of 16 bytes",
      "map_async: Buffer 'b' cannot be mapped: it lacks the usage MAP_READ",
  };
  EXPECT_EQ(raised, expected_raised);
  (void)device.poll(PollType::Poll);
  // A refused request hands its callback the same message that was raised at the call, hence the
  // reuse of expected_raised.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "ok"},
      {2, expected_raised[0]},
      {3, expected_raised[1]},
      {4, expected_raised[2]},
      {5, expected_raised[3]},
      {6, expected_raised[4]},
      {7, "ok"},
  };
  EXPECT_EQ(outcomes.seen, expected);
  // A mapped buffer is in use too.
  a.map_async(MapMode::Read, 0, {}, outcomes.record(8));
  (void)device.poll(PollType::Poll);
  (void)device.poll(PollType::Wait);
  // Two polls follow the eighth request, so a callback that ran again at the second one would make
  // the count 9 instead of 8.
  ASSERT_EQ(outcomes.seen.size(), expected.size() + 1);
  EXPECT_EQ(outcomes.seen.back(), std::make_pair(8, expected_raised[0]));
}

TEST(GpuMapping, UnmapOrDestroyWhilePendingFailsTheCallback) {
  auto [device, queue] = full_device();
  const auto a = device.create_buffer({"a", 16, B::MAP_READ, false});
  const auto b = device.create_buffer({"b", 16, B::MAP_READ, false});
  Outcomes outcomes;
  a.map_async(MapMode::Read, 0, {}, outcomes.record(1));
  b.map_async(MapMode::Read, 0, {}, outcomes.record(2));
  a.unmap();
  b.destroy();
  // The state changes as soon as unmap is called, while the callback still waits for the next poll
  // to hear of the abort.
  EXPECT_EQ(a.map_state(), MapState::Unmapped);
  EXPECT_TRUE(outcomes.seen.empty());
  (void)device.poll(PollType::Poll);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "map_async: the mapping of Buffer 'a' was aborted by unmap"},
      {2, "map_async: Buffer 'b' was destroyed before its mapping completed"},
  };
  EXPECT_EQ(outcomes.seen, expected);
  // The unmapped buffer maps again.
  a.map_async(MapMode::Read, 0, {}, outcomes.record(3));
  (void)device.poll(PollType::Poll);
  EXPECT_EQ(outcomes.seen.back(), std::make_pair(3, std::string("ok")));
}

TEST(GpuMapping, MappedRangesStayInsideTheMapping) {
  auto [device, queue] = full_device();
  const auto buffer = device.create_buffer({"m", 32, B::MAP_READ, false});
  // The scope catches the validation error, which can then be popped and compared. The call itself
  // gives back an empty range.
  device.push_error_scope(ErrorFilter::Validation);
  EXPECT_TRUE(buffer.get_mapped_range().empty());  // not mapped
  const auto unmapped = device.pop_error_scope();
  ASSERT_TRUE(unmapped.has_value());
  EXPECT_EQ(unmapped->message, "get_mapped_range: Buffer 'm': it is not mapped");

  // The mapping covers 8..24 of the 32 bytes, which leaves unmapped bytes on both sides for the
  // cases below.
  buffer.map_async(MapMode::Read, 8, 16, {});
  (void)device.poll(PollType::Poll);
  EXPECT_EQ(buffer.get_mapped_range(8, 16).size(), 16U);
  EXPECT_EQ(buffer.get_mapped_range(24).size(), 0U);  // the empty end of the mapping
  struct Case {
    std::uint64_t offset;
    std::optional<std::uint64_t> size;
    const char* message;
  };
  // Offsets count from the start of the buffer, not of the mapping. The third case is empty but
  // starts beyond 24, so it is refused, unlike the empty range at 24 above. In the last case 8
  // plus the largest 64-bit value wraps round to 7, so a check that simply added the two would let
  // it through; its expected text leaves out the requested range.
  const Case cases[] = {
      {0, 8, "the range 0..8 lies outside the mapped range 8..24"},
      {16, 12, "the range 16..28 lies outside the mapped range 8..24"},
      {32, {}, "the range 32..32 lies outside the mapped range 8..24"},
      {8, std::numeric_limits<std::uint64_t>::max(), "lies outside the mapped range 8..24"},
  };
  for (const auto& c : cases) {
    // A new scope for each case ties the popped error to that one call.
    device.push_error_scope(ErrorFilter::Validation);
    EXPECT_TRUE(buffer.get_mapped_range(c.offset, c.size).empty());
    const auto error = device.pop_error_scope();
    ASSERT_TRUE(error.has_value()) << c.message;
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
  }
}

TEST(GpuMapping, BufferInitPadsWithZeros) {
  auto [device, queue] = full_device();
  null::start_trace(device);
  // Five bytes are rounded up to a buffer of 8, the next multiple of 4, which leaves three bytes
  // of padding to check.
  const std::vector<std::uint8_t> contents = {9, 8, 7, 6, 5};
  const auto buffer = device.create_buffer_init({"init", contents, B::MAP_READ});
  ASSERT_TRUE(buffer.is_valid());
  EXPECT_EQ(buffer.size(), 8U);
  EXPECT_EQ(buffer.map_state(), MapState::Unmapped);
  buffer.map_async(MapMode::Read, 0, {}, {});
  (void)device.poll(PollType::Poll);
  const auto bytes = buffer.get_mapped_range();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 0, 0, 0}));
  // The first map and unmap come from create_buffer_init writing the contents, which is why the
  // buffer starts out unmapped. The last line is the map_async above. The get_mapped_range call
  // adds no line.
  EXPECT_EQ(null::take_trace(device),
            (Lines{"create_buffer 'init' size 8", "map_buffer 'init' offset 0 size 8", "unmap_buffer 'init'",
                   "map_buffer 'init' offset 0 size 8"}));
}

TEST(GpuMapping, MappedAtCreationNeedsAMultipleOf4) {
  auto [device, queue] = full_device();
  // Tracing starts before the creation, so the empty trace at the end shows that the refused
  // buffer never reached the backend.
  null::start_trace(device);
  device.push_error_scope(ErrorFilter::Validation);
  const auto buffer = device.create_buffer({"odd", 6, B::COPY_SRC, true});
  const auto error = device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(
      error->message,
      "create_buffer: Buffer 'odd' is invalid: a buffer mapped at creation needs a size that is a multiple "
      "of 4, not 6");
  EXPECT_FALSE(buffer.is_valid());
  EXPECT_EQ(buffer.map_state(), MapState::Unmapped);
  EXPECT_EQ(null::take_trace(device), Lines{});
}

}  // namespace platform::gpu::mapping_test
