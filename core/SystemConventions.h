#pragma once

#include <QString>

// What differs in what the programs show a user of Linux and of Windows: names of menu items,
// file filters, examples of paths, the help page's system-specific passages. Each takes the
// system, so either can be checked anywhere; the default is the one the program runs on.
namespace system_conventions {

enum class System { Linux, Windows };

System current();

// The menu item that ends the program and its shortcut in QKeySequence's portable text:
// "&Quit" with Ctrl+Q on Linux, "E&xit" with Alt+F4 on Windows.
QString quitCaption(System system = current());
QString quitShortcut(System system = current());

// The firmware file dialog's filter. Windows' file names ignore case: one pattern is enough.
QString hexFileFilter(System system = current());

// What --device takes, in words and with an example of the system's device paths.
QString devicePathHint(System system = current());

// The help page with the passages meant for the other system left out. A passage for one system
// lies between "<!-- linux -->" and "<!-- /linux -->" (or "windows"); the rest is for both.
QString helpPageFor(const QString& html, System system = current());

} // namespace system_conventions
