#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The board's HID bootloader speaks raw 64-byte reports: a command report from the host and,
// for some commands, one reply report back. This header holds the wire format and the pieces of
// the protocol that need no device: building reports, reading replies, the programming
// sequence and the read-back layout.
namespace boot {

enum BootCommand : quint8 {
    bootQuery = 0x02,
    bootErase = 0x04,
    bootProgram = 0x05,
    bootProgramComplete = 0x06,
    bootGetData = 0x07,
    bootReset = 0x08,
    bootExtQuery = 0x0C,
};

constexpr int ReportSize = 64;
constexpr int HeaderSize = 6;                          // command, 32-bit address, size
constexpr int DataFieldSize = ReportSize - HeaderSize; // 58
constexpr int RegionCount = 6;
// A memory region ending beyond this would make the image absurdly large for a PIC18.
constexpr quint32 MaxImageEnd = 16u * 1024 * 1024;

using DataField = std::array<quint8, DataFieldSize>;

// A command report without data: the header, zeros everywhere else.
QByteArray commandReport(quint8 code, quint32 address = 0, quint8 size = 0);

// A bootProgram or bootProgramComplete report: 0xFF everywhere, the header, then `field`.
QByteArray programReport(quint8 code, quint32 address, quint8 size, const DataField& field);

// ---- Replies. Each is kept whole (64 bytes) as it arrived; these read its fields.

struct MemoryRegion {
    quint8 type = 0; // a MemRangeType value; 0: no region
    quint32 start = 0;
    quint32 length = 0;
};

struct QueryFields {
    quint8 packetSize = 0;
    quint8 bytesPerAddress = 0;
    std::array<MemoryRegion, RegionCount> regions{};
    quint8 versionFlag = 0;
};
QueryFields readQueryReply(const QByteArray& reply);

struct ExtQueryFields {
    quint16 bootloaderSize = 0;
    quint16 applicationVersion = 0;
    quint32 signatureAddress = 0;
    quint16 signatureValue = 0;
    quint32 erasePageSize = 0;
    std::array<quint8, 7> configLowMask{};
    std::array<quint8, 7> configHighMask{};
};
ExtQueryFields readExtQueryReply(const QByteArray& reply);

// Why a region of a query reply cannot be used, or an empty string when it can: its end
// overflows 32 bits or lies beyond MaxImageEnd.
QString regionProblem(const MemoryRegion& region);

// The data bytes of a get-data reply: byte 5 says how many (at most the 58 of the field) and
// they sit at the end of the report.
QByteArray getDataBytes(const QByteArray& reply);

// The packet size a command may use: the reported one clamped to the data field; 0 when the
// bootloader reported 0, which cannot be used.
int usablePacketSize(quint8 reported);

// The lines of Device Info and Extended Device Info.
QStringList deviceInfoLines(const QByteArray& queryReply);
QStringList extDeviceInfoLines(const QByteArray& extQueryReply);

// `value` in upper-case hexadecimal, at least `digits` digits, no prefix.
QString hex(quint32 value, int digits);

// ---- Programming

struct ProgramParams {
    quint32 startAddress = 0;
    quint32 endAddress = 0; // one past the last address
    int packetSize = 0;     // as the bootloader reported it
    int bytesPerWord = 0;
    int bytesPerAddress = 0;
};

// Programming writes reports back to back: bootProgram for every packet holding a byte other
// than 0xFF, bootProgramComplete at the first blank packet after a run of data, and a final
// bootProgramComplete unless the last report was one. Data bytes sit at the end of the data
// field, so a short last packet is read from the same place as a full one; the blank test looks
// at exactly the bytes sent. `byteAt` gives the image byte at a device address.
class ProgramSequence {
public:
    ProgramSequence(const ProgramParams& params, std::function<quint8(quint32)> byteAt);

    // Empty when the parameters allow programming; otherwise why not (nothing is written).
    const QString& problem() const { return m_problem; }
    int packetCount() const { return m_packetCount; }

    struct Step {
        QByteArray report; // empty: nothing to write for this packet
        quint32 address = 0;
        bool final = false; // the closing bootProgramComplete after the last packet
    };
    // The report for the next packet, or for the final program-complete; false when done.
    bool next(Step& step);
    int packetsDone() const { return m_packetsDone; }

private:
    ProgramParams m_params;
    std::function<quint8(quint32)> m_byteAt;
    QString m_problem;
    int m_step = 0; // data bytes per full packet, a whole number of words
    int m_packetCount = 0;
    int m_packetsDone = 0;
    quint64 m_address = 0; // wide, so stepping past the last 32-bit address cannot wrap
    quint32 m_lastPacketAddress = 0;
    bool m_dataSent = false;
    bool m_completeSent = false;
    bool m_finished = false;
    DataField m_field{};
};

// How many bootGetData a read of the range takes when every reply brings what was asked.
int readPacketCount(quint32 startAddress, quint32 endAddress, int packetSize, int bytesPerAddress);

} // namespace boot
