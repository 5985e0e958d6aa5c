/*
 * Checks outputReportLength and summarizeReportDescriptor against hand-written HID report
 * descriptors given as spaced hex. outputReportLength gives the longest output report plus one
 * byte for the report ID, even for descriptors without IDs. It falls back to
 * FallbackOutputReportLength when a descriptor names no output report or cannot be parsed.
 * summarizeReportDescriptor returns no value only for the malformed ones.
 */
#include "platform/HidReportDescriptor.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct DescriptorCase {
    const char* name;
    const char* descriptor; // spaced hex
    int outputReportLength; // counting the report ID byte
    // True when the descriptor declares report IDs, which the summary must report.
    bool usesReportIds;
};

// Each case name states the parsing rule it checks; the first case's 65 is its 64 data bytes plus
// the ID byte.
const DescriptorCase cases[] = {
    // The board's kind: vendor-defined 64-byte input and output reports, no report IDs.
    {"SixtyFourByteOutputWithoutIds",
     "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 40 09 01 81 02 95 40 09 01 91 02 C0", 65, false},
    {"LargestOfSeveralNumberedReports",
     "06 00 FF 09 01 A1 01 75 08 85 01 95 20 91 02 85 02 95 3F 91 02 85 03 95 08 81 02 C0", 64,
     true},
    {"FieldsOfOneReportAddUpAndRoundToBytes", "05 08 75 01 95 05 91 02 75 03 95 01 91 03", 2,
     false},
    {"PartialByteRoundsUp", "75 01 95 05 91 02", 2, false},
    {"PopRestoresTheCountPushed", "75 08 95 10 A4 95 02 91 02 B4 91 02", 19, false},
    {"FourByteItemData", "77 08 00 00 00 97 40 00 00 00 91 02", 65, false},
    {"LongItemIsSkipped", "FE 02 00 AA BB 75 08 95 04 91 02", 5, false},
};

class OutputReportLength : public testing::TestWithParam<DescriptorCase> {};

TEST_P(OutputReportLength, IsTheLargestOutputReportPlusItsIdByte) {
    const QByteArray descriptor = hexBytes(GetParam().descriptor);
    EXPECT_EQ(platform::outputReportLength(descriptor), GetParam().outputReportLength);
    const auto summary = platform::summarizeReportDescriptor(descriptor);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->usesReportIds, GetParam().usesReportIds);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, OutputReportLength, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
    const char* name;
    const char* descriptor;
    bool malformed;
};

// Empty and input-only descriptors parse without error but name no output report, so only the
// length falls back.
const FallbackCase fallbackCases[] = {
    {"Empty", "", false},
    {"InputReportOnly", "06 00 FF 09 01 A1 01 75 08 95 40 09 01 81 02 C0", false},
    {"TruncatedItem", "75 08 95 40 26 FF", true},
    {"TruncatedLongItem", "FE 04 00 AA", true},
    {"PopWithoutPush", "75 08 95 40 B4 91 02", true},
    {"ReportLargerThanAnyDeviceCanHave", "77 FF FF FF FF 97 FF FF FF FF 91 02", true},
};

class FallbackLength : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackLength, IsUsedWhenTheDescriptorCannotTell) {
    const QByteArray descriptor = hexBytes(GetParam().descriptor);
    EXPECT_EQ(platform::outputReportLength(descriptor), platform::FallbackOutputReportLength);
    EXPECT_EQ(!platform::summarizeReportDescriptor(descriptor).has_value(), GetParam().malformed);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FallbackLength, testing::ValuesIn(fallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
