// The stop of a long step: asked without a check it never stops; a check
// that has said yes stays said for its scope only; nested scopes ask the
// innermost; other threads are never stopped by this thread's check.
#include "platform/stop_request.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::platform {
namespace {

TEST(StopRequest, AChecksAnswerHoldsForItsScopeOnItsThread) {
  EXPECT_FALSE(StopRequested());
  int asked = 0;
  bool answer = false;
  {
    StopCheckScope run([&] {
      ++asked;
      return answer;
    });
    EXPECT_FALSE(StopRequested());
    answer = true;
    EXPECT_TRUE(StopRequested());
    answer = false;
    // Once stopped, stopped: the check is not asked again.
    EXPECT_TRUE(StopRequested());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(run.Stopped());
    bool otherThread = true;
    std::thread([&otherThread] { otherThread = StopRequested(); }).join();
    EXPECT_FALSE(otherThread);
    {
      StopCheckScope inner([] { return false; });
      EXPECT_FALSE(StopRequested());
    }
    EXPECT_TRUE(StopRequested());
  }
  EXPECT_FALSE(StopRequested());
}

}  // namespace
}  // namespace velmora::platform
