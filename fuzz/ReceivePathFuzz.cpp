// The receive path end to end: the board's reports, unplug and replug, the handshake, poll
// ticks, reply time-outs, the command window's commands and the script's store, retrieve and
// start with their cancel, and the main window's close, driven through the program without
// windows on a scripted HID backend.
//
// The input is a list of actions. Message boxes are nested event loops in which the actions go
// on (a modal box blocks the user's commands, not the board, the system or the timers) until
// an action closes the box. Timers run at their documented periods, so they only tick when an
// action fires them; once the input is used up, the boxes close and the reply time-outs run
// out, so every operation must end. Checked along the way: no message box opens inside
// another, the link never holds a reference to a device that is gone, the receive queue does
// not keep what it was sent, one request is on the wire at a time, every operation ends exactly
// once, and none ends in success after a request of it went unanswered or refused.
//
// Besides the input's own frames, the board answers every request as a board does: its replies
// wait in order until the input delivers them (at once, or late, after the request's time-out
// has been fired) or loses them. Each such reply is tagged with the request it answers, and no
// request may take a reply tagged for another (a query asked again with the same frame may take
// the answer to its earlier asking). Firing the settle timer is the quiet time passing: replies
// still held for requests that have ended are then lost, since a reply later than that is
// outside what the link is built for. A store that ends as stored leaves on the board exactly
// the values of the script.

#include "app/AppCore.h"
#include "core/Prompts.h"
#include "fuzz/FuzzInput.h"
#include "platform/HidController.h"
#include "tests/FakeHidBackend.h"
#include "tests/HeadlessPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr quint16 BoardVendorId = 4617;
constexpr quint16 BoardProductId = 54;
// After the input ends, this many idle turns of the event loop without every wait having
// returned means one of them does not end.
constexpr int IdleTurnsAllowed = 500;
// Unread bytes left once every message is handled: a header and the longest frame's rest.
constexpr int MaxUnreadWhenIdle = 4 + 255 + 1;

QTemporaryDir* programDir = nullptr;

class NestedLoopPrompts : public HeadlessPrompts {
public:
    void showMessage(Kind, const QString&) override { openBox(); }
    void postMessage(Kind, const QString&) override { ++postedMessages; }
    bool askOkCancel(Kind, const QString&, Default) override {
        openBox();
        return true;
    }

    std::vector<QEventLoop*> boxes; // open boxes, innermost last
    int postedMessages = 0;

private:
    void openBox() {
        // The user cannot act while a modal box is open; a second box can only come from
        // the board, the system or a timer, which must never block on the user.
        FUZZ_CHECK(boxes.empty());
        QEventLoop box;
        boxes.push_back(&box);
        box.exec();
        boxes.pop_back();
    }
};

// Fires a running timer as its period ending would.
bool fire(QTimer& timer) {
    if (!timer.isActive()) return false;
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(&timer, &tick);
    return true;
}

QByteArray frame(quint8 code, const QByteArray& payload) {
    return BuildPacket(code, payload);
}

// Request frames the link sends through its exchange engine; the others wait for no reply.
bool isRequest(quint8 code) {
    switch (code) {
    case cmdGetBoardType:
    case cmdGetSerialNumber:
    case cmdGetFirmwareVer:
    case cmdGetAPILevel:
    case cmdScriptInit:
    case cmdScriptStoreLine:
    case cmdScriptRetrieve:
        return true;
    default:
        return false;
    }
}

