#pragma once

#include <QObject>
#include <QStringList>

// The program's on-screen log: an ordered list of lines that fills from start-up on, whether or
// not the command window is shown, and is never saved.
// It keeps a generous tail of MaxLines lines, so a board that talks for days cannot use up the
// memory; every view of it keeps the same tail.
class Console : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLines = 10000;

    using QObject::QObject;

    void append(const QString& line);
    void clear();
    const QStringList& lines() const { return m_lines; }

signals:
    void lineAppended(const QString& line);
    void cleared();

private:
    QStringList m_lines;
};
