/*
 * Test helpers: printers for gtest, hex parsing, loops that run events until a condition holds or
 * a box is answered, and firing a timer at once.
 */
#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTimerEvent>

#include <utility>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << bytes.toHex(' ').toUpper().toStdString();
}

QByteArray hexBytes(const char* spacedHex) {
    return QByteArray::fromHex(QByteArray(spacedHex).replace(' ', ""));
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // so the blocking wait notices the deadline
    wake.start(20);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // done() is checked once more, so a condition that is met just as the deadline passes still
    // counts.
    return done();
}

bool fireTimer(QTimer& timer) {
    if (!timer.isActive()) return false;
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(&timer, &tick);
    return true;
}

void RecordingPrompts::runWhileOpen() {
    if (!whileOpen) return;
    // whileOpen is cleared before act runs, so a box that act itself shows does not run it again.
    std::function<void()> act = std::exchange(whileOpen, nullptr);
    QEventLoop box;
    // The zero-time single shot runs only after box.exec() has started, so act runs inside the
    // box's own loop.
    QTimer::singleShot(0, [&] {
        act();
        box.quit();
    });
    box.exec();
}
