#pragma once

class Verdict;

// With the board that uhid_board presents plugged in and nobody holding it: the bootloader-mode
// command sends the controller's device away and brings the bootloader's, which answers its
// queries through hidraw; the bootloader's reset brings the controller back, answering again.
void checkBootloaderHandOver(Verdict& verdict);
