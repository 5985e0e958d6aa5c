#pragma once

class Verdict;

// The whole program without windows, on hidapi with the documented timer periods, connects to
// the board present on the system: its console reaches "Connection complete".
void checkConnectionThroughCore(Verdict& verdict);
