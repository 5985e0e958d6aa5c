#pragma once

#include <string>
#include <vector>

// The threads of this process as the system lists them, one line each: its id and what the
// system knows of it (name, where it waits or started), for a report on a program that hangs.
std::vector<std::string> runningThreads();

// Ends this process with `code` at once, running nothing of its own: no destructors, no handlers,
// nothing that could wait for what hangs.
[[noreturn]] void endThisProcessNow(int code);
