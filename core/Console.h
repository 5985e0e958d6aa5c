#pragma once

#include <QObject>
#include <QStringList>

// The program's on-screen log: an ordered list of lines that fills from start-up on, whether or
// not the command window is shown, and is never saved.
class Console : public QObject {
    Q_OBJECT
public:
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
