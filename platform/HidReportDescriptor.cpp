/*
 * Walks a HID report descriptor item by item, tracking only the global items that size output
 * fields, with Push and Pop, and adds each Output item's bits to the total of its report ID. The
 * largest total, rounded up to bytes, decides the written report length; a truncated item, an
 * unmatched Pop or an oversized total abandons the summary.
 */
#include "platform/HidReportDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace platform {
namespace {

// Item prefixes: bits 0-1 data size code, bits 2-3 type, bits 4-7 tag.
constexpr quint8 LongItemPrefix = 0xFE;
constexpr int TypeMain = 0;
constexpr int TypeGlobal = 1;
// Output is a main item and Report Count a global one, so the shared tag value is told apart by
// type.
constexpr int TagOutput = 0x9;
constexpr int TagReportSize = 0x7;
constexpr int TagReportId = 0x8;
constexpr int TagReportCount = 0x9;
constexpr int TagPush = 0xA;
constexpr int TagPop = 0xB;

// The kernel refuses reports longer than this, so a larger sum means a broken descriptor.
constexpr std::uint64_t MaxReportBits = 16384 * 8;

// Push saves a copy of this state and Pop restores it, Report ID included; Output items before any
// Report ID count under ID 0.
struct GlobalState {
    std::uint64_t reportSize = 0;
    std::uint64_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Little-endian and unsigned: the bytes 0x00 0x02 give 512.
std::uint32_t itemValue(const QByteArray& bytes, int offset, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint32_t(quint8(bytes[offset + i])) << (8 * i);
    return value;
}

} // namespace

std::optional<ReportDescriptorSummary> summarizeReportDescriptor(const QByteArray& descriptor) {
    ReportDescriptorSummary summary;
    GlobalState state;
    std::vector<GlobalState> stack;
    std::map<std::uint32_t, std::uint64_t> outputBits;

    int pos = 0;
    const int end = descriptor.size();
    while (pos < end) {
        const quint8 prefix = quint8(descriptor[pos]);
        // A long item is the prefix, a data-size byte, a tag byte and that many data bytes;
        // nothing in it is counted, so it is skipped whole.
        if (prefix == LongItemPrefix) {
            if (pos + 2 >= end) return std::nullopt;
            pos += 3 + quint8(descriptor[pos + 1]);
            if (pos > end) return std::nullopt;
            continue;
        }
        const int sizeCode = prefix & 0x3;
        // Size code 3 means four data bytes, not three.
        const int size = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (pos + 1 + size > end) return std::nullopt;
        const std::uint32_t value = itemValue(descriptor, pos + 1, size);
        pos += 1 + size;

        if (type == TypeMain && tag == TagOutput) {
            // Both factors fit 32 bits, so the product cannot overflow; checking it alone first
            // also keeps the sum from overflowing. Report Size 8 with Report Count 64 adds 512
            // bits.
            const std::uint64_t fieldBits = state.reportSize * state.reportCount;
            std::uint64_t& bits = outputBits[state.reportId];
            if (fieldBits > MaxReportBits || bits + fieldBits > MaxReportBits) return std::nullopt;
            bits += fieldBits;
        } else if (type == TypeGlobal) {
            switch (tag) {
            case TagReportSize:
                state.reportSize = value;
                break;
            case TagReportCount:
                state.reportCount = value;
                break;
            case TagReportId:
                state.reportId = value;
                summary.usesReportIds = true;
                break;
            case TagPush:
                stack.push_back(state);
                break;
            case TagPop:
                if (stack.empty()) return std::nullopt;
                state = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
    }

    // Bits round up to whole bytes: 12 bits give (12+7)/8 = 2.
    for (const auto& [id, bits] : outputBits)
        summary.largestOutputReportBytes =
            std::max(summary.largestOutputReportBytes, int((bits + 7) / 8));
    return summary;
}

int outputReportLength(const QByteArray& descriptor) {
    const auto summary = summarizeReportDescriptor(descriptor);
    // The 512-bit report gives 64 + 1 = 65 bytes.
    if (!summary || summary->largestOutputReportBytes == 0) return FallbackOutputReportLength;
    return summary->largestOutputReportBytes + 1;
}

} // namespace platform
