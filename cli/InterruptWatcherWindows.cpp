#include "cli/InterruptWatcher.h"

#include <QWinEventNotifier>

#include <windows.h>

// Windows calls a console control handler on a thread of its own. The handler only sets an
// event; the event loop sees it and emits interrupted(). The first Ctrl-C (or Ctrl-Break) is
// taken, and the handler then steps aside, so a second one ends the process at once as the
// default handler does.
namespace {

HANDLE s_event = nullptr;
volatile LONG s_taken = 0;

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (InterlockedExchange(&s_taken, 1) != 0) return FALSE;
    SetEvent(s_event);
    return TRUE;
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    if (s_event) return;
    s_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s_event) return;
    s_taken = 0;
    auto* notifier = new QWinEventNotifier(s_event, this);
    connect(notifier, &QWinEventNotifier::activated, this, &InterruptWatcher::onNotified);
    m_notifier = notifier;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
    if (!m_notifier) return;
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    delete m_notifier;
    CloseHandle(s_event);
    s_event = nullptr;
}

void InterruptWatcher::onNotified() {
    ResetEvent(s_event);
    emit interrupted();
}
