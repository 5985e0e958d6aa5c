#pragma once

#include "core/Timing.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class DeviceLink;
class ReplyTimeout;
class ScriptModel;
class StatusMessages;
namespace platform {
class HidDevice;
}

namespace transfer_text {
constexpr const char* InitFailed = "Unable to initialize script!";
constexpr const char* StoreFailed = "Unable to store script!";
constexpr const char* Stored = "Script stored";
constexpr const char* Started = "Script Started";
constexpr const char* Retrieved = "Script Retrieved";
constexpr const char* LineStoredPrefix = "Script line stored: ";
constexpr const char* StartRequest = "Start Script request";
constexpr const char* RetrieveRequest = "Retrieve Script request";
} // namespace transfer_text

// Store, Start and Retrieve Script: the script's exchanges with the board, as operations that
// the editor window and a command line drive alike. One operation runs at a time; each reports
// progress (values done of total) and ends exactly once with finished(), in the status bar and
// the console. Store and Start run their waits in nested event loops and return when they end;
// Retrieve returns once its request is sent and ends when the script is complete, when no
// value has come for one reply time-out, or when the board goes away.
class ScriptTransfer : public QObject {
    Q_OBJECT
public:
    enum class Reply { Ack, Nak, NoReply, NoBoard };

    ScriptTransfer(DeviceLink& link, StatusMessages& status, ReplyTimeout& timeout,
                   ScriptModel& model, Timing timing, QObject* parent = nullptr);

    // One exchange: up to four sends 2000 ms apart until cmdACK or cmdNAK comes back. The
    // failure texts go to panel 1; a stored value is logged to the console.
    Reply ScriptInit();
    Reply StoreScriptLine(quint32 value);
    // Send without waiting; false without a board.
    bool StartScript();
    bool RetrieveScript();

    void scmenuStoreScriptClick();
    void scmenuStartScriptClick();
    void scmenuRetrieveScriptClick();
    // A running store stops after the exchange under way; a retrieve stops at once.
    void cancel();

    bool isRunning() const { return m_running; }

signals:
    void runningChanged(bool running);
    // Store: control values acknowledged of all; retrieve: values received, total 0.
    void progress(int done, int total);
    void finished(bool ok, const QString& message);

private:
    Reply exchange(quint8 code, const QByteArray& payload, const char* failureText);
    bool boardPresent() const;
    void begin();
    void end(bool ok, const QString& message);
    void onControlValue(quint32 value);
    void endRetrieve();

    DeviceLink& m_link;
    StatusMessages& m_status;
    ReplyTimeout& m_timeout;
    ScriptModel& m_model;
    Timing m_timing;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_retrieving = false;
    int m_received = 0;
    QPointer<platform::HidDevice> m_retrieveDevice;
    QTimer m_retrieveQuiet;
};
