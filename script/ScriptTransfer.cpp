/*
 * Runs the three board operations on the script (Store, Start and Retrieve) as a chain of requests
 * through DeviceLink's exchange. Each one opens with begin, waits for a handshake if the board is
 * not identified, then goes through submit, whose done callback reaches answered and from there
 * the handler for m_phase. Store sends an init and every word, then reads the script back and
 * compares; a pass with resends or a differing read-back is run again, up to Passes. Retrieve
 * clears the model, feeds it the values received, then reads a second time and compares. Every
 * path finishes in end, which reports and emits finished.
 */
#include "script/ScriptTransfer.h"

#include "core/StatusBarModel.h"
#include "device/DeviceLink.h"
#include "script/ScriptCodec.h"
#include "script/ScriptModel.h"

namespace {

constexpr int ExchangeSends = 4; // the init and every value: four sends, 2000 ms apart
constexpr int Passes = 2;        // a store whose read-back differs runs once more
// The status bar panel that end writes its message to.
constexpr int StatusPanel = 1;
// A single zero byte, the payload of every command here that carries no value.
const QByteArray Filler(1, '\0');

// Returns the length of the common prefix: {1,2,3} and {1,2} give 2, and equal lists give their
// size.
qsizetype firstDifferingIndex(const QList<quint32>& a, const QList<quint32>& b) {
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// An index past the end gives "nothing", for a list shorter than the other.
QString valueOrNothing(const QList<quint32>& values, qsizetype index) {
    return index < values.size() ? hex8(values[index]) : QStringLiteral("nothing");
}

// Most significant byte first: 0x12345678 goes out as 12 34 56 78.
QByteArray bigEndian(quint32 value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

ScriptTransfer::ScriptTransfer(DeviceLink& link, StatusMessages& status, ScriptModel& model,
                               QObject* parent)
    : QObject(parent), m_link(link), m_status(status), m_model(model) {
    // Values from the board arrive here at any time; onControlValue drops those that come while
    // nothing is running.
    connect(&m_link, &DeviceLink::controlValueReceived, this, &ScriptTransfer::onControlValue);
}

// ---- Operations

void ScriptTransfer::scmenuStoreScriptClick() {
    if (!begin(Operation::Store)) return;
    m_words.clear();
    // The words come through EmitScriptWords, which leaves out repeated flash and pulse patterns,
    // so there may be fewer words than lines; each keeps its line for messages.
    m_model.EmitScriptWords([this](quint32 value, int line) { m_words.append({value, line}); });
    // proceed raises this to 1 for the first pass.
    m_pass = 0;
    m_stored = 0;
    emit progress(QLatin1String(transfer_text::Storing), 0, int(m_words.size()));
    proceed();
}

void ScriptTransfer::scmenuStartScriptClick() {
    if (begin(Operation::Start)) proceed();
}

void ScriptTransfer::scmenuRetrieveScriptClick() {
    if (begin(Operation::Retrieve)) proceed();
}

bool ScriptTransfer::begin(Operation operation) {
    if (isRunning()) return false;
    // Set before the board check, so notDone() can name the operation in the failure message.
    m_operation = operation;
    // Only a Retrieve's first reading sets this; it must not carry over into a Store's read-back.
    m_firstReadingCut = false;
    emit runningChanged(true);
    if (!m_link.ActiveDevice) {
        end(false, QStringLiteral("No board attached: script not %1").arg(notDone()));
        return false;
    }
    return true;
}

void ScriptTransfer::proceed() {
    // Also re-entered after a handshake completes and when a Store pass is run again.
    if (!boardIdentified()) return awaitIdentification();
    if (m_operation == Operation::Retrieve) {
        // The model is emptied first, because received values go into it one by one through
        // AddControlValue.
        m_model.scmenuClearScriptClick();
        m_received = 0;
        m_firstReading.clear();
        m_phase = Phase::Retrieving;
        // One send only: values then keep arriving as answers until awaitsMoreValues says the
        // reading is over.
        submit(cmdScriptRetrieve, Filler, 1);
        m_status.WriteDebugString(QString::fromLatin1(transfer_text::RetrieveRequest));
        emit progress(QLatin1String(transfer_text::Retrieving), 0, 0);
        return;
    }
    // Store and Start both open with the init; each call counts a new pass and resets that pass's
    // progress and resend mark.
    ++m_pass;
    m_stored = 0;
    m_resent = false;
    m_phase = Phase::Init;
    submit(cmdScriptInit, Filler, ExchangeSends);
}

// Ready only when no handshake is running, the fixture type is known and the device list has
// finished its init for the active device.
bool ScriptTransfer::boardIdentified() const {
    return !m_link.handshakeRunning() && m_link.FixtureType != ftyNONE &&
           m_link.HIDDeviceList.initDone(m_link.ActiveDeviceIndex);
}

// A board just plugged in, or one whose handshake has not run or failed: nothing goes to it
// before a handshake has completed with it.
void ScriptTransfer::awaitIdentification() {
    m_phase = Phase::Connecting;
    // The connection is kept so it can be dropped after the first handshake result, or by a
    // cancel, and cannot resume a later operation.
    m_awaitingHandshake =
        connect(&m_link, &DeviceLink::handshakeEnded, this, [this](bool connected) {
            disconnect(m_awaitingHandshake);
            if (connected && m_link.ActiveDevice)
                proceed();
            else
                end(false,
                    QStringLiteral("The board did not connect: script not %1").arg(notDone()));
        });
    // Starts a handshake if none is running. If none is running afterwards, it could not start,
    // and the operation ends at once.
    if (!m_link.handshakeRunning()) m_link.OnDeviceConnect(0);
    if (m_link.handshakeRunning()) return;
    disconnect(m_awaitingHandshake);
    end(false, QStringLiteral("The board did not connect: script not %1").arg(notDone()));
}

void ScriptTransfer::submit(quint8 code, const QByteArray& payload, int sends) {
    ControllerExchange::Request request;
    request.code = code;
    request.payload = payload;
    request.sends = sends;
    request.device = m_link.ActiveDevice;
    // A retrieve is answered by its own code and stays open while awaitsMoreValues holds; every
    // other request ends on ACK or NAK.
    if (code == cmdScriptRetrieve) {
        request.answeredBy = {cmdScriptRetrieve};
        request.awaitsMore = [this] { return awaitsMoreValues(); };
    } else {
        request.answeredBy = {cmdACK, cmdNAK};
    }
    request.done = [this](Outcome outcome, quint8 reply) { answered(outcome, reply); };
    // Kept so that cancel can name the outstanding request.
    m_request = m_link.exchange().submit(std::move(request));
}

void ScriptTransfer::answered(Outcome outcome, quint8 reply) {
    m_request.reset();
    // A request that went out more than once marks the pass; passEnded then runs the pass again
    // instead of reading back.
    if (m_link.exchange().sendsMade() > 1) m_resent = true;
    // A cancel in any phase ends through endCancelled, with a message chosen by operation and
    // phase.
    if (outcome == Outcome::Cancelled) return endCancelled();
    switch (m_phase) {
    case Phase::Init:
        return initAnswered(outcome, reply);
    case Phase::Storing:
        return valueAnswered(outcome, reply);
    case Phase::Checking:
        // Checking serves both a Store's read-back and a Retrieve's second reading.
        if (m_operation == Operation::Retrieve) return secondReadingEnded(outcome);
        return readBackEnded(outcome);
    case Phase::Retrieving:
        return retrieveEnded(outcome);
    // No request is outstanding while a handshake is awaited, so no answer is expected here.
    case Phase::Connecting:
        break;
    }
}

void ScriptTransfer::cancel() {
    if (!isRunning()) return;
    // While a request is outstanding, the cancel goes through the exchange and comes back through
    // answered; while a handshake is awaited there is no request, so it ends here.
    if (m_request)
        m_link.exchange().cancel(*m_request); // ends through answered()
    else
        endCancelled();
}

void ScriptTransfer::endCancelled() {
    // Dropped first so that a handshake ending later does not resume the cancelled operation.
    disconnect(m_awaitingHandshake);
    switch (m_operation) {
    case Operation::Store:
        if (m_phase == Phase::Checking)
            return end(false, QStringLiteral("Script store cancelled while it was read back"));
        return end(false, QStringLiteral("Script store cancelled after %1 of %2 values")
                              .arg(m_stored)
                              .arg(m_words.size()));
    case Operation::Start:
        return end(false, QStringLiteral("Script start cancelled"));
    case Operation::Retrieve:
        if (m_phase == Phase::Checking)
            return end(false, QStringLiteral("Script retrieve cancelled while the script was "
                                             "read a second time"));
        return end(false,
                   QStringLiteral("Script retrieve cancelled after %1 values").arg(m_received));
    case Operation::None:
        break;
    }
}

void ScriptTransfer::end(bool ok, const QString& message) {
    // A second call does nothing; otherwise the status message is written, the operation cleared,
    // and only then are the signals emitted.
    if (!isRunning()) return;
    m_status.SbarInfoMsg(message, StatusPanel);
    m_operation = Operation::None;
    emit runningChanged(false);
    emit finished(ok, message);
}

QLatin1String ScriptTransfer::notDone() const {
    switch (m_operation) {
    case Operation::Start:
        return QLatin1String("started");
    case Operation::Retrieve:
        return QLatin1String("retrieved");
    // Store and any other operation are reported as "stored".
    default:
        return QLatin1String("stored");
    }
}

// ---- The init of Store and Start

void ScriptTransfer::initAnswered(Outcome outcome, quint8 reply) {
    switch (outcome) {
    case Outcome::Replied:
        if (reply == cmdNAK)
            return end(false, QStringLiteral("The board refused to initialize the script: "
                                             "script not %1")
                                  .arg(notDone()));
        // Start needs nothing more after the init; Store goes on to its values.
        if (m_operation == Operation::Start) return sendStart();
        m_phase = Phase::Storing;
        return storeNext();
    case Outcome::NoReply:
        return end(false, QString::fromLatin1(transfer_text::InitFailed));
    case Outcome::BoardGone:
        return end(false, QStringLiteral("The board went away: script not %1").arg(notDone()));
    case Outcome::WriteFailed:
        return end(false,
                   QStringLiteral("Writing to the board failed: script not %1").arg(notDone()));
    case Outcome::Cancelled:
        break;
    }
}

void ScriptTransfer::sendStart() {
    // The start gets no reply: it goes out at once, as motor and LED frames do.
    if (!m_link.SendToActiveDevice(cmdScriptStart, Filler))
        return end(false, m_link.ActiveDevice
                              ? QStringLiteral("Writing to the board failed: script not started")
                              : QStringLiteral("The board went away: script not started"));
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::StartRequest));
    end(true, QString::fromLatin1(transfer_text::Started));
}

// ---- Store

QString ScriptTransfer::which(int index) const {
    const Word& word = m_words.at(index);
    // The index is shown counting from 1 and out of the total, with its line and hex value.
    return QStringLiteral("value %1 of %2 (line %3, %4)")
        .arg(index + 1)
        .arg(m_words.size())
        .arg(word.line)
        .arg(hex8(word.value));
}

void ScriptTransfer::storeNext() {
    // After the last value the pass ends; an empty script goes straight to its read-back.
    if (m_stored == m_words.size()) return passEnded();
    submit(cmdScriptStoreLine, bigEndian(m_words.at(m_stored).value), ExchangeSends);
}

void ScriptTransfer::valueAnswered(Outcome outcome, quint8 reply) {
    // Taken before m_stored advances, so every message names the value that was answered.
    const QString value = which(m_stored);
    switch (outcome) {
    case Outcome::Replied:
        if (reply == cmdNAK)
            return end(false, QStringLiteral("The board refused %1: script not stored").arg(value));
        m_status.WriteDebugString(QString::fromLatin1(transfer_text::LineStoredPrefix) +
                                  hex8(m_words.at(m_stored).value));
        // Moves on only after an acknowledgement; a NAK or failure ends the store at this value.
        ++m_stored;
        emit progress(QLatin1String(transfer_text::Storing), m_stored, int(m_words.size()));
        return storeNext();
    case Outcome::NoReply:
        m_status.SbarInfoMsg(QString::fromLatin1(transfer_text::StoreFailed), StatusPanel);
        return end(false, QStringLiteral("No reply to %1: script not stored").arg(value));
    case Outcome::BoardGone:
        return end(false,
                   QStringLiteral("The board went away at %1: script not stored").arg(value));
    case Outcome::WriteFailed:
        return end(false,
                   QStringLiteral("Writing %1 to the board failed: script not stored").arg(value));
    case Outcome::Cancelled:
        break;
    }
}

// A request sent more than once may have been taken more than once (a value stored twice), and
// a read-back cannot be relied on to show it when the link loses reports: such a pass is run
// again from the init rather than checked.
void ScriptTransfer::passEnded() {
    if (!m_resent) return readBack();
    // With Passes at 2, a second pass that also needed resends gives up.
    if (m_pass >= Passes)
        return end(false,
                   QString::fromLatin1(transfer_text::LinkLostReplies) +
                       QStringLiteral(": values went out more than once in every pass, so the "
                                      "board's script may differ from the one sent: script not "
                                      "stored"));
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::LinkLostReplies) +
                              QStringLiteral(": a value went out more than once; storing the "
                                             "script once more"));
    emit progress(QLatin1String(transfer_text::Storing), 0, int(m_words.size()));
    // proceed sends the init again, and the pass restarts from the first value.
    proceed();
}

