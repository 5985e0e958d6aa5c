#pragma once

#include <QtGlobal>

#include <vector>

// A run of consecutive HEX byte addresses, `first` to `last` inclusive. 64 bits wide: a record
// near the top of the 32-bit space can name addresses just above it.
struct AddressSpan {
    quint64 first = 0;
    quint64 last = 0;

    quint64 size() const { return last - first + 1; }
    bool operator==(const AddressSpan&) const = default;
};

// The set of addresses a HEX file holds data at, kept as sorted, disjoint, non-adjacent spans.
// An address named twice counts once. Records that follow each other in the file, as tools
// write them, extend the last span and cost nothing.
class AddressSpans {
public:
    void clear();
    // Adds `count` addresses from `first` on; nothing when `count` is 0.
    void add(quint64 first, quint64 count);

    // The spans in ascending order, adjacent and overlapping ones merged.
    const std::vector<AddressSpan>& spans() const;
    bool empty() const { return m_spans.empty(); }
    // How many addresses the set holds.
    quint64 count() const;

private:
    void normalize() const;

    mutable std::vector<AddressSpan> m_spans;
    mutable bool m_normalized = true;
};
