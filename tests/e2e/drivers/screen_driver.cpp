// Draws a fixed picture through the screen on the real host, for the console's
// end-to-end tests. "screen_driver" draws and ends normally; "screen_driver
// error" prints a little and then moves the cursor to row 26.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/frame.h"
#include "host/dosview/dos_view.h"
#include "host/os/real_system.h"

namespace {

using tvx::LineEnd;

void Draw(tvx::Screen& screen) {
  screen.ClearTextWindow();
  screen.PrintText("TITLE LINE", LineEnd::Ended);
  screen.MoveCursor(25, 1);
  screen.PrintText("ROW 25 caf\x82", LineEnd::Kept);
  screen.MoveCursor(2, 1);
  // The last two line ends scroll rows 1 to 24, and row 25 stays.
  for (int line = 2; line <= 25; ++line) {
    char text[16];
    std::snprintf(text, sizeof text, "LINE %02d", line);
    screen.PrintText(text, LineEnd::Ended);
  }
  screen.SetTextWindow(10, 25);
  screen.ClearTextWindow();
  screen.ResetTextWindow();
  screen.MoveCursor(10, 1);
  screen.PrintText(std::string(80, '='), LineEnd::Kept);
  screen.PrintText("WRAPPED", LineEnd::Ended);
  screen.MoveCursor(25, 1);
  screen.PrintText("LAST ROW", LineEnd::Kept);
  screen.MoveCursor(25, 80);
  screen.PrintText("X", LineEnd::Kept);
  screen.MoveCursor(24, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc > 1 ? argv[1] : "draw";
  host::RealSystem system;
  host::DosView dos(system);
  tvx::Frame frame(system, dos);
  const auto status = frame.Run([&] {
    if (scenario == "error") {
      frame.screen().PrintText("BEFORE", LineEnd::Kept);
      frame.screen().MoveCursor(26, 1);
    } else {
      Draw(frame.screen());
    }
    frame.EndRun(0);
  });
  return status.value_or(0);
}
