#pragma once

#include "core/CommandLine.h"

// The window program's command line: its options, and the description its help and manual page
// are made from.
namespace program_options {
const QCommandLineOption& simulate(); // --simulate[=N]: N virtual boards instead of USB devices
const QCommandLineOption& trace();    // --trace FILE: the wire, report by report
const QCommandLineOption& help();
const QCommandLineOption& version();

const ProgramDescription& description();
} // namespace program_options