// The board's acknowledgements cannot tell every fault (a board that stores a value twice, a
// value stored otherwise than sent): only the script read back can.
void ScriptTransfer::readBack() {
    m_readBack.clear();
    m_phase = Phase::Checking;
    emit progress(QLatin1String(transfer_text::Checking), 0, int(m_words.size()));
    submit(cmdScriptRetrieve, Filler, 1);
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::RetrieveRequest));
}

QString ScriptTransfer::firstDifference() const {
    const qsizetype i = firstDifferingIndex(expected(), m_readBack);
    const QString sent = valueOrNothing(expected(), i);
    const QString back = valueOrNothing(m_readBack, i);
    // A value beyond the script sent: the line after its last.
    const int line = i < m_words.size()  ? m_words[i].line
                     : m_words.isEmpty() ? 1
                                         : m_words.constLast().line + 1;
    return QStringLiteral("line %1 (value %2: sent %3, read back %4)")
        .arg(line)
        .arg(i + 1)
        .arg(sent, back);
}

void ScriptTransfer::readBackEnded(Outcome outcome) {
    switch (outcome) {
    case Outcome::Replied:
    // Fewer values than stored is not an error in itself; the comparison below decides.
    case Outcome::NoReply: // the board sent fewer values than were stored
        break;
    case Outcome::BoardGone:
        return end(false, QStringLiteral("The board went away while its script was read back: "
                                         "script not stored"));
    case Outcome::WriteFailed:
        return end(false, QStringLiteral("Writing to the board failed while its script was "
                                         "read back: script not stored"));
    case Outcome::Cancelled:
        return;
    }
    // The lists must match in length and order.
    if (m_readBack == expected()) return end(true, QString::fromLatin1(transfer_text::Stored));
    const QString differs = QString::fromLatin1(transfer_text::ReadBackDiffers) +
                            QStringLiteral(" at ") + firstDifference();
    // Only one more pass is tried; a second difference ends the store.
    if (m_pass >= Passes) return end(false, differs + QStringLiteral(": script not stored"));
    m_status.WriteDebugString(differs + QStringLiteral(": storing it once more"));
    emit progress(QLatin1String(transfer_text::Storing), 0, int(m_words.size()));
    proceed();
}

