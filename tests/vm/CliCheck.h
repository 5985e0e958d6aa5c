#pragma once

class Verdict;

// voreldesk-cli against the board present on the system: as root it connects and prints the
// board's identity and flashes it; as a user without access to the hidraw node it exits 77 with the message
// that names the node and the udev rule to install.
void checkCliThroughHidraw(Verdict& verdict);
