#include "device/SerialProcesses.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRx, "voreldesk.rx", QtWarningMsg)

QByteArray BuildPacket(quint8 code, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(payload.size() + FrameOverhead);
    frame.append(char(FrameSync)).append(char(FrameSync)).append(char(code));
    frame.append(char(quint8(payload.size()))).append(payload).append(char(FrameEnd));
    return frame;
}

// ---- RxQueue

void RxQueue::InitRxQueue(int requestedSize) {
    m_size = std::clamp(requestedSize, 0, MaxSize);
    m_head = m_tail = 0;
}

int RxQueue::append(const QByteArray& bytes) {
    const int stored = std::min<int>(bytes.size(), freeSpace());
    for (int i = 0; i < stored; ++i) {
        m_bytes[m_tail] = quint8(bytes[i]);
        m_tail = next(m_tail);
    }
    return stored;
}

quint8 RxQueue::GetQByte() {
    const quint8 byte = m_bytes[m_head];
    m_head = next(m_head);
    return byte;
}

quint8 RxQueue::PeekQByte(int k) const {
    return m_bytes[(m_head + k) % (m_size + 1)];
}

int RxQueue::QCount() const {
    const int count = m_tail - m_head;
    return count < 0 ? count + m_size + 1 : count;
}

QByteArray RxQueue::DumpQ() const {
    static const char* const Hex = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(64 + QCount() * 7);
    out += "RxHeadPtr=" + QByteArray::number(m_head) + "  RxTailPtr=" + QByteArray::number(m_tail) +
           "\r\n";
    // Entries only while the unread bytes do not wrap past the last position.
    const bool contiguous = m_tail >= m_head;
    if (contiguous) {
        for (int q = m_head; q < m_tail; ++q) {
            const quint8 byte = m_bytes[q];
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
            out += '@';
            out += char(byte);
            out += " -";
            if ((q + 1) % 16 == 0) out += "\r\n";
        }
    }
    out += "---------------------------------\r\n";
    if (contiguous) {
        for (int q = m_head; q < m_tail; ++q) {
            const quint8 byte = m_bytes[q];
            if (byte >= 0x20 && byte <= 0x7E) {
                out += char(byte);
                out += '-';
            }
        }
    }
    out += "\r\n=================================\r\n\r\n";
    return out;
}

// ---- FrameParser

FrameParser::FrameParser(RxQueue& queue, PacketSink& sink,
                         std::function<void(const QString&)> textLine, std::function<void()> dumpQ)
    : m_queue(queue), m_sink(sink), m_textLine(std::move(textLine)), m_dumpQ(std::move(dumpQ)) {}

void FrameParser::reset() {
    m_inPacket = m_syncFound = m_headerRead = false;
    m_packetCmd = m_packetLen = 0;
    m_debugLine.clear();
}

void FrameParser::ProcessRxData(int count) {
    m_dumpQ();
    // Bytes left unread by earlier messages are parsed too: otherwise a stream of reports with
    // a single data byte each would pile up in the queue until it is full and the link stalls.
    if (count <= 1 && m_queue.QCount() > 1) count = m_queue.QCount();
    if (count > 1) {
        do {
            const int headBefore = m_queue.RxHeadPtr();
            const bool stateBefore[] = {m_inPacket, m_syncFound, m_headerRead};
            if (m_inPacket)
                parseStep();
            else
                textPath(count);
            count = m_queue.QCount();
            // A frame still waiting for the rest of its bytes makes no progress; the next
            // report's message completes it.
            const bool stateAfter[] = {m_inPacket, m_syncFound, m_headerRead};
            if (m_queue.RxHeadPtr() == headBefore &&
                std::equal(std::begin(stateBefore), std::end(stateBefore), stateAfter))
                break;
        } while (count > 3);
    }
    m_dumpQ();
}

void FrameParser::textPath(int count) {
    for (int i = 0; i < count && m_queue.QCount() > 0; ++i) {
        const quint8 byte = m_queue.PeekQByte(0);
        if (byte == FrameSync) {
            parseStep();
            return;
        }
        m_queue.GetQByte();
        if (byte >= 0x20 && byte <= 0x80) {
            m_debugLine += QChar(byte);
            // A board that never sends a carriage return must not grow the line for ever.
            if (m_debugLine.size() >= MaxDebugLineLength) {
                m_textLine(m_debugLine);
                m_debugLine.clear();
            }
        } else if (byte == 0x0D) {
            m_textLine(m_debugLine);
            m_debugLine.clear();
        }
    }
}

void FrameParser::parseStep() {
    m_inPacket = true;
    while (!m_syncFound && m_queue.QCount() >= 2) {
        if (m_queue.PeekQByte(0) == FrameSync && m_queue.PeekQByte(1) == FrameSync) {
            m_queue.GetQByte();
            m_queue.GetQByte();
            m_syncFound = true;
        } else {
            m_queue.GetQByte();
        }
    }
    // Four unread bytes: code, length and two more, so an empty frame waits for one byte after
    // its end marker (the zero filling of a report provides it).
    if (m_syncFound && !m_headerRead && m_queue.QCount() >= 4) {
        m_packetCmd = m_queue.GetQByte();
        m_packetLen = m_queue.GetQByte();
        m_headerRead = true;
        const int needed = m_sink.bytesNeeded(m_packetCmd, m_packetLen);
        if (4 + needed > MaxReportData) {
            // The board sends every frame within one report; a longer one is a damaged header.
            // Dropping it lets the sync search find the next frame instead of swallowing it;
            // the parse step stays active, so the bytes after the header go to that search and
            // not to the text path.
            qCInfo(lcRx, "dropped frame header %02X with length %d", m_packetCmd, m_packetLen);
            m_syncFound = m_headerRead = false;
            m_packetLen = 0;
            return;
        }
    }
    if (m_headerRead && m_queue.QCount() >= m_sink.bytesNeeded(m_packetCmd, m_packetLen)) {
        const quint8 cmd = m_packetCmd;
        const quint8 len = m_packetLen;
        // The state is reset before dispatching: a handler that opens a message box runs a
        // nested event loop, and data handled there must start a new frame, not this one again.
        m_inPacket = m_syncFound = m_headerRead = false;
        m_packetLen = 0;
        m_sink.ProcessPacket(cmd, len);
    }
}