// ---- Retrieve, and the values of a read-back

bool ScriptTransfer::awaitsMoreValues() const {
    // A read-back ends as the board ends a script: on its end line, or, for a script without
    // one, once the board has been quiet for 2000 ms. A board that sends more than was stored
    // has already differed.
    if (m_phase == Phase::Checking) {
        // Stops as soon as more values have come than expected. When the first reading was cut
        // short, it stops at exactly that count; otherwise it stops at a word with LastCMD set.
        const qsizetype count = expected().size();
        if (m_readBack.size() > count) return false;
        if (m_firstReadingCut && m_readBack.size() == count) return false;
        return m_readBack.isEmpty() || !DecodeControlValue(m_readBack.constLast()).LastCMD;
    }
    // During the first reading of a Retrieve, values are taken until the model has read an end
    // line or has stopped reading.
    return !m_model.readComplete() && !m_model.readingStopped();
}

void ScriptTransfer::onControlValue(quint32 value) {
    // While running, values are kept only in the Checking and Retrieving phases; in the other
    // phases they are ignored.
    if (!isRunning()) return;
    if (m_phase == Phase::Checking) {
        m_readBack.append(value);
        emit progress(QLatin1String(transfer_text::Checking), int(m_readBack.size()),
                      int(expected().size()));
    } else if (m_phase == Phase::Retrieving) {
        m_model.AddControlValue(value);
        // Every value is kept here too, including those the model drops after it stops, so the
        // second reading is compared with all that came.
        m_firstReading.append(value);
        ++m_received;
        emit progress(QLatin1String(transfer_text::Retrieving), m_received, 0);
    }
}

