// The bootloader's side end to end: the upgrade's commands (connect, open, program, verify,
// device information, reset) running while the bootloader sends whatever it likes, answers
// right or wrong, stays silent, goes away and comes back, its writes fail, and the upgrade
// window closes, all fired by the input, through the program without windows on a scripted
// HID backend.
//
// Timers run at their documented periods, so a request times out only when an action fires
// its timer; once the input is used up the window closes, which must end whatever still runs.
// Checked along the way: one request on the wire at a time; a request ends as answered only
// after a report that answers it has arrived; every command ends exactly once; no command
// ends ok after one of its requests went unanswered, and no verify is shown as passed unless
// its command ended ok; the memory ranges stay bounded.
//
// The bootloader's replies may come late, after their request timed out, when the input
// answers an earlier request; a reply lost is one never sent. Each reply is tagged with the
// request it was sent for, and no request may end answered by a reply tagged for another.
// Firing the settle timer is the quiet time passing: requests that have ended can no longer be
// answered then, since a reply later than that is outside what the link is built for.

#include "app/AppCore.h"
#include "fuzz/FuzzInput.h"
#include "platform/HidController.h"
#include "tests/FakeHidBackend.h"
#include "tests/HeadlessPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QtEndian>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

namespace {

constexpr quint16 BootloaderVendorId = 0x04D8;
constexpr quint16 BootloaderProductId = 0x003C;
constexpr quint32 ProgramStart = 0x1000;
// Turns of the event loop after the input ends and the window has closed: a command still
// running then never ends.
constexpr int IdleTurnsAllowed = 200;

QTemporaryDir* scratch = nullptr;
QString hexFile;

// Fires a running timer as its period ending would.
bool fire(QTimer& timer) {
    if (!timer.isActive()) return false;
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(&timer, &tick);
    return true;
}

bool isRequest(quint8 code) {
    return code == boot::bootQuery || code == boot::bootExtQuery || code == boot::bootGetData;
}

class Scenario : public QObject {
public:
    explicit Scenario(FuzzInput& input) : m_in(input) {
        auto fake = std::make_unique<FakeHidBackend>();
        m_backend = fake.get();
        m_controller = std::make_unique<platform::HidController>(std::move(fake));
        AppCore::Options options;
        options.programDir = scratch->path();
        options.timing = Timing{1};
        options.logFiles = false;
        m_core = std::make_unique<AppCore>(options, *m_controller, m_prompts);
        FUZZ_CHECK(m_core->create());
        m_core->show();
        upgrade().windowCreated(QString());
        m_controller->start();

        QObject::connect(&upgrade(), &FirmwareUpgrade::finished, this,
                         [this](FirmwareUpgrade::Command command, bool ok) { ended(command, ok); });
        QObject::connect(&upgrade().memoUpgradeConsole, &Console::cleared, this,
                         [this] { m_linesAtStart = 0; });
        BootExchange& exchange = upgrade().bootloader.exchange();
        QObject::connect(&exchange, &BootExchange::requestEnded, this,
                         [this](quint8, BootExchange::Outcome outcome) { requestEnded(outcome); });
        // Connected after the exchange: runs once the exchange has taken the packet.
        QObject::connect(&link(), &DeviceLink::bootPacketReceived, this,
                         [this](const QByteArray& packet) { packetTaken(packet); });
        plugBootloader();
    }
    ~Scenario() override {
        m_core.reset();
        m_controller.reset();
    }

    void run() {
        while (!m_in.empty()) {
            act(m_in.byte());
            settle();
        }
        // The window closes: whatever runs ends, at once or once its ends are handled.
        upgrade().windowClosed();
        for (int turn = 0; m_command && turn < IdleTurnsAllowed; ++turn)
            QCoreApplication::processEvents();
        // Replaying one input with VORELDESK_FUZZ_CONSOLE set shows what the upgrade said.
        if (qEnvironmentVariableIsSet("VORELDESK_FUZZ_CONSOLE"))
            for (const QString& line : upgrade().memoUpgradeConsole.lines())
                std::fprintf(stderr, "%s\n", qPrintable(line));
        FUZZ_CHECK(!m_command);
        FUZZ_CHECK(!upgrade().busy());
        checkRanges();
    }

private:
    FirmwareUpgrade& upgrade() { return m_core->upgrade; }
    DeviceLink& link() { return m_core->link; }

    // Handles what is queued (scans, received reports, program steps), as the event loop does
    // between two things happening.
    void settle() { QCoreApplication::processEvents(); }

