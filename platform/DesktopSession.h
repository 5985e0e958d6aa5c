#pragma once

namespace platform {

// Whether the program runs where windows can be shown. On Linux that takes an X11 or Wayland
// display named in the environment (DISPLAY, WAYLAND_DISPLAY); a Windows program always runs in
// a desktop session.
bool desktopSessionPresent();

} // namespace platform
