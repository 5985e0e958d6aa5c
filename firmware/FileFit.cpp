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

// A half-open interval of HEX byte addresses.
struct Interval {
    quint64 begin = 0;
    quint64 end = 0;
};

quint64 overlap(const AddressSpan& span, const Interval& range) {
    const quint64 begin = std::max(span.first, range.begin);
    const quint64 end = std::min(span.last + 1, range.end);
    return end > begin ? end - begin : 0;
}

} // namespace

FileFit::Verdict FileFit::verdict() const {
    if (programBytes == 0) return Verdict::NoProgramData;
    if (skippedBytes > 0) return Verdict::SkipsBytes;
    return Verdict::Fits;
}

FileFit CheckFileFit(const MemoryImage& image, const std::vector<MemoryRangeRec>& reported) {
    FileFit fit;
    std::vector<Interval> taken;
    std::optional<Interval> program;
    for (const MemoryRangeRec& range : reported) {
        if (range.MemoryRange == MemNone) continue;
        const quint64 width = image.BytesPerAddressOf(range.MemoryRange);
        const Interval bytes{range.MemoryStart * width, range.MemoryEnd * width};
        if (bytes.end <= bytes.begin) continue;
        taken.push_back(bytes);
        if (range.MemoryRange == MemProgram && !program) {
            program = bytes;
            fit.programStart = range.MemoryStart;
            fit.programEnd = range.MemoryEnd;
        }
    }
    std::sort(taken.begin(), taken.end(),
              [](const Interval& a, const Interval& b) { return a.begin < b.begin; });

    const auto skip = [&fit](quint64 first, quint64 last) {
        if (fit.skippedBytes == 0) fit.lowestSkipped = first;
        fit.highestSkipped = last; // spans and gaps come in ascending order
        fit.skippedBytes += last - first + 1;
    };
    for (const AddressSpan& span : image.FileData.spans()) {
        if (program) fit.programBytes += overlap(span, *program);
        // The parts of the span that no reported range covers.
        quint64 next = span.first; // the first address not yet looked at
        for (const Interval& range : taken) {
            if (range.end <= next) continue;
            if (range.begin > span.last) break;
            if (range.begin > next) skip(next, range.begin - 1);
            next = std::max(next, range.end);
            if (next > span.last) break;
        }
        if (next <= span.last) skip(next, span.last);
    }
    return fit;
}

namespace file_fit {

QString skippedLine(const FileFit& fit) {
    if (fit.skippedBytes == 0) return {};
    if (fit.skippedBytes == 1)
        return QStringLiteral("Skipped 1 byte the device cannot take, ") + skippedWhere(fit);
    return QStringLiteral("Skipped %1 bytes the device cannot take, ").arg(fit.skippedBytes) +
           skippedWhere(fit);
}

QString noProgramDataLine(const FileFit& fit, const AddressSpans& fileData) {
    const std::vector<AddressSpan>& spans = fileData.spans();
    QStringList where;
    for (std::size_t i = 0; i < spans.size() && i < NamedSpans; ++i)
        where << spanText(spans[i]);
    if (spans.size() > NamedSpans)
        where << QStringLiteral("%1 more ranges").arg(spans.size() - NamedSpans);
    return QStringLiteral("The file has no data in the program range %1-%2; its data lies at %3. "
                          "It was not programmed.")
        .arg(hex8(fit.programStart), hex8(quint64(fit.programEnd) - 1), listed(where));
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

QString skippedRefusedLine(const FileFit& fit) {
    const QString count = fit.skippedBytes == 1
                              ? QStringLiteral("1 byte lies")
                              : QStringLiteral("%1 bytes lie").arg(fit.skippedBytes);
    return QStringLiteral("The file was not programmed: ") + count +
           QStringLiteral(" outside every memory range the bootloader reported, %1.")
               .arg(skippedWhere(fit));
}

} // namespace file_fit