    void act(quint8 action) {
        switch (action % 10) {
        case 0: // a report of any bytes
            sendReport(m_in.bytes(m_in.byte() % 65));
            break;
        case 1: // the reply a request written asks for, or one for another address
            answer(m_in.byte());
            break;
        case 2:
            fire(upgrade().bootloader.exchange().requestTimer());
            break;
        case 3:
            fire(const_cast<QTimer&>(upgrade().bootloader.timerPICResponse()));
            break;
        case 4:
            if (m_device) m_backend->unplug(m_device);
            m_device.reset();
            break;
        case 5:
            plugBootloader();
            break;
        case 6:
            upgrade().windowClosed();
            break;
        case 7:
            command(m_in.byte());
            break;
        case 8:
            if (m_device) m_device->failWrites = !m_device->failWrites;
            break;
        default: // the settle time passes
            expireEnded();
            fire(upgrade().bootloader.exchange().settleTimer());
            break;
        }
    }

    void plugBootloader() {
        if (m_device) return;
        m_unanswered.clear(); // a bootloader arriving anew answers nothing asked of the last
        m_device = m_backend->plug(BootloaderVendorId, BootloaderProductId);
        m_device->onWrite = [this](const QByteArray& report) { written(report.mid(1)); };
        settle(); // the scan that reserves it
        link().OnBootLoader();
    }

    void sendReport(const QByteArray& bytes, std::optional<quint64> sentFor = std::nullopt) {
        if (!m_device || !m_device->open) return;
        const QByteArray report = bytes.leftJustified(boot::ReportSize, '\0');
        // A report that answers the request on the wire lets it end as answered.
        if (m_onWire && !report.isEmpty() && quint8(report[0]) == replyCodeOf(*m_onWire) &&
            (quint8(report[0]) != boot::bootGetData ||
             BootExchange::replyAddress(report) == BootExchange::replyAddress(*m_onWire)))
            m_answerSent = true;
        m_sent.push_back({report, sentFor});
        m_device->sendReport(report);
    }

    // A report has reached the exchange; if it ended a request as answered and was sent for a
    // request, it must have been sent for that one.
    void packetTaken(const QByteArray& packet) {
        while (!m_sent.empty() && m_sent.front().report != packet)
            m_sent.pop_front();
        if (m_sent.empty()) return;
        const std::optional<quint64> sentFor = m_sent.front().sentFor;
        m_sent.pop_front();
        // A report sent for no request (any bytes the bootloader likes) may answer one.
        if (const std::optional<quint64> answered = std::exchange(m_answered, std::nullopt))
            FUZZ_CHECK(!sentFor || sentFor == answered);
    }

    // Requests that have ended are answered no more once the settle time has passed.
    void expireEnded() {
        std::erase_if(m_unanswered, [this](const Written& written) {
            return !m_onWire || written.serial != m_onWireSerial;
        });
    }

    static quint8 replyCodeOf(const QByteArray& request) { return quint8(request[0]); }

    void answer(quint8 how) {
        if (m_unanswered.empty()) return;
        // The request written last, or the oldest one still to be answered: a late reply.
        const Written written = m_in.byte() % 2 ? m_unanswered.front() : m_unanswered.back();
        const QByteArray& request = written.report;
        std::optional<quint64> sentFor = written.serial;
        QByteArray reply(boot::ReportSize, '\0');
        reply[0] = request[0];
        switch (quint8(request[0])) {
        case boot::bootQuery:
            reply[1] = char(how % 8 == 0 ? m_in.byte() : boot::DataFieldSize);
            reply[2] = 1;
            reply[3] = char(MemProgram);
            qToLittleEndian<quint32>(ProgramStart, reply.data() + 4);
            qToLittleEndian<quint32>(quint32(m_in.byte()) * 3, reply.data() + 8);
            break;
        case boot::bootExtQuery:
            reply.replace(1, 28, m_in.bytes(28).leftJustified(28, '\0'));
            break;
        case boot::bootGetData: {
            const quint32 asked = BootExchange::replyAddress(request);
            const quint32 address = how % 8 == 1 ? asked + m_in.byte() + 1 : asked;
            if (address != asked) sentFor.reset(); // not a reply to it: the board's mistake
            const int count = how % 4 == 2 ? m_in.byte() % 59 : quint8(request[5]);
            qToLittleEndian<quint32>(address, reply.data() + 1);
            reply[5] = char(count);
            // The image's own bytes, so a verify can pass, unless the input says otherwise.
            const ProgramDataType& image = upgrade().image.ProgramBuffer;
            for (int i = 0; i < count && i < boot::DataFieldSize; ++i) {
                const quint32 at = address + quint32(i);
                const quint8 byte = how % 8 == 3        ? m_in.byte()
                                    : at < image.size() ? image[at]
                                                        : quint8(0xFF);
                reply[boot::ReportSize - count + i] = char(byte);
            }
            break;
        }
        default:
            return;
        }
        sendReport(reply, sentFor);
    }

