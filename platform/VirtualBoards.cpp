/*
 * Parses the --simulate board count and plugs that many simulated controllers, each with a
 * bootloader of its own, into a VirtualHidBackend.
 */
#include "platform/VirtualBoards.h"

#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

namespace platform::virtual_boards {

std::optional<int> count(const QString& value) {
    if (value.isEmpty()) return 1;
    bool ok = false;
    const int boards = value.toInt(&ok);
    // A non-number or a value outside 1..MaxBoards, such as "0" or "9", gives nullopt.
    if (!ok || boards < 1 || boards > MaxBoards) return std::nullopt;
    return boards;
}

QString countError(const QString& value) {
    return QStringLiteral("--simulate takes a number of boards from 1 to %1, not '%2'")
        .arg(MaxBoards)
        .arg(value);
}

void attach(VirtualHidBackend& backend, int count, int eraseBusyMs) {
    for (int i = 1; i <= count; ++i) {
        auto board = std::make_shared<sim::VirtualController>();
        // Serials count from 1, zero-padded to six digits: board 3 becomes VD000003.
        board->identity.serialNumber =
            QStringLiteral("VD%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
        auto bootloader = std::make_shared<sim::VirtualBootloader>();
        bootloader->eraseBusyMs = eraseBusyMs;
        // Every bootloader gets the same erase time.
        board->bootloader = bootloader;
        backend.attach(board);
    }
}

} // namespace platform::virtual_boards
