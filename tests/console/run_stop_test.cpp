#include "console/run_stop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "console/channels.h"
#include "console/screen.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace tvxtest {
namespace {

using tvx::ChannelMode;
using tvx::RunError;
using tvx::RunStop;

// The stop that f throws, if any.
template <typename F>
std::optional<RunStop> Thrown(F&& f) {
  try {
    f();
  } catch (const RunStop& stop) {
    return stop;
  }
  return std::nullopt;
}

// The screen and the channels need no frame: what would end the run comes out
// of them as a RunStop, with the caller's place for an error.
class WithoutAFrameTest : public ::testing::Test {
 protected:
  WithoutAFrameTest() {
    system.AddDirectory("/work");
    system.SetCurrentDirectory("/work");
  }

  // An error stop for error, placed at the given line of this file.
  static void ExpectError(const std::optional<RunStop>& stop, RunError error, unsigned line) {
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->kind, RunStop::Kind::Error);
    EXPECT_EQ(stop->error, error);
    EXPECT_EQ(stop->where.line(), line);
    EXPECT_TRUE(std::string_view(stop->where.file_name()).ends_with("run_stop_test.cpp"));
  }

  host::FakeSystem system;
  host::DosView dos{system};
};

TEST_F(WithoutAFrameTest, ChannelErrorsComeOutAsStops) {
  tvx::Channels channels(system, dos);
  system.AddFile("/work/empty.txt", "");
  const unsigned first = __LINE__ + 1;
  const auto notOpen = Thrown([&] { channels.ReadLine(7); });
  const auto missing = Thrown([&] { channels.OpenChannel("NONE.TXT", 1, ChannelMode::Input); });
  ExpectError(notOpen, RunError::BadFileNameOrNumber, first);
  ExpectError(missing, RunError::FileNotFound, first + 1);

  channels.OpenChannel("EMPTY.TXT", 1, ChannelMode::Input);
  const unsigned read = __LINE__ + 1;
  const auto pastTheEnd = Thrown([&] { channels.ReadLine(1); });
  ExpectError(pastTheEnd, RunError::InputPastEndOfFile, read);
  // Ending the run is the frame's: the stop itself closes nothing.
  EXPECT_TRUE(channels.IsOpen(1));
  channels.CloseAllChannels();
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(WithoutAFrameTest, ScreenStopsComeOutAsStops) {
  tvx::Screen screen(system);
  const unsigned first = __LINE__ + 1;
  const auto row26 = Thrown([&] { screen.MoveCursor(26, 1); });
  const auto window = Thrown([&] { screen.SetTextWindow(0, 24); });
  ExpectError(row26, RunError::IllegalFunctionCall, first);
  ExpectError(window, RunError::IllegalFunctionCall, first + 1);

  system.RaiseSignal(15);
  const std::optional<RunStop> signal = Thrown([&] { screen.ReadKey(); });
  ASSERT_TRUE(signal.has_value());
  EXPECT_EQ(signal->kind, RunStop::Kind::Signal);
  EXPECT_EQ(signal->signal, 15);
}

TEST_F(WithoutAFrameTest, EndOfRedirectedInputComesOutAsAStop) {
  tvx::Screen screen(system);
  system.QueueKeys("y");
  system.EndKeys();
  EXPECT_EQ(screen.ReadKey(), "y");
  const std::optional<RunStop> ended = Thrown([&] { screen.ReadKey(); });
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->kind, RunStop::Kind::InputEnded);
}

}  // namespace
}  // namespace tvxtest
