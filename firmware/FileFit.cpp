/*
 * Measures a file's data spans against the ranges the bootloader reported and turns the result
 * into messages for the user. CheckFileFit converts each reported range to HEX byte addresses and
 * sorts them. It then walks the file's sorted spans once to count program bytes and to collect, as
 * skipped bytes, the gaps no range covers; a second pass gathers, for each non-program range, the
 * bytes the board keeps. verdict ranks missing program data before skipped bytes. The text
 * functions in file_fit read only the resulting FileFit, plus the file's spans where the text says
 * where its data lies.
 */
#include "firmware/FileFit.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// How many runs of the file's data the refusal names before it only counts the rest.
constexpr int NamedSpans = 4;

QString hex8(quint64 address) {
    return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

QString spanText(const AddressSpan& span) {
    return span.first == span.last ? hex8(span.first)
                                   : hex8(span.first) + QLatin1Char('-') + hex8(span.last);
}

// "A", "A and B", "A, B and C"
QString listed(const QStringList& items) {
    // Zero or one item is returned as it is, joined with nothing.
    if (items.size() < 2) return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

// Where the skipped bytes lie: "at address X" or "from address X to Y".
QString skippedWhere(const FileFit& fit) {
    if (fit.skippedBytes == 1) return QStringLiteral("at address ") + hex8(fit.lowestSkipped);
    return QStringLiteral("from address %1 to %2")
        .arg(hex8(fit.lowestSkipped), hex8(fit.highestSkipped));
}

// "00000000-00000FFF and 00300000-0030000D": the runs of the file's data, the first few named.
QString dataWhere(const AddressSpans& fileData) {
    const std::vector<AddressSpan>& spans = fileData.spans();
    QStringList where;
    // Only the first NamedSpans runs are named: with six runs the text ends "and 2 more ranges".
    for (std::size_t i = 0; i < spans.size() && i < NamedSpans; ++i)
        where << spanText(spans[i]);
    if (spans.size() > NamedSpans)
        where << QStringLiteral("%1 more ranges").arg(spans.size() - NamedSpans);
    return listed(where);
}

const char* kindName(quint8 kind) {
    switch (kind) {
    case MemProgram:
        return "program";
    case MemEEPROM:
        return "EEPROM";
    case MemConfig:
        return "configuration";
    case MemUserID:
        return "user ID";
    default:
        return "other";
    }
}

// A range of device addresses given as start and one past its end.
QString rangeText(quint32 start, quint32 end) {
    // Widened before subtracting, since end is one past the last address: end 8000 gives 00007FFF.
    return spanText({start, quint64(end) - 1});
}

// "The bootloader reported program memory 00001000-00007FFF and configuration memory
// 00300000-0030000D."
QString reportedText(const FileFit& fit) {
    if (fit.reported.empty()) return QStringLiteral("The bootloader reported no memory ranges.");
    QStringList ranges;
    for (const FileFit::Reported& range : fit.reported)
        ranges << file_fit::memoryText(range.kind, range.start, range.end);
    return QStringLiteral("The bootloader reported %1.").arg(listed(ranges));
}

// A half-open interval of HEX byte addresses.
struct Interval {
    quint64 begin = 0;
    quint64 end = 0;
};

quint64 overlap(const AddressSpan& span, const Interval& range) {
    const quint64 begin = std::max(span.first, range.begin);
    const quint64 end = std::min(span.last + 1, range.end);
    // Zero when they do not meet: span 10-19 against the interval [20, 30) gives begin 20 and end
    // 20.
    return end > begin ? end - begin : 0;
}

} // namespace

FileFit::Verdict FileFit::verdict() const {
    // No program data outranks skipped bytes, so a file with both is refused outright rather than
    // asked about.
    if (programBytes == 0) return Verdict::NoProgramData;
    if (skippedBytes > 0) return Verdict::SkipsBytes;
    return Verdict::Fits;
}

FileFit CheckFileFit(const MemoryImage& image, const std::vector<MemoryRangeRec>& reported) {
    FileFit fit;
    // The reported ranges as HEX byte intervals, beside what they are.
    std::vector<std::pair<FileFit::Reported, Interval>> taken;
    std::optional<Interval> program;
    for (const MemoryRangeRec& range : reported) {
        if (range.MemoryRange == MemNone) continue;
        // Device addresses are scaled by the image's bytes per address for the kind: a program
        // start of 0x800 at 2 bytes per address begins at HEX byte 0x1000.
        const quint64 width = image.BytesPerAddressOf(range.MemoryRange);
        const Interval bytes{range.MemoryStart * width, range.MemoryEnd * width};
        // Empty or reversed ranges are dropped, so they neither cover bytes nor appear among the
        // reported ranges.
        if (bytes.end <= bytes.begin) continue;
        taken.push_back({{range.MemoryRange, range.MemoryStart, range.MemoryEnd}, bytes});
        // Only the first program range is measured for program bytes; a second one still covers
        // addresses but adds no program bytes.
        if (range.MemoryRange == MemProgram && !program) {
            program = bytes;
            fit.hasProgramRange = true;
            fit.programStart = range.MemoryStart;
            fit.programEnd = range.MemoryEnd;
        }
    }
    // Sorted by start, so the gap walk below can stop at the first range that begins past a span.
    std::sort(taken.begin(), taken.end(),
              [](const auto& a, const auto& b) { return a.second.begin < b.second.begin; });
    for (const auto& [range, bytes] : taken)
        fit.reported.push_back(range);

    const auto skip = [&fit](quint64 first, quint64 last) {
        if (fit.skippedBytes == 0) fit.lowestSkipped = first;
        fit.highestSkipped = last; // spans and gaps come in ascending order
        fit.skippedBytes += last - first + 1;
    };
    const std::vector<AddressSpan>& spans = image.FileData.spans();
    for (const AddressSpan& span : spans) {
        if (program) fit.programBytes += overlap(span, *program);
        // The parts of the span that no reported range covers.
        quint64 next = span.first; // the first address not yet looked at
        for (const auto& [range, bytes] : taken) {
            // next is pushed past each covering range, and a range beginning beyond next leaves
            // the gap before it skipped. For span 0-FFF and a single range [800, 1000): 0-7FF is
            // skipped, next becomes 1000 and the walk stops; max keeps overlapping ranges from
            // moving next back.
            if (bytes.end <= next) continue;
            if (bytes.begin > span.last) break;
            if (bytes.begin > next) skip(next, bytes.begin - 1);
            next = std::max(next, bytes.end);
            if (next > span.last) break;
        }
        // What lies past the last covering range is skipped too, and so is the whole span when no
        // range reaches it.
        if (next <= span.last) skip(next, span.last);
    }
    // The file's bytes in the other ranges: taken, but the board keeps its own there.
    for (const auto& [range, bytes] : taken) {
        // Every program range is passed over here, a second one included, so kept never names
        // program memory.
        if (range.kind == MemProgram) continue;
        FileFit::Kept kept{range.kind};
        for (const AddressSpan& span : spans) {
            const quint64 inside = overlap(span, bytes);
            if (inside == 0) continue;
            // Spans ascend, so lowest comes from the first span that meets the range and highest
            // from the last; bytes counts only the overlaps, not the gaps between them.
            if (kept.bytes == 0) kept.lowest = std::max(span.first, bytes.begin);
            kept.highest = std::min(span.last, bytes.end - 1);
            kept.bytes += inside;
        }
        if (kept.bytes > 0) fit.kept.push_back(kept);
    }
    return fit;
}

namespace file_fit {

QString memoryText(quint8 kind, quint32 start, quint32 end) {
    return QStringLiteral("%1 memory %2").arg(QLatin1String(kindName(kind)), rangeText(start, end));
}

QString skippedLine(const FileFit& fit) {
    if (fit.skippedBytes == 0) return {};
    if (fit.skippedBytes == 1)
        return QStringLiteral("Skipped 1 byte the device cannot take, ") + skippedWhere(fit);
    return QStringLiteral("Skipped %1 bytes the device cannot take, ").arg(fit.skippedBytes) +
           skippedWhere(fit);
}

QString refusedLine(const FileFit& fit, const AddressSpans& fileData) {
    QString why;
    if (fit.verdict() == FileFit::Verdict::SkipsBytes) {
        const QString count = fit.skippedBytes == 1
                                  ? QStringLiteral("1 byte lies")
                                  : QStringLiteral("%1 bytes lie").arg(fit.skippedBytes);
        why = QStringLiteral("The file was not programmed: ") + count +
              QStringLiteral(" outside every memory range the bootloader reported, %1; its data "
                             "lies at %2.")
                  .arg(skippedWhere(fit), dataWhere(fileData));
        return why + QLatin1Char(' ') + reportedText(fit);
    }
    // Without skipped bytes the refusal is for missing program data: an empty file, no reported
    // program range, or a program range the file misses.
    if (fileData.empty())
        why = QStringLiteral("The file holds no data bytes.");
    else if (!fit.hasProgramRange)
        why = QStringLiteral("The file's data lies at %1.").arg(dataWhere(fileData));
    else
        why = QStringLiteral("The file has no data in the program range %1; its data lies at %2.")
                  .arg(rangeText(fit.programStart, fit.programEnd), dataWhere(fileData));
    return why + QLatin1Char(' ') + reportedText(fit) + QStringLiteral(" It was not programmed.");
}

QString skippedQuestion(const FileFit& fit) {
    const bool one = fit.skippedBytes == 1;
    const QString count = one ? QStringLiteral("1 byte of the file lies")
                              : QStringLiteral("%1 bytes of the file lie").arg(fit.skippedBytes);
    const QString cannot = one ? QStringLiteral("The device cannot take it; it will not be")
                               : QStringLiteral("The device cannot take them; they will not be");
    return count +
           QStringLiteral(" outside every memory range the bootloader reported, %1. %2 "
                          "programmed.\n\nErase the device and program the rest of the file?")
               .arg(skippedWhere(fit), cannot);
}

QStringList keptLines(const FileFit& fit) {
    QStringList lines;
    for (const FileFit::Kept& kept : fit.kept) {
        const bool one = kept.bytes == 1;
        // The count fills %1 alone; the other four arguments fill %2 to %5 in a single call.
        lines << QStringLiteral("%1 %2 %3 %4 %5 not programmed: the board keeps its own")
                     .arg(kept.bytes)
                     .arg(QLatin1String(kindName(kept.kind)),
                          one ? QStringLiteral("byte") : QStringLiteral("bytes"),
                          spanText({kept.lowest, kept.highest}),
                          one ? QStringLiteral("is") : QStringLiteral("are"));
    }
    return lines;
}

} // namespace file_fit
