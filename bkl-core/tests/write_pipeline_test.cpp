/*
 * Tests the write pipeline against a writer that logs its calls: marked identifiers wait in
 * `pending` with an instant, flush_all_now writes them all in identifier order and keeps only the
 * failed ones pending, write_now writes exactly the list it is given without touching `pending`,
 * and due picks identifiers by the instant they were last marked.
 */
#include <gtest/gtest.h>

#include <set>

#include "bkl_core/write_pipeline.hpp"

using namespace bkl_core;
using write_pipeline::NoteWriter;
using write_pipeline::WriteOutcome;
using Pipeline = write_pipeline::WritePipeline<>;
using Clock = std::chrono::steady_clock;

namespace {
// A writer that records its calls and fails for the identifiers in `failing`.
struct Recorder {
  std::vector<std::string> calls;
  std::set<std::string> failing;
  // The writer captures `this`, so the Recorder must outlive the pipeline that holds it; each call
  // is logged before the failure check, so failed writes show up in `calls` too.
  NoteWriter writer() {
    return [this](std::string_view id) -> Status {
      calls.emplace_back(id);
      if (failing.count(std::string(id))) return fail_errno(EACCES);
      return ok();
    };
  }
};
}  // namespace

TEST(WritePipeline, FlushWritesInIdOrderAndKeepsOnlyFailures) {
  Recorder rec;
  rec.failing = {"b1"};
  Pipeline p(rec.writer());
  auto now = Clock::now();
  p.mark("b1", now);
  p.mark("a2", now);
  auto out = p.flush_all_now();
  // "b1" was marked before "a2", yet "a2" is written first: the order comes from the identifiers,
  // not from the order of marking.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"a2", "b1"}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (WriteOutcome{"a2", std::nullopt}));
  EXPECT_EQ(out[1].id, "b1");
  ASSERT_TRUE(out[1].error.has_value());
  EXPECT_EQ(*out[1].error, Error::io(EACCES).text);
  ASSERT_EQ(p.pending.size(), 1u);
  EXPECT_EQ(p.pending.begin()->first, "b1");
  // The failed identifier keeps failing, once per request, until the writer succeeds.
  EXPECT_EQ(p.flush_all_now().size(), 1u);
  rec.failing.clear();
  EXPECT_FALSE(p.flush_all_now()[0].error.has_value());
  EXPECT_TRUE(p.pending.empty());
}

TEST(WritePipeline, WriteNowFollowsTheGivenListExactly) {
  Recorder rec;
  Pipeline p(rec.writer());
  EXPECT_TRUE(p.write_now({}).empty());
  EXPECT_TRUE(rec.calls.empty());

  auto now = Clock::now();
  p.mark("kept", now);
  // An identifier that is not pending is written and leaves `pending` alone; one listed
  // twice is written twice.
  auto out = p.write_now({"z", "z"});
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"z", "z"}));
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(p.pending.size(), 1u);

  rec.failing = {"absent"};
  EXPECT_TRUE(p.write_now({"absent"})[0].error.has_value());
  EXPECT_EQ(p.pending.count("absent"), 0u);
}

TEST(WritePipeline, MarkingAgainReplacesTheInstantAndDueSelectsByIt) {
  Recorder rec;
  Pipeline p(rec.writer());
  auto t0 = Clock::now();
  auto t1 = t0 + std::chrono::seconds(5);
  p.mark("a2", t0);
  p.mark("b1", t0);
  p.mark("a2", t1);
  ASSERT_EQ(p.pending.size(), 2u);
  EXPECT_EQ(p.pending.at("a2"), t1);
  // At t0 only "b1" is due, because marking "a2" again moved its instant to t1, five seconds
  // later; at t1 both are due, again in identifier order.
  EXPECT_EQ(p.due(t0), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(p.due(t1), (std::vector<std::string>{"a2", "b1"}));
}
