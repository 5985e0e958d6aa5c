#pragma once

class Verdict;

#include <QString>

// voreldesk-cli against the board present on the system: as root it connects and prints the
// board's identity and flashes it; as a user without access to the hidraw node it exits 77 with
// the message that names the node and the udev rule to install. Then a second board
// (`uhidBoard` started with another serial number) beside it, and flash --all programs and
// verifies both, one hand-over at a time.
void checkCliThroughHidraw(Verdict& verdict, const QString& uhidBoard);