void ScriptTransfer::retrieveEnded(Outcome outcome) {
    switch (outcome) {
    // Replied means awaitsMoreValues turned false: the model has its end line or has stopped
    // reading.
    case Outcome::Replied: // the end line, or reading stopped
        break;
    case Outcome::NoReply: // nothing more for 2000 ms
        if (m_received == 0) return end(false, QStringLiteral("The board sent no script"));
        // Values without an end line fail as incomplete; values ending in one go on to the second
        // reading.
        if (!m_model.readComplete())
            return end(false,
                       QString::fromLatin1(transfer_text::RetrieveIncomplete) +
                           QStringLiteral(" %1 values without an end line: ").arg(m_received) +
                           QString::fromLatin1(transfer_text::MayBeIncomplete));
        break;
    case Outcome::BoardGone:
        return end(false, QStringLiteral("The board went away after %1 values: script not "
                                         "retrieved completely")
                              .arg(m_received));
    case Outcome::WriteFailed:
        return end(false, QStringLiteral("Writing to the board failed: script not retrieved"));
    case Outcome::Cancelled:
        return;
    }
    // The end line, or as much as the editor takes: read once more to see nothing was lost.
    m_firstReadingCut = m_model.readingStopped();
    m_readBack.clear();
    m_phase = Phase::Checking;
    emit progress(QLatin1String(transfer_text::Checking), 0, int(m_firstReading.size()));
    submit(cmdScriptRetrieve, Filler, 1);
    m_status.WriteDebugString(QString::fromLatin1(transfer_text::RetrieveRequest));
}