// Watches the operations from outside: each ends once, one request is on the wire at a time,
// and no success follows a request of its own that got no acknowledgement.
class OperationWatch {
public:
    void attach(AppCore& core) {
        ScriptTransfer& transfer = core.scriptTransfer;
        DeviceLink& link = core.link;
        QObject::connect(&transfer, &ScriptTransfer::runningChanged, [this](bool running) {
            if (!running) return;
            ++transfersStarted;
            transferUnanswered = false;
        });
        QObject::connect(&transfer, &ScriptTransfer::finished, [this](bool ok, const QString&) {
            ++transfersEnded;
            FUZZ_CHECK(transfersEnded == transfersStarted);
            FUZZ_CHECK(!ok || !transferUnanswered);
        });
        QObject::connect(&core.console, &Console::lineAppended, [this](const QString& line) {
            if (line == QLatin1String("Sent connection request")) ++handshakesStarted;
        });
        QObject::connect(&link, &DeviceLink::handshakeEnded, [this](bool connected) {
            ++handshakesEnded;
            FUZZ_CHECK(handshakesEnded == handshakesStarted);
            FUZZ_CHECK(!connected || (lastEnded == cmdGetAPILevel && lastReplied));
        });
        QObject::connect(
            &link.exchange(), &ControllerExchange::requestEnded,
            [this, &transfer](quint8 code, ControllerExchange::Outcome outcome, quint8 reply) {
                lastEnded = code;
                lastReplied = outcome == ControllerExchange::Outcome::Replied;
                if (code == onWire) onWire.reset();
                const bool acknowledged = lastReplied && reply == cmdACK;
                if (transfer.isRunning() && (code == cmdScriptInit || code == cmdScriptStoreLine) &&
                    !acknowledged)
                    transferUnanswered = true;
            });
    }
    // A report the link wrote to the board: a request while another is on the wire is wrong,
    // unless it is the same one sent again.
    void written(const QByteArray& report) {
        FUZZ_CHECK(!closed);
        if (report.size() < 4 || !isRequest(quint8(report[3]))) return;
        const quint8 code = quint8(report[3]);
        FUZZ_CHECK(!onWire || (*onWire == code && report == lastRequest));
        onWire = code;
        lastRequest = report;
    }
    // Once nothing runs any more, every operation has ended.
    void checkAllEnded(AppCore& core) const {
        FUZZ_CHECK(!core.scriptTransfer.isRunning());
        FUZZ_CHECK(!core.link.handshakeRunning());
        FUZZ_CHECK(!core.link.exchange().onWire());
        FUZZ_CHECK(transfersEnded == transfersStarted);
        FUZZ_CHECK(handshakesEnded == handshakesStarted);
    }

    bool closed = false; // the main window has closed: nothing may be written any more
    const QByteArray& requestOnWire() const { return lastRequest; }

private:
    int transfersStarted = 0;
    int transfersEnded = 0;
    bool transferUnanswered = false;
    int handshakesStarted = 0;
    int handshakesEnded = 0;
    quint8 lastEnded = 0;
    bool lastReplied = false;
    std::optional<quint8> onWire;
    QByteArray lastRequest;
};

class Scenario : public QObject {
public:
    explicit Scenario(FuzzInput& input) : m_in(input) {
        // Each input starts afresh: no numbers taken, and no data file growing run after run.
        QFile::remove(QDir(programDir->path()).filePath(SerialNumberDatabase::FileName));
        QFile::remove(LogFiles::dataFileName(QString::number(BoardProductId)));
        auto fake = std::make_unique<FakeHidBackend>();
        m_backend = fake.get();
        m_controller = std::make_unique<platform::HidController>(std::move(fake));
        AppCore::Options options;
        options.programDir = programDir->path();
        options.timing = Timing{1};
        m_core = std::make_unique<AppCore>(options, *m_controller, m_prompts);
        FUZZ_CHECK(m_core->create());
        m_core->show();
        m_watch.attach(*m_core);
        watchTakenReplies();
        m_controller->start();
        plugBoard(m_backend->plug(BoardVendorId, BoardProductId));
    }
    ~Scenario() override {
        m_core.reset();
        m_controller.reset();
    }

    void run() {
        schedule();
        m_top.exec();
        m_running = false;
        dumpConsole();
        FUZZ_CHECK(m_prompts.boxes.empty());
        m_watch.checkAllEnded(*m_core);
        checkReferences();
        const RxQueue& queue = m_core->link.rxQueue();
        FUZZ_CHECK(queue.QCount() <= queue.RxQueueSize());
        // Once every message is handled, at most a frame waiting for its rest is unread: a queue
        // that keeps what it was sent fills up and drops the board's replies.
        FUZZ_CHECK(queue.QCount() <= MaxUnreadWhenIdle);
    }

private:
    DeviceLink& link() { return m_core->link; }

    // Replaying one input with VORELDESK_FUZZ_CONSOLE set shows what the program said.
    void dumpConsole() const {
        if (qEnvironmentVariableIsSet("VORELDESK_FUZZ_CONSOLE"))
            for (const QString& line : m_core->console.lines())
                std::fprintf(stderr, "%s\n", qPrintable(line));
    }

    void schedule() {
        if (m_running) QMetaObject::invokeMethod(this, &Scenario::step, Qt::QueuedConnection);
    }

    void step() {
        checkReferences();
        if (!m_in.empty() && !m_watch.closed) {
            act(m_in.byte());
        } else if (!m_prompts.boxes.empty()) {
            m_prompts.boxes.back()->quit();
        } else if (!fireReplyTimeOut()) {
            m_top.quit();
            FUZZ_CHECK(++m_idleTurns < IdleTurnsAllowed);
        }
        schedule();
    }

