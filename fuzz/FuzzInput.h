#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Reads a fuzz input front to back. Past the end every byte reads as 0 and every run of bytes
// as empty, so a target never has to check lengths before taking what it needs.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }

    uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    // Up to `count` bytes, fewer when the input ends first.
    QByteArray bytes(size_t count) {
        const size_t taken = count < remaining() ? count : remaining();
        const QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(taken));
        m_pos += taken;
        return out;
    }
    // Everything not read yet.
    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Where a target keeps its files: a RAM disk where there is one, since targets write files at
// every input (and the files are synced), otherwise the temporary folder.
QString fuzzScratchBase();

// Fails the run the way a sanitizer finding does, so libFuzzer keeps the input as a crash and
// the replay test fails on it.
[[noreturn]] void fuzzCheckFailed(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) fuzzCheckFailed(#condition, __FILE__, __LINE__);                         \
    } while (0)