void ScriptTransfer::secondReadingEnded(Outcome outcome) {
    switch (outcome) {
    case Outcome::Replied:
    case Outcome::NoReply: // fewer values, or no end line, this time
        break;
    case Outcome::BoardGone:
        return end(false, QStringLiteral("The board went away while its script was read a "
                                         "second time: script not retrieved completely"));
    case Outcome::WriteFailed:
        return end(false, QStringLiteral("Writing to the board failed while its script was read "
                                         "a second time: script not retrieved"));
    case Outcome::Cancelled:
        return;
    }
    if (m_readBack == m_firstReading)
        return end(true, QString::fromLatin1(transfer_text::Retrieved));
    // First 10 values, then 9 with the ninth different: the message says value 9, then 10 values,
    // then 9.
    const qsizetype at = firstDifferingIndex(m_firstReading, m_readBack);
    end(false, QString::fromLatin1(transfer_text::ReadingsDiffer) +
                   QStringLiteral(" at value %1 (%2, then %3; %4 values, then %5): ")
                       .arg(at + 1)
                       .arg(valueOrNothing(m_firstReading, at), valueOrNothing(m_readBack, at))
                       .arg(m_firstReading.size())
                       .arg(m_readBack.size()) +
                   QString::fromLatin1(transfer_text::MayBeIncomplete));
}

QList<quint32> ScriptTransfer::expected() const {
    // For Retrieve the first reading is the reference; for Store it is the words' values in the
    // order sent.
    if (m_operation == Operation::Retrieve) return m_firstReading;
    QList<quint32> sent;
    for (const Word& word : m_words)
        sent.append(word.value);
    return sent;
}