    // The reply time-outs: the request's on the wire, then an attempt of the handshake that
    // got an answer it could not go on with.
    bool fireReplyTimeOut() {
        return fire(link().exchange().timer()) || fire(link().handshake().attemptTimer()) ||
               fireSettle();
    }

    void plugBoard(std::shared_ptr<FakeHidBackend::Device> board) {
        m_board = std::move(board);
        // A board plugged in anew starts with an empty script memory and no replies held.
        m_boardScript.clear();
        m_held.clear();
        m_board->onWrite = [this](const QByteArray& report) {
            m_watch.written(report);
            boardTakes(report);
        };
    }

    // ---- The board's own replies, tagged with the request they answer

    void watchTakenReplies() {
        QObject::connect(&link().exchange(), &ControllerExchange::requestEnded,
                         [this](quint8, ControllerExchange::Outcome outcome, quint8) {
                             if (outcome != ControllerExchange::Outcome::Replied) return;
                             checkTakenReply();
                             // What the board still holds for it would have come right behind
                             // the reply that ended it (a script's values, or its own reply
                             // when a frame of the input's answered first): long before any
                             // later request, as strays.
                             std::erase_if(m_held, [this](const HeldReply& held) {
                                 return held.request == m_lastWritten;
                             });
                         });
        QObject::connect(&link(), &DeviceLink::controlValueReceived,
                         [this](quint32) { checkTakenReply(); });
        ScriptTransfer& transfer = m_core->scriptTransfer;
        QObject::connect(&transfer, &ScriptTransfer::runningChanged, [this](bool running) {
            if (!running) return;
            m_storeRunning = m_storeAsked;
            m_storedWords.clear();
            m_core->script.EmitScriptWords(
                [this](quint32 value, int) { m_storedWords.push_back(value); });
        });
        QObject::connect(&transfer, &ScriptTransfer::finished, [this](bool ok, const QString&) {
            // Stored means the board holds exactly the script: no value twice, none missing.
            if (ok && m_storeRunning) FUZZ_CHECK(m_boardScript == m_storedWords);
        });
    }

    struct HeldReply {
        ControllerExchange::Id request; // the request on the wire when its frame was written
        QByteArray requestFrame;        // that frame as written
        QByteArray reply;               // one frame
    };

    static bool isQuery(quint8 code) {
        return code == cmdGetBoardType || code == cmdGetSerialNumber || code == cmdGetFirmwareVer ||
               code == cmdGetAPILevel;
    }

