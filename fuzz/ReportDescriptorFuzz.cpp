// The report descriptor parser: any bytes a device reports as its descriptor. The summary is
// either refused or sane, and the output report length the program writes follows from it.

#include "fuzz/FuzzInput.h"
#include "platform/HidReportDescriptor.h"

namespace {
// The kernel's limit on a report, in bytes.
constexpr int MaxReportBytes = 16384;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray descriptor = input.rest();
    const auto summary = platform::summarizeReportDescriptor(descriptor);
    const int length = platform::outputReportLength(descriptor);
    if (!summary || summary->largestOutputReportBytes == 0) {
        FUZZ_CHECK(length == platform::FallbackOutputReportLength);
        return 0;
    }
    FUZZ_CHECK(summary->largestOutputReportBytes > 0);
    FUZZ_CHECK(summary->largestOutputReportBytes <= MaxReportBytes);
    FUZZ_CHECK(length == summary->largestOutputReportBytes + 1);
    // Bytes after the last item are read as items too: a cut-off Report Size spoils it.
    FUZZ_CHECK(!platform::summarizeReportDescriptor(descriptor + QByteArray::fromHex("75")));
    return 0;
}
