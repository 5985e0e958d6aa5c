#pragma once

#include <QString>

#include <optional>

namespace platform {

class VirtualHidBackend;

// The virtual boards of --simulate[=N]: N boards, each with a serial number of its own
// (VD000001, VD000002, ...), a device path of its own and a bootloader of its own that it
// restarts as on request and comes back from on reset.
namespace virtual_boards {

constexpr int MaxBoards = 8;

// The number of boards `value` asks for: empty (a bare --simulate) is 1; otherwise a number
// from 1 to MaxBoards. nullopt for anything else.
std::optional<int> count(const QString& value);

// "--simulate takes a number of boards from 1 to 8, not 'x'"
QString countError(const QString& value);

// Plugs `count` boards into `backend`. `eraseBusyMs`: how long each bootloader's erase keeps it
// busy (0: no time of its own).
void attach(VirtualHidBackend& backend, int count, int eraseBusyMs = 0);

} // namespace virtual_boards
} // namespace platform