    // Acts on a request as the board does and holds its replies back for the input to deliver.
    void boardTakes(const QByteArray& report) {
        if (report.size() < 5 || quint8(report[1]) != 0xFF || quint8(report[2]) != 0xFF) return;
        const quint8 code = quint8(report[3]);
        const std::optional<ControllerExchange::Id> id = link().exchange().currentId();
        if (!isRequest(code) || !id) return;
        m_lastWritten = *id;
        const auto hold = [&](const QByteArray& reply) { m_held.push_back({*id, report, reply}); };
        switch (code) {
        case cmdGetBoardType:
            hold(frame(code, QByteArray(1, '\0') + "Vorel Ctrl 1"));
            break;
        case cmdGetSerialNumber:
            hold(frame(code, "VD000001"));
            break;
        case cmdGetFirmwareVer:
            hold(frame(code, QByteArray::fromHex("0100")));
            break;
        case cmdGetAPILevel:
            hold(frame(code, QByteArray::fromHex("0300")));
            break;
        case cmdScriptRetrieve:
            for (quint32 value : m_boardScript) {
                const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8),
                                      char(value)};
                hold(frame(code, QByteArray(bytes, 4)));
            }
            break;
        case cmdScriptInit:
            m_boardScript.clear();
            hold(frame(cmdACK, QByteArray(1, '\0')));
            break;
        case cmdScriptStoreLine:
            m_boardScript.push_back(quint32(quint8(report[5])) << 24 | quint8(report[6]) << 16 |
                                    quint8(report[7]) << 8 | quint8(report[8]));
            hold(frame(cmdACK, QByteArray(1, '\0')));
            break;
        default:
            hold(frame(cmdACK, QByteArray(1, '\0')));
            break;
        }
    }

    // Delivers the oldest held reply. When nothing else is waiting to be parsed, its frame alone
    // is dispatched here, so what it answers is known: the request on the wire, which must be
    // the one it was sent for.
    void deliverHeld() {
        if (m_held.empty() || !m_board || !m_board->open) return;
        const HeldReply held = m_held.front();
        m_held.pop_front();
        const RxQueue& queue = link().rxQueue();
        bool clean = !link().parser().InPacket();
        for (int i = 0; clean && i < queue.QCount(); ++i)
            clean = queue.PeekQByte(i) != 0xFF;
        if (!clean) return sendReport(held.reply);
        m_delivering = &held;
        m_onWireAtDelivery = link().exchange().currentId();
        m_requestAtDelivery = m_watch.requestOnWire();
        sendReport(held.reply);
        QCoreApplication::sendPostedEvents(&link(), LinkMessage::eventType(link_message::PacketRx));
        m_delivering = nullptr;
    }

    // A request took the reply being delivered.
    void checkTakenReply() {
        if (!m_delivering) return;
        const bool ownReply = m_onWireAtDelivery && *m_onWireAtDelivery == m_delivering->request;
        const bool sameQuestion = m_requestAtDelivery == m_delivering->requestFrame &&
                                  m_requestAtDelivery.size() > 3 &&
                                  isQuery(quint8(m_requestAtDelivery[3]));
        if (!(ownReply || sameQuestion)) dumpConsole();
        FUZZ_CHECK(ownReply || sameQuestion);
    }

    // The quiet time passes: what is still held for requests that have ended never comes.
    bool fireSettle() {
        const std::optional<ControllerExchange::Id> onWire = link().exchange().currentId();
        std::erase_if(m_held, [&](const HeldReply& held) { return held.request != onWire; });
        return fire(link().exchange().settleTimer()) || fire(link().exchange().unawaitedTimer());
    }

    void act(quint8 action) {
        switch (action % 21) {
        case 0: // a report of any bytes and any length up to 64, as a device may send it
            if (m_board && m_board->open) m_board->handlers.report(0, m_in.bytes(m_in.byte() % 65));
            break;
        case 1: { // a report holding one frame
            const quint8 code = m_in.byte();
            sendReport(frame(code, m_in.bytes(m_in.byte() % 60)));
            break;
        }
        case 2: // one of the board's handshake replies
            sendReport(handshakeReply(m_in.byte()));
            break;
        case 3:
            if (m_board) m_backend->unplug(m_board);
            m_board.reset();
            break;
        case 4:
            if (!m_board) plugBoard(m_backend->plug(BoardVendorId, BoardProductId));
            break;
        case 5: // unplugged and plugged in again before the next scan
            if (m_board) m_backend->remove(m_board->info.key);
            plugBoard(m_backend->add(QStringLiteral("replugged:%1").arg(++m_replugs), {},
                                     BoardVendorId, BoardProductId));
            m_backend->notify();
            break;
        case 6: // a device the program does not know comes or goes
            if (m_stranger) {
                m_backend->unplug(m_stranger);
                m_stranger.reset();
            } else {
                m_stranger = m_backend->plug(0x1234, 0x5678);
            }
            break;
        case 7:
            fire(link().timerInterval());
            break;
        case 8:
            fireReplyTimeOut();
            break;
        case 9:
            if (!m_prompts.boxes.empty()) m_prompts.boxes.back()->quit();
            break;
        case 10:
            serviceCommand(m_in.byte());
            break;
        case 11:
            if (m_board) m_board->failWrites = !m_board->failWrites;
            break;
        case 12: // one of the board's replies to the script's requests
            sendReport(scriptReply(m_in.byte()));
            break;
        case 13:
            if (m_prompts.boxes.empty()) storeScript(m_in.byte());
            break;
        case 14:
            m_storeAsked = false;
            if (m_prompts.boxes.empty()) m_core->scriptTransfer.scmenuRetrieveScriptClick();
            break;
        case 15:
            m_storeAsked = false;
            if (m_prompts.boxes.empty()) m_core->scriptTransfer.scmenuStartScriptClick();
            break;
        case 16:
            if (m_prompts.boxes.empty()) m_core->scriptTransfer.cancel();
            break;
        case 17: // the main window closes: every operation ends, then nothing more is sent
            if (!m_prompts.boxes.empty()) break;
            m_core->close();
            m_watch.checkAllEnded(*m_core);
            m_watch.closed = true;
            break;
        case 18: // the board's oldest reply arrives, however late
            deliverHeld();
            break;
        case 19: // the board's oldest reply is lost on the way
            if (!m_held.empty()) m_held.pop_front();
            break;
        case 20:
            fireSettle();
            break;
        }
    }

    // A script of one to four values from the input, stored on the board.
    void storeScript(quint8 length) {
        ScriptModel& script = m_core->script;
        script.scmenuClearScriptClick();
        for (int i = 0; i <= length % 4; ++i) {
            const QByteArray bytes = m_in.bytes(4).leftJustified(4, '\0');
            script.AddControlValue(quint32(quint8(bytes[0])) << 24 | quint8(bytes[1]) << 16 |
                                   quint8(bytes[2]) << 8 | quint8(bytes[3]));
        }
        m_storeAsked = true;
        m_core->scriptTransfer.scmenuStoreScriptClick();
    }

    // An acknowledgement, a refusal, or one value of a script sent back, with the value's bytes
    // from the input.
    QByteArray scriptReply(quint8 which) {
        switch (which % 3) {
        case 0:
            return frame(cmdACK, QByteArray(1, '\0'));
        case 1:
            return frame(cmdNAK, QByteArray(1, '\0'));
        default:
            return frame(cmdScriptRetrieve, m_in.bytes(4).leftJustified(4, '\0'));
        }
    }

    // A report as the board sends it: zeros after the frame up to 64 bytes.
    void sendReport(const QByteArray& bytes) {
        if (m_board) m_board->sendReport(bytes);
    }

    static QByteArray handshakeReply(quint8 which) {
        switch (which % 6) {
        case 0:
            return frame(cmdGetBoardType, QByteArray(1, '\0') + "Vorel Ctrl 1");
        case 1:
            return frame(cmdGetSerialNumber, "VD000001");
        case 2:
            return frame(cmdGetFirmwareVer, QByteArray::fromHex("0100"));
        case 3:
            return frame(cmdGetAPILevel, QByteArray::fromHex("0300"));
        case 4:
            return frame(cmdGetAPILevel, QByteArray::fromHex("0200"));
        default:
            return frame(cmdACK, QByteArray(1, '\0'));
        }
    }

    // The command window's buttons; a modal box keeps the user from pressing them.
    void serviceCommand(quint8 which) {
        if (!m_prompts.boxes.empty()) return;
        ServiceCommands& service = m_core->service;
        switch (which % 7) {
        case 0:
        case 1: {
            const auto result = service.setSerialNumber(which % 7 == 0, QStringLiteral("AB123456"));
            if (!result.error.isEmpty())
                m_prompts.showMessage(platform::Prompts::Kind::Error, result.error);
            break;
        }
        case 2:
            service.flashDump(which % 101, 0);
            break;
        case 3:
            service.flashTest(0);
            break;
        default:
            service.test(which % 7 - 3);
            break;
        }
    }

    // Every device the link refers to is still on the controller's list.
    void checkReferences() {
        std::vector<platform::HidDevice*> present;
        m_controller->Enumerate([&present](platform::HidDevice* device, int) {
            present.push_back(device);
            return true;
        });
        const auto listed = [&present](platform::HidDevice* device) {
            return !device || std::find(present.begin(), present.end(), device) != present.end();
        };
        FUZZ_CHECK(listed(link().ActiveDevice));
        FUZZ_CHECK(listed(link().SecondDevice));
        FUZZ_CHECK(listed(link().BootloaderDevice));
        FUZZ_CHECK(listed(link().WriteTarget));
    }

    FuzzInput& m_in;
    NestedLoopPrompts m_prompts;
    OperationWatch m_watch;
    FakeHidBackend* m_backend = nullptr;
    std::unique_ptr<platform::HidController> m_controller;
    std::unique_ptr<AppCore> m_core;
    std::shared_ptr<FakeHidBackend::Device> m_board;
    std::shared_ptr<FakeHidBackend::Device> m_stranger;
    QEventLoop m_top;
    bool m_running = true;
    int m_idleTurns = 0;
    int m_replugs = 0;
    std::deque<HeldReply> m_held;       // the board's replies not yet delivered, oldest first
    std::vector<quint32> m_boardScript; // the board's script memory
    const HeldReply* m_delivering = nullptr;
    ControllerExchange::Id m_lastWritten = 0; // the request the board took last
    std::optional<ControllerExchange::Id> m_onWireAtDelivery;
    QByteArray m_requestAtDelivery;
    bool m_storeAsked = false;   // the transfer asked for last is a store
    bool m_storeRunning = false; // the transfer running is a store
    std::vector<quint32> m_storedWords;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's UNIX event dispatcher: with the glib one, events already queued wait inside a
    // nested loop until something new is posted.
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    // Settings that configure the board and unlock the command window; the log files go to the
    // same folder.
    static QTemporaryDir dir(fuzzScratchBase() + QStringLiteral("/voreldesk-fuzz-XXXXXX"));
    programDir = &dir;
    QDir::setCurrent(programDir->path());
    QFile settings(QDir(programDir->path()).filePath(QStringLiteral("VorelController1.INI")));
    if (!settings.open(QIODevice::WriteOnly)) return 1;
    settings.write("[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\nDebug Window=OkGoNow\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Scenario(input).run();
    return 0;
}
