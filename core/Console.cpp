/*
 * Appends keep only the newest MaxLines lines, dropping the oldest, and every change is signalled
 * to views.
 */
#include "core/Console.h"

void Console::append(const QString& line) {
    m_lines.append(line);
    if (m_lines.size() > MaxLines) m_lines.removeFirst();
    emit lineAppended(line);
}

void Console::clear() {
    m_lines.clear();
    emit cleared();
}
