// A scheme request is answered exactly once, even when the work meant to answer it never runs.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/fake/host.h"

namespace scorvel::platform {
namespace {

TEST(SchemeResponder, AnswersOnceAndADroppedResponderAnswers500) {
  fake::FakeHost host;
  std::vector<int> answers;
  auto responder_for = [&] { return SchemeResponder(host, [&](SchemeResponse r) { answers.push_back(r.status); }); };

  {
    auto answered = responder_for();
    answered.respond({.status = 200});
    answered.respond({.status = 404});  // too late: the page has its answer
  }
  // Work dropped unrun (as the pool does at quit) takes its responder with it.
  { auto dropped = responder_for(); }
  // Dropped on another thread: the answer still waits for the UI thread.
  std::thread([responder = responder_for()]() mutable { SchemeResponder gone = std::move(responder); }).join();
  EXPECT_EQ(answers, (std::vector<int>{200, 500}));
  host.run_pending();
  EXPECT_EQ(answers, (std::vector<int>{200, 500, 500}));
}

}  // namespace
}  // namespace scorvel::platform
