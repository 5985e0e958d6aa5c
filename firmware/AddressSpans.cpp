/*
 * Keeps a set of byte addresses as spans, appending cheaply while records arrive in address order
 * and sorting and merging lazily only when the spans are read; spans and count both go through
 * normalize, which the mutable members allow from const calls.
 */
#include "firmware/AddressSpans.h"

#include <algorithm>

void AddressSpans::clear() {
    m_spans.clear();
    m_normalized = true;
}

void AddressSpans::add(quint64 first, quint64 count) {
    if (count == 0) return;
    // The last address is inclusive: first 0x100 with count 16 gives 0x100 to 0x10F.
    const AddressSpan span{first, first + count - 1};
    if (!m_spans.empty()) {
        AddressSpan& back = m_spans.back();
        // The common case: this record continues the one before, or repeats part of it.
        if (span.first >= back.first && span.first <= back.last + 1) {
            back.last = std::max(back.last, span.last);
            return;
        }
        // A start below the last span's breaks the order, so the next read must sort; a later
        // start past a gap just appends and keeps the order.
        if (span.first < back.first) m_normalized = false;
    }
    m_spans.push_back(span);
}

void AddressSpans::normalize() const {
    if (m_normalized) return;
    std::sort(m_spans.begin(), m_spans.end(),
              [](const AddressSpan& a, const AddressSpan& b) { return a.first < b.first; });
    std::vector<AddressSpan> merged;
    for (const AddressSpan& span : m_spans) {
        // Overlapping or touching spans merge: 0-9 followed by 10-19 becomes 0-19.
        if (!merged.empty() && span.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, span.last);
        else
            merged.push_back(span);
    }
    m_spans = std::move(merged);
    m_normalized = true;
}

const std::vector<AddressSpan>& AddressSpans::spans() const {
    normalize();
    return m_spans;
}

quint64 AddressSpans::count() const {
    quint64 total = 0;
    for (const AddressSpan& span : spans())
        total += span.size();
    return total;
}
