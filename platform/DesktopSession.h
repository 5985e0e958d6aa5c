#pragma once

namespace platform {

// Whether the program runs where windows can be shown. On Linux that takes an X11 or Wayland
// display named in the environment (DISPLAY, WAYLAND_DISPLAY); a Windows program always runs in
// a desktop session.
bool desktopSessionPresent();

// Whether what the program writes to its standard output or error reaches anyone: always on
// Linux. A Windows program with windows has no console; only a file or pipe it was started
// with (voreldesk.exe --help > help.txt) takes its output, and otherwise it must show a box.
enum class StandardStream { Output, Error };
bool standardStreamConnected(StandardStream stream);

} // namespace platform
