#pragma once

#include <QString>

#include <array>
#include <optional>

namespace platform {

// Major, minor, release and build, in that order.
using FileVersion = std::array<quint16, 4>;

// The four numbers of the running program file's version. On Windows they are read from the
// executable's version resource (the build writes the project's version there); a system
// without version resources has the numbers the build compiled in. Returns nothing, with the
// system's words in `error`, when the resource cannot be read.
std::optional<FileVersion> programFileVersion(QString* error);

} // namespace platform