    void command(quint8 which) {
        const bool refused = upgrade().busy();
        const auto start = [&](FirmwareUpgrade::Command command) {
            if (refused) return false;
            m_command = command;
            m_commandUnanswered = false;
            m_linesAtStart = int(upgrade().memoUpgradeConsole.lines().size());
            return true;
        };
        switch (which % 8) {
        case 0:
            if (start(FirmwareUpgrade::Command::Connect)) upgrade().connectOnShow();
            break;
        case 1:
            if (start(FirmwareUpgrade::Command::Open)) upgrade().openHexFile(hexFile);
            break;
        case 2:
        case 3:
            if (!start(FirmwareUpgrade::Command::Program)) break;
            m_programVerifies = which % 8 == 2;
            upgrade().programCommand(m_programVerifies);
            break;
        case 4:
            if (start(FirmwareUpgrade::Command::Verify)) upgrade().verifyCommand();
            break;
        case 5:
            if (start(FirmwareUpgrade::Command::DeviceInfo)) upgrade().deviceInfo();
            break;
        case 6:
            if (start(FirmwareUpgrade::Command::ExtDeviceInfo)) upgrade().extDeviceInfo();
            break;
        default:
            if (start(FirmwareUpgrade::Command::Reset)) upgrade().resetDevice();
            break;
        }
    }

    void written(const QByteArray& report) {
        const quint8 code = quint8(report[0]);
        if (!isRequest(code)) return;
        FUZZ_CHECK(!m_onWire); // one request on the wire at a time
        m_onWire = report;
        m_onWireSerial = ++m_serial;
        m_unanswered.push_back({report, m_onWireSerial});
        m_answerSent = false;
    }

    void requestEnded(BootExchange::Outcome outcome) {
        if (outcome == BootExchange::Outcome::Replied) {
            FUZZ_CHECK(m_onWire && m_answerSent);
            // Answered: the board has nothing more to say to it.
            m_answered = m_onWireSerial;
            std::erase_if(m_unanswered, [this](const Written& written) {
                return written.serial == m_onWireSerial;
            });
        }
        if (outcome != BootExchange::Outcome::Replied) m_commandUnanswered = true;
        m_onWire.reset();
    }

    void ended(FirmwareUpgrade::Command command, bool ok) {
        FUZZ_CHECK(m_command && *m_command == command); // ends once, and only what was started
        m_command.reset();
        const QStringList lines = upgrade().memoUpgradeConsole.lines().mid(m_linesAtStart);
        if (ok) {
            FUZZ_CHECK(!m_commandUnanswered);
            const bool verified =
                command == FirmwareUpgrade::Command::Verify ||
                (command == FirmwareUpgrade::Command::Program && m_programVerifies);
            if (verified) FUZZ_CHECK(!lines.isEmpty() && lines.last() == "Verify passed!");
        } else {
            FUZZ_CHECK(!lines.contains("Verify passed!"));
        }
        checkRanges();
    }

    void checkRanges() {
        for (const MemoryRangeRec& range : upgrade().image.DeviceData.MemoryRanges) {
            if (range.MemoryRange == MemNone) continue;
            FUZZ_CHECK(range.MemoryStart <= range.MemoryEnd);
            FUZZ_CHECK(range.MemoryEnd <= MemoryImage::MaxImageSize);
        }
        FUZZ_CHECK(upgrade().image.ProgramBuffer.size() <= size_t(MemoryImage::MaxImageSize));
    }

    FuzzInput& m_in;
    HeadlessPrompts m_prompts;
    FakeHidBackend* m_backend = nullptr;
    std::unique_ptr<platform::HidController> m_controller;
    std::unique_ptr<AppCore> m_core;
    std::shared_ptr<FakeHidBackend::Device> m_device;
    struct Written {
        QByteArray report;
        quint64 serial = 0;
    };
    struct Sent {
        QByteArray report;
        std::optional<quint64> sentFor; // the request it answers; none for any other report
    };
    std::optional<QByteArray> m_onWire; // the request written and not yet ended
    quint64 m_onWireSerial = 0;
    quint64 m_serial = 0;              // requests written so far
    std::deque<Written> m_unanswered;  // requests the bootloader may still answer
    std::deque<Sent> m_sent;           // reports sent and not yet taken, oldest first
    std::optional<quint64> m_answered; // the request the packet being taken answered
    bool m_answerSent = false;         // a report answering m_onWire has been sent
    std::optional<FirmwareUpgrade::Command> m_command; // started and not yet ended
    bool m_commandUnanswered = false; // a request of the running command went unanswered
    bool m_programVerifies = false;   // the Program command last asked for verifies
    int m_linesAtStart = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(fuzzScratchBase() + QStringLiteral("/voreldesk-boot-XXXXXX"));
    scratch = &dir;
    QDir::setCurrent(scratch->path());
    // Sixteen bytes at the start of the program range: within any range the input reports
    // that is long enough to hold them.
    hexFile = QDir(scratch->path()).filePath(QStringLiteral("image.hex"));
    QFile file(hexFile);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(":10100000000102030405060708090A0B0C0D0E0F68\n:00000001FF\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    Scenario(input).run();
    return 0;
}
