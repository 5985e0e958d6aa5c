#pragma once

#include "device/ControllerExchange.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class DeviceLink;
class ScriptModel;
class StatusMessages;

namespace transfer_text {
constexpr const char* InitFailed = "Unable to initialize script!";
constexpr const char* StoreFailed = "Unable to store script!";
constexpr const char* Stored = "Script stored";
constexpr const char* Started = "Script Started";
constexpr const char* Retrieved = "Script Retrieved";
constexpr const char* LineStoredPrefix = "Script line stored: ";
constexpr const char* StartRequest = "Start Script request";
constexpr const char* RetrieveRequest = "Retrieve Script request";
// The start of the message of a store whose read-back differed twice.
constexpr const char* ReadBackDiffers = "The board's script differs from the one sent";
// The start of the message of a store whose every pass had a request sent more than once.
constexpr const char* LinkLostReplies = "The link lost replies";
// The start of the message of a retrieve that fell silent before the script's end line.
constexpr const char* RetrieveIncomplete = "Script retrieve ended after";
// The start of the message of a retrieve whose two readings differ.
constexpr const char* ReadingsDiffer = "Two readings of the board's script differ";
// The end of the message of every retrieve that cannot tell that no value is missing.
constexpr const char* MayBeIncomplete = "the board's script may be incomplete";
// Stages of the progress signal.
constexpr const char* Storing = "Storing";
constexpr const char* Checking = "Checking";
constexpr const char* Retrieving = "Retrieving";
} // namespace transfer_text

// Store, Start and Retrieve Script: the script's exchanges with the board, as operations that
// the editor window and the command line drive alike. One operation runs at a time. Each is a
// state machine over the link's exchange engine and returns at once; it reports progress and
// ends exactly once with finished(), whose message also goes to panel 1 and the console.
//
// Store: the init, then every control value, each sent only after the board acknowledged the
// one before (2000 ms apart, four sends at most); then the board's script is read back until
// its end line (or, for a script without one, until the board has been quiet for 2000 ms) and
// compared with what was sent. "Script stored" only when a pass sent every request once and
// its read-back is exactly the values sent. A pass in which a request went out more than once
// (a reply lost or late: the board may hold a value twice) is run once more from the init, as
// is a pass whose read-back differs; the second such pass ends the store with its reason.
// Start: the init, then the start command. Retrieve: the board's script into the editor, until
// its end line or until no value has come for 2000 ms, which is said as an incomplete script.
// The board sends no count, and a value lost on the way leaves no gap: the script is read a
// second time, and only a second reading equal to the first is a retrieved script. Otherwise
// the editor keeps the first and the message says the script may be incomplete.
// An operation goes to the board only once it is identified: it waits for a running handshake,
// or starts one, and goes on when it completes.
class ScriptTransfer : public QObject {
    Q_OBJECT
public:
    ScriptTransfer(DeviceLink& link, StatusMessages& status, ScriptModel& model,
                   QObject* parent = nullptr);

    void scmenuStoreScriptClick();
    void scmenuStartScriptClick();
    void scmenuRetrieveScriptClick();
    // Ends the running operation at once with its message; a reply still on its way is a stray.
    void cancel();

    bool isRunning() const { return m_operation != Operation::None; }

signals:
    void runningChanged(bool running);
    // `stage` is one of the stage texts above. Store: values acknowledged ("Storing") or read
    // back ("Checking") of all; retrieve: values received ("Retrieving"), total 0, then values
    // of the second reading ("Checking") of those of the first.
    void progress(const QString& stage, int done, int total);
    void finished(bool ok, const QString& message);

private:
    enum class Operation { None, Store, Start, Retrieve };
    enum class Phase { Connecting, Init, Storing, Checking, Retrieving };
    using Outcome = ControllerExchange::Outcome;
    struct Word {
        quint32 value;
        int line;
    };

    bool begin(Operation operation);
    void proceed();
    bool boardIdentified() const;
    void awaitIdentification();
    void submit(quint8 code, const QByteArray& payload, int sends);
    void answered(Outcome outcome, quint8 reply);
    void initAnswered(Outcome outcome, quint8 reply);
    void sendStart();
    void storeNext();
    void valueAnswered(Outcome outcome, quint8 reply);
    void passEnded();
    void readBack();
    void readBackEnded(Outcome outcome);
    void retrieveEnded(Outcome outcome);
    void secondReadingEnded(Outcome outcome);
    // What a read-back must equal: the values a store sent, or a retrieve's first reading.
    QList<quint32> expected() const;
    void onControlValue(quint32 value);
    bool awaitsMoreValues() const;
    void endCancelled();
    void end(bool ok, const QString& message);
    // "stored", "started" or "retrieved"
    QLatin1String notDone() const;
    // "value 2 of 3 (line 1, C00F0010)"
    QString which(int index) const;
    // "line 2 (value 3 of 3: sent F0640000, read back F0640000 ...)", for the first difference.
    QString firstDifference() const;

    DeviceLink& m_link;
    StatusMessages& m_status;
    ScriptModel& m_model;
    Operation m_operation = Operation::None;
    Phase m_phase = Phase::Connecting;
    std::optional<ControllerExchange::Id> m_request;
    QMetaObject::Connection m_awaitingHandshake;
    QList<Word> m_words;            // what a store sends
    QList<quint32> m_readBack;      // what the board sent back
    QList<quint32> m_firstReading;  // of a retrieve
    bool m_firstReadingCut = false; // the editor took no more of it: the second stops there too
    int m_stored = 0;
    int m_pass = 0;
    bool m_resent = false; // a request of this pass went out more than once
    int m_received = 0;
};
