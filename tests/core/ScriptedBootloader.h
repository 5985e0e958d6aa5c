#pragma once

#include "tests/FakeHidBackend.h"

#include <QByteArray>
#include <QtEndian>

#include <functional>
#include <memory>
#include <vector>

// The board's bootloader played on a scripted HID device: it answers query, extended query and
// get-data, keeps a flash that erase blanks and bootProgram writes (data taken from the end of
// the field), and has switches for the faults a test needs.
struct ScriptedBootloader {
    static constexpr quint16 VendorId = 0x04D8;
    static constexpr quint16 ProductId = 0x003C;

    struct Region {
        quint8 type;
        quint32 start;
        quint32 length;
    };
    struct Command {
        quint8 code;
        quint32 address;
        quint8 size;
    };

    std::shared_ptr<FakeHidBackend::Device> device;
    FakeHidBackend* backend = nullptr;
    std::vector<quint8> flash = std::vector<quint8>(0x8000, 0x00);
    std::vector<Region> regions{{1, 0x1000, 0x7000}, {3, 0x300000, 0x0E}};
    quint8 packetSize = 58;
    std::vector<Command> received;

    // Faults
    bool silent = false;             // answers nothing
    bool silentAfterErase = false;   // the erase never ends
    bool noExtQuery = false;         // answers the query but not the extended query
    int failProgramWritesAfter = -1; // bootProgram writes taken before writes start failing
    int getDataBytesReturned = -1;   // -1: what was asked for
    int getDataExtraBytes = 0;       // sent beyond what was asked for, reading as 00
    int unplugAtGetData = -1;        // unplugs when this read (0 = first) is asked for
    int unplugAtProgram = -1;        // unplugs when this bootProgram (0 = first) is taken
    int corruptAddress = -1;         // this flash byte reads back wrong

    // Sees each command as it is taken, before it is answered.
    std::function<void(const Command&)> onCommand;

    void plug(FakeHidBackend& fake) {
        backend = &fake;
        device = fake.plug(VendorId, ProductId);
        device->onWrite = [this](const QByteArray& report) { take(report.mid(1)); };
    }

    int count(quint8 code) const {
        int n = 0;
        for (const Command& c : received)
            n += c.code == code;
        return n;
    }

    void take(const QByteArray& r) {
        const quint8 code = quint8(r[0]);
        const quint32 address = qFromLittleEndian<quint32>(r.constData() + 1);
        const quint8 size = quint8(r[5]);
        received.push_back({code, address, size});
        if (onCommand) onCommand(received.back());
        if (silent) return;
        switch (code) {
        case 0x02:
            if (!silentAfterErase || count(0x04) == 0) device->sendReport(queryReply());
            break;
        case 0x0C:
            if (!noExtQuery) device->sendReport(QByteArray(1, char(0x0C)) + QByteArray(63, '\x11'));
            break;
        case 0x04:
            std::fill(flash.begin() + 0x1000, flash.end(), 0xFF);
            break;
        case 0x05:
            for (int j = 0; j < size; ++j)
                if (address + j < flash.size()) flash[address + j] = quint8(r[64 - size + j]);
            if (failProgramWritesAfter >= 0 && count(0x05) >= failProgramWritesAfter)
                device->failWrites = true;
            if (unplugAtProgram >= 0 && count(0x05) - 1 == unplugAtProgram) backend->unplug(device);
            break;
        case 0x07: {
            if (unplugAtGetData >= 0 && count(0x07) - 1 == unplugAtGetData) {
                backend->unplug(device);
                return;
            }
            const int m = getDataBytesReturned >= 0 ? getDataBytesReturned
                                                    : std::min(58, size + getDataExtraBytes);
            QByteArray reply(64, '\0');
            reply[0] = char(0x07);
            qToLittleEndian<quint32>(address, reply.data() + 1);
            reply[5] = char(m);
            for (int i = 0; i < m && i < 58; ++i) {
                const quint32 a = address + i;
                quint8 byte = i >= size ? 0x00 : a < flash.size() ? flash[a] : 0xFF;
                if (int(a) == corruptAddress) byte ^= 0x01;
                reply[64 - m + i] = char(byte);
            }
            device->sendReport(reply);
            break;
        }
        default:
            break;
        }
    }

    QByteArray queryReply() const {
        QByteArray reply(64, '\0');
        reply[0] = char(0x02);
        reply[1] = char(packetSize);
        reply[2] = 1;
        for (size_t k = 0; k < regions.size() && k < 6; ++k) {
            reply[3 + 9 * int(k)] = char(regions[k].type);
            qToLittleEndian(regions[k].start, reply.data() + 4 + 9 * k);
            qToLittleEndian(regions[k].length, reply.data() + 8 + 9 * k);
        }
        reply[57] = 1;
        return reply;
    }
};
