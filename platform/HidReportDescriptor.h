#pragma once

#include <QByteArray>

#include <optional>

namespace platform {

// What the program needs to know from a HID report descriptor.
struct ReportDescriptorSummary {
    // The device numbers its reports, so every report on the wire starts with its ID.
    bool usesReportIds = false;
    // Bytes of the largest output report without its ID byte; 0 when there is no output report.
    int largestOutputReportBytes = 0;
};

// Walks the items of a report descriptor and adds up, per report ID, the bits of its output
// fields (report size × report count). Returns nothing when the descriptor is malformed
// (a truncated item, a Pop without Push, an absurd report size).
std::optional<ReportDescriptorSummary> summarizeReportDescriptor(const QByteArray& descriptor);

// The length the program writes when the descriptor cannot tell: a 64-byte report and its ID.
constexpr int FallbackOutputReportLength = 65;

// Output report length in bytes counting the report ID byte (which is sent even by devices
// without IDs, as 0): the largest output report + 1, or FallbackOutputReportLength when the
// descriptor is malformed or has no output report.
int outputReportLength(const QByteArray& descriptor);

} // namespace platform
