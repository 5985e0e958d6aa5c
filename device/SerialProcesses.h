#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

// Frame: FF FF <code> <n> <n payload bytes> FE, the same in both directions.
constexpr quint8 FrameSync = 0xFF;
constexpr quint8 FrameEnd = 0xFE;
constexpr int FrameOverhead = 5;
constexpr int MaxReportData = 64;                              // bytes after the report ID
constexpr int MaxFramePayload = MaxReportData - FrameOverhead; // 59

QByteArray BuildPacket(quint8 code, const QByteArray& payload);

// The receive queue: a ring of RxQueueSize + 1 positions holding at most RxQueueSize unread
// bytes. Unread bytes are never overwritten: what does not fit is dropped.
class RxQueue {
public:
    static constexpr int MaxSize = 8192;

    void InitRxQueue(int requestedSize);

    // Appends as many bytes as fit; returns how many were stored.
    int append(const QByteArray& bytes);
    quint8 GetQByte();
    quint8 PeekQByte(int k) const;
    int QCount() const;
    int freeSpace() const { return m_size - QCount(); }

    int RxQueueSize() const { return m_size; }
    int RxHeadPtr() const { return m_head; }
    int RxTailPtr() const { return m_tail; }

    // The queue dump written to the log before and after each batch of received data.
    QByteArray DumpQ() const;

private:
    int next(int p) const { return p + 1 > m_size ? 0 : p + 1; }

    std::array<quint8, MaxSize + 1> m_bytes{};
    int m_size = 0;
    int m_head = 0;
    int m_tail = 0;
};

// Receives each complete frame from the parser.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // How many bytes after the header ProcessPacket will read for this frame (payload and end
    // marker); the parser dispatches only once that many are unread.
    virtual int bytesNeeded(quint8 cmd, quint8 len) const = 0;
    // Reads the frame's payload and end marker from the queue.
    virtual void ProcessPacket(quint8 cmd, quint8 len) = 0;
};

// Finds frames in the receive queue and hands them to the sink; bytes outside frames are
// gathered into text lines. Its state survives from one batch of data to the next, so a frame
// split across reports completes with the next report.
class FrameParser {
public:
    // A text line without a carriage return is passed on once it is this long.
    static constexpr int MaxDebugLineLength = 1024;

    FrameParser(RxQueue& queue, PacketSink& sink, std::function<void(const QString&)> textLine,
                std::function<void()> dumpQ);

    // Handles a batch of `count` freshly appended bytes (the handler of message $0401).
    void ProcessRxData(int count);
    void reset();

    bool InPacket() const { return m_inPacket; }
    bool SyncFound() const { return m_syncFound; }
    bool HeaderRead() const { return m_headerRead; }
    const QString& DebugLine() const { return m_debugLine; }

private:
    void parseStep();
    void textPath(int count);

    RxQueue& m_queue;
    PacketSink& m_sink;
    std::function<void(const QString&)> m_textLine;
    std::function<void()> m_dumpQ;

    bool m_inPacket = false;
    bool m_syncFound = false;
    bool m_headerRead = false;
    quint8 m_packetCmd = 0;
    quint8 m_packetLen = 0;
    QString m_debugLine;
};
