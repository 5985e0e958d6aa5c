/*
 * Builds the 64-byte bootloader reports, reads fields out of replies, and plans programming and
 * reading. Each reply is first padded or cut to a whole report by wholeReport, so every fixed
 * offset below reads inside it. ProgramSequence is set up once from the query's packet size and
 * word sizes. It is then drained by repeated next calls, each giving one packet's report, an empty
 * report for a blank packet that needs nothing written, or the closing program-complete; image
 * bytes come through the byteAt callback. readPacketCount gives the packet count for a read-back.
 */
#include "firmware/BootloaderProtocol.h"

#include <QtEndian>

#include <algorithm>

namespace boot {

namespace {

void putHeader(QByteArray& report, quint8 code, quint32 address, quint8 size) {
    report[0] = char(code);
    // Bytes 1 to 4 carry the address least significant byte first and byte 5 the size; the rest of
    // the report stays as the caller filled it.
    qToLittleEndian<quint32>(address, report.data() + 1);
    report[5] = char(size);
}

// A reply shorter than a report reads as if zero filled, so no field is read past its end.
QByteArray wholeReport(const QByteArray& reply) {
    return reply.size() >= ReportSize ? reply.left(ReportSize)
                                      : reply.leftJustified(ReportSize, '\0');
}

quint8 byteAt(const QByteArray& report, int offset) {
    return quint8(report[offset]);
}

const char* const MemoryTypeNames[] = {"None",          "Program", "EEPROM",
                                       "Configuration", "User ID", "Other"};

QString label(const char* text) {
    return QString::fromLatin1(text);
}

} // namespace

QString hex(quint32 value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QByteArray commandReport(quint8 code, quint32 address, quint8 size) {
    QByteArray report(ReportSize, '\0');
    putHeader(report, code, address, size);
    return report;
}

QByteArray programReport(quint8 code, quint32 address, quint8 size, const DataField& field) {
    // Unlike commandReport the padding is 0xFF, and the whole field is copied after the six header
    // bytes, so its unused leading bytes stay 0xFF.
    QByteArray report(ReportSize, char(0xFF));
    putHeader(report, code, address, size);
    std::copy(field.begin(), field.end(), report.begin() + HeaderSize);
    return report;
}

QueryFields readQueryReply(const QByteArray& reply) {
    const QByteArray report = wholeReport(reply);
    const char* bytes = report.constData();
    QueryFields fields;
    fields.packetSize = byteAt(report, 1);
    fields.bytesPerAddress = byteAt(report, 2);
    for (int k = 0; k < RegionCount; ++k) {
        // Six 9-byte region entries follow the two size bytes, each a type byte then a 32-bit
        // start and length, little endian; entry k = 1 starts at byte 12.
        const int at = 3 + 9 * k;
        fields.regions[k].type = byteAt(report, at);
        fields.regions[k].start = qFromLittleEndian<quint32>(bytes + at + 1);
        fields.regions[k].length = qFromLittleEndian<quint32>(bytes + at + 5);
    }
    fields.versionFlag = byteAt(report, 57);
    return fields;
}

ExtQueryFields readExtQueryReply(const QByteArray& reply) {
    const QByteArray report = wholeReport(reply);
    const char* bytes = report.constData();
    ExtQueryFields fields;
    fields.bootloaderSize = qFromLittleEndian<quint16>(bytes + 1);
    fields.applicationVersion = qFromLittleEndian<quint16>(bytes + 3);
    fields.signatureAddress = qFromLittleEndian<quint32>(bytes + 5);
    fields.signatureValue = qFromLittleEndian<quint16>(bytes + 9);
    fields.erasePageSize = qFromLittleEndian<quint32>(bytes + 11);
    for (int n = 0; n < 7; ++n) {
        fields.configLowMask[n] = byteAt(report, 15 + 2 * n);
        fields.configHighMask[n] = byteAt(report, 16 + 2 * n);
    }
    return fields;
}

QString regionProblem(const MemoryRegion& region) {
    // Summed in 64 bits so the end cannot wrap: start FFFFFF00 with length 200 gives 100000100,
    // which fails the first test.
    const quint64 end = quint64(region.start) + region.length;
    if (end > 0xFFFFFFFFull)
        return QStringLiteral("its end lies beyond 32-bit addresses (start %1, length %2)")
            .arg(hex(region.start, 8), hex(region.length, 8));
    if (end > MaxImageEnd)
        return QStringLiteral("its end %1 lies beyond %2")
            .arg(hex(quint32(end), 8), hex(MaxImageEnd, 8));
    return {};
}

QByteArray getDataBytes(const QByteArray& reply) {
    const QByteArray report = wholeReport(reply);
    // The count byte is capped at the field size and the data is taken from the end of the report:
    // a count of 4 returns bytes 60 to 63.
    const int count = std::min<int>(byteAt(report, 5), DataFieldSize);
    return report.right(count);
}

int usablePacketSize(quint8 reported) {
    return std::min<int>(reported, DataFieldSize);
}

QStringList deviceInfoLines(const QByteArray& queryReply) {
    const QueryFields fields = readQueryReply(queryReply);
    QStringList lines{
        QStringLiteral("-----> DEVICE INFO <-----"),
        label("Packet Data Field Size:") + hex(fields.packetSize, 2),
        label("Bytes Per Address:     ") + hex(fields.bytesPerAddress, 2),
        label("Version Flag:          ") + hex(fields.versionFlag, 2),
    };
    for (const MemoryRegion& region : fields.regions) {
        // Types outside 1 to 4 are not listed, so MemoryTypeNames is only read at those indices.
        if (region.type < 1 || region.type > 4) continue;
        lines << label("Memory Type:           ") + MemoryTypeNames[region.type]
              << label("Address start:         ") + hex(region.start, 8)
              << label("Address length:        ") + hex(region.length, 8);
    }
    lines << QStringLiteral(" ");
    return lines;
}

QStringList extDeviceInfoLines(const QByteArray& extQueryReply) {
    const ExtQueryFields fields = readExtQueryReply(extQueryReply);
    QStringList lines{
        QStringLiteral("-----> Extended DEVICE INFO <-----"),
        label("Bootloader Size:       ") + hex(fields.bootloaderSize, 4),
        label("Application Version:   ") + hex(fields.applicationVersion, 4),
        label("Signature Address:     ") + hex(fields.signatureAddress, 8),
        label("Signature Value:       ") + hex(fields.signatureValue, 4),
        label("Erase Page Size:       ") + hex(fields.erasePageSize, 8),
    };
    // The masks are numbered from 1 in the text but stored from index 0.
    for (int n = 1; n <= 7; ++n) {
        lines << QStringLiteral("Config%1L Mask:         ").arg(n) +
                     hex(fields.configLowMask[n - 1], 2)
              << QStringLiteral("Config%1H Mask:         ").arg(n) +
                     hex(fields.configHighMask[n - 1], 2);
    }
    return lines;
}

// ---- Programming

ProgramSequence::ProgramSequence(const ProgramParams& params, std::function<quint8(quint32)> byteAt)
    : m_params(params), m_byteAt(std::move(byteAt)), m_address(params.startAddress),
      m_lastPacketAddress(params.startAddress) {
    m_field.fill(0xFF);
    // A packet size outside 0 to 255 is clamped before the cut to the 58-byte field.
    const int size = usablePacketSize(quint8(std::clamp(params.packetSize, 0, 255)));
    if (params.bytesPerAddress <= 0 || params.bytesPerWord <= 0 ||
        params.startAddress > params.endAddress) {
        m_problem = QStringLiteral("the program range or its word sizes are not usable");
    } else if (size == 0) {
        m_problem = QStringLiteral("the bootloader reported a packet size of 0");
    } else {
        // Rounded down to whole words: a size of 58 with 4-byte words gives a step of 56 bytes.
        m_step = size - size % params.bytesPerWord;
        // At 2 bytes per address that step covers 28 addresses; a step smaller than one address
        // would cover none, and next could never advance.
        if (m_step / params.bytesPerAddress == 0)
            m_problem = QStringLiteral("a packet of %1 bytes holds no whole word").arg(size);
    }
    if (!m_problem.isEmpty()) {
        m_finished = true;
        return;
    }
    const quint32 addressesPerPacket = quint32(m_step / params.bytesPerAddress);
    const quint32 range = params.endAddress - params.startAddress;
    // Rounded up: 100 addresses at 28 per packet give 4 packets, the last one short.
    m_packetCount = int((quint64(range) + addressesPerPacket - 1) / addressesPerPacket);
    // Nothing at all is written for an empty range, not even the final report.
    if (range == 0) m_finished = true;
}

bool ProgramSequence::next(Step& step) {
    if (m_finished) return false;
    step = Step{};
    // Past the end: one closing program-complete at the last packet's address, unless the last
    // report sent was already one.
    if (m_address >= m_params.endAddress) {
        m_finished = true;
        if (m_completeSent) return false;
        step.address = m_lastPacketAddress;
        step.final = true;
        step.report = programReport(bootProgramComplete, m_lastPacketAddress, 0, m_field);
        return true;
    }

    // With 10 addresses left at 2 bytes each the size becomes 20, below a 56-byte step, so the
    // last packet is short.
    const quint64 remaining = (m_params.endAddress - m_address) * quint64(m_params.bytesPerAddress);
    const int size = remaining < quint64(m_step) ? int(remaining) : m_step;
    // The data takes the last `size` bytes of the field; the bytes before it are blank.
    m_field.fill(0xFF);
    bool blank = true;
    for (int j = 0; j < size; ++j) {
        const quint8 byte = m_byteAt(quint32(m_address + j));
        m_field[DataFieldSize - size + j] = byte;
        blank = blank && byte == 0xFF;
    }

    step.address = quint32(m_address);
    // Only the first blank packet after data sends program-complete; later blank packets of the
    // same run leave the report empty and nothing is written, yet the address still advances and
    // the packet counts as done.
    if (!blank) {
        step.report = programReport(bootProgram, quint32(m_address), quint8(size), m_field);
        m_dataSent = true;
        m_completeSent = false;
    } else if (m_dataSent) {
        step.report = programReport(bootProgramComplete, quint32(m_address), 0, m_field);
        m_dataSent = false;
        m_completeSent = true;
    }
    m_lastPacketAddress = quint32(m_address);
    // The address always advances by a full step, so after a short last packet it lies past
    // endAddress and the next call closes the sequence.
    m_address += quint64(m_step / m_params.bytesPerAddress);
    ++m_packetsDone;
    return true;
}

int readPacketCount(quint32 startAddress, quint32 endAddress, int packetSize, int bytesPerAddress) {
    const int size = usablePacketSize(quint8(std::clamp(packetSize, 0, 255)));
    if (endAddress <= startAddress || size == 0 || bytesPerAddress <= 0) return 0;
    // Unlike ProgramSequence there is no rounding to whole words here, and a packet covers at
    // least one address even when it is smaller than one.
    const quint32 addressesPerPacket = quint32(std::max(1, size / bytesPerAddress));
    // For a range of 100 with 58-byte packets at 2 bytes per address: 29 addresses per packet, 4
    // packets.
    return int((quint64(endAddress - startAddress) + addressesPerPacket - 1) / addressesPerPacket);
}

} // namespace boot
