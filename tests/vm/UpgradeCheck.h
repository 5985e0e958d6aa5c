#pragma once

#include <QString>

class Verdict;

// The whole program without windows, on hidapi with the documented timer periods, upgrades the
// board present on the system through the upgrade's core operations: connection, the hand-over
// to the bootloader, connection to it, the HEX file `hexFile` imported and compared with
// `referenceImage` (its program range as a binary made by a real tool), erase, program and
// verify ("Verify passed!"), reset, and the controller connecting again. Prints how long each
// stage took.
void checkUpgradeThroughCore(Verdict& verdict, const QString& hexFile,
                             const QString& referenceImage);
