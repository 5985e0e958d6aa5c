/*
 * Checks MemoryImage, which maps device addresses to positions in a host-side image and sizes the
 * image buffers from the memory ranges a bootloader reports. Ranges are set per kind with
 * SetMemoryRange. MapAddress then stores the position for an address in BufferPtr, and SizeBuffers
 * and SizeReadBackBuffer size ProgramBuffer and ReadBackBuffer against MaxImageSize. Each test
 * builds its own image, so no range or buffer state is shared between tests.
 */
#include "firmware/MemoryImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The ranges of a typical PIC18 bootloader: program memory after the bootloader, EEPROM and the
// configuration words.
MemoryImage pic18Image() {
    MemoryImage image;
    // Clearing first leaves the image holding only the three ranges set below.
    image.ClearMemoryRanges();
    image.ResetAddressParameters();
    // The length 0x7000 ends the program range at 0x8000, exclusive, so it covers 0x1000 to
    // 0x7FFF.
    EXPECT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0x7000));
    EXPECT_TRUE(image.SetMemoryRange(MemEEPROM, 0xF00000, 0x100));
    EXPECT_TRUE(image.SetMemoryRange(MemConfig, 0x300000, 0x0E));
    return image;
}

// Also returns true for an empty buffer, since std::all_of holds on an empty range.
bool allBytesAre(const ProgramDataType& buffer, quint8 value) {
    return std::all_of(buffer.begin(), buffer.end(), [value](quint8 b) { return b == value; });
}

} // namespace

TEST(MemoryImage, MapAddressPlacesEachKindOfRange) {
    struct Case {
        quint32 address;
        bool contained;
        quint32 position;
    };
    const Case cases[] = {
        {0x0FFF, false, 0},     // below the program range (the bootloader itself)
        {0x1000, true, 0x1000}, // a program byte lands at its own address
        {0x7FFF, true, 0x7FFF}, {0x8000, false, 0}, // the end is not part of the range
        {0xF00000, true, 0},    // first EEPROM byte: position 0, which is never written
        {0xF00010, true, 0x10}, // EEPROM bytes land at their offset in the range
        {0x30000D, true, 0x0D}, // the last configuration byte
        {0x30000E, false, 0},   {0xFFFFFFFF, false, 0},
    };
    MemoryImage image = pic18Image();
    for (const Case& c : cases) {
        // BufferPtr is preset to a value no case expects. Each case then proves that MapAddress
        // wrote it, including the 0 it stores for an address outside every range.
        image.BufferPtr = 0x5A5A;
        // The streamed hex address names the failing case in the gtest message.
        EXPECT_EQ(image.MapAddress(c.address), c.contained) << std::hex << c.address;
        EXPECT_EQ(image.BufferPtr, c.position) << std::hex << c.address;
    }
}

TEST(MemoryImage, MapAddressFindsNothingInEmptyOtherOrZeroBasedRanges) {
    MemoryImage image;
    image.ClearMemoryRanges();
    EXPECT_FALSE(image.MapAddress(0x1000)) << "no range known before a connection";

    // User ID and other ranges are accepted by SetMemoryRange even though MapAddress never places
    // a byte in them.
    ASSERT_TRUE(image.SetMemoryRange(MemUserID, 0x200000, 8));
    ASSERT_TRUE(image.SetMemoryRange(MemOther, 0x400000, 8));
    EXPECT_FALSE(image.MapAddress(0x200000)) << "user ID ranges take no bytes";
    EXPECT_FALSE(image.MapAddress(0x400004)) << "other ranges take no bytes";

    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0, 0x100));
    EXPECT_TRUE(image.MapAddress(0x20));
    EXPECT_EQ(image.BufferPtr, 0u) << "a range starting at 0 maps everything to position 0";
}

TEST(MemoryImage, MapAddressHonoursBytesPerAddress) {
    MemoryImage image;
    image.ClearMemoryRanges();
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x800, 0x1000));
    // With two bytes per address, MapAddress turns the byte address into a unit before checking
    // the unit against the range.
    image.ProgBytesPerAddress = 2;
    // Address 0x1003 is unit 0x801, byte 1 of it: (1) + (0x801 - 0x800) * 2 + 0x800.
    EXPECT_TRUE(image.MapAddress(0x1003));
    EXPECT_EQ(image.BufferPtr, 0x803u);
    // 0xFFF / 2 = 0x7FF, one unit below the range start 0x800.
    EXPECT_FALSE(image.MapAddress(0xFFF)) << "unit 0x7FF lies below the range";
}

TEST(MemoryImage, ClearMemoryRangesEmptiesAllSixEntries) {
    MemoryImage image = pic18Image();
    image.ClearMemoryRanges();
    // MemoryRanges is indexed by the range kind itself, as MemoryRanges[MemProgram] below shows;
    // after clearing, every entry must read MemNone.
    for (const MemoryRangeRec& range : image.DeviceData.MemoryRanges)
        EXPECT_EQ(range.MemoryRange, MemNone);
    EXPECT_FALSE(image.MapAddress(0x1000));
}

TEST(MemoryImage, SetMemoryRangeStoresKnownKindsOnly) {
    MemoryImage image = pic18Image();
    // The copy lets the check below prove that the three refused calls left the program entry
    // untouched.
    const MemoryRangeRec before = image.DeviceData.MemoryRanges[MemProgram];
    EXPECT_FALSE(image.SetMemoryRange(0, 0x2000, 0x10)) << "type 0 lists no region";
    EXPECT_FALSE(image.SetMemoryRange(6, 0x2000, 0x10)) << "types above 5 are ignored";
    EXPECT_FALSE(image.SetMemoryRange(MemProgram, 0xFFFFF000, 0x2000))
        << "an end past 4 GiB cannot be stated";
    EXPECT_EQ(image.DeviceData.MemoryRanges[MemProgram], before);

    // 0xFFFFF000 + 0x1000 is exactly 2^32, so even an end that only just wraps is refused.
    EXPECT_FALSE(image.SetMemoryRange(MemProgram, 0xFFFFF000, 0x1000)) << "end 0x100000000";
    // 0xFFFFF000 + 0xFFF = 0xFFFFFFFF still fits in 32 bits; MemoryEnd holds start plus length,
    // the exclusive end.
    EXPECT_TRUE(image.SetMemoryRange(MemProgram, 0xFFFFF000, 0xFFF));
    EXPECT_EQ(image.ProgramRange().MemoryEnd, 0xFFFFFFFFu);
}

TEST(MemoryImage, SizeBuffersFromTheFirstRegionPlusMargin) {
    MemoryImage image = pic18Image();
    // The first region ends at 0x1000 + 0x7000 = 0x8000; adding 0x80 of margin gives the expected
    // 0x8080.
    ASSERT_TRUE(image.SizeBuffers(0x1000, 0x7000));
    EXPECT_EQ(image.RAMBufferSize, 0x8080);
    EXPECT_EQ(image.ProgramBuffer.size(), 0x8080u);
    EXPECT_EQ(image.ReadBackBuffer.size(), 0x8080u);
    EXPECT_TRUE(allBytesAre(image.ProgramBuffer, 0xFF));
    EXPECT_TRUE(allBytesAre(image.ReadBackBuffer, 0xFF));
    // The program range ends at 0x8000, inside the 0x8080 bytes held.
    EXPECT_TRUE(image.BuffersCoverProgramRange());
}

TEST(MemoryImage, ImageAlwaysCoversTheProgramRange) {
    // The first region listed is the configuration, far above a program range that is not.
    MemoryImage image;
    image.ClearMemoryRanges();
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0x1F000));
    // The first region's end plus margin is far below the program range's end, 0x1000 + 0x1F000 =
    // 0x20000. The image takes the larger value, with no margin on top.
    ASSERT_TRUE(image.SizeBuffers(0x100, 0x10));
    EXPECT_EQ(image.RAMBufferSize, 0x20000);
    EXPECT_TRUE(image.BuffersCoverProgramRange());
}

TEST(MemoryImage, AbsurdImageSizeIsRefusedAndNothingChanges) {
    struct Case {
        quint32 start, length;
        bool accepted;
    };
    const Case cases[] = {
        {0, MemoryImage::MaxImageSize - MemoryImage::ImageMargin, true},
        {0, MemoryImage::MaxImageSize - MemoryImage::ImageMargin + 1, false},
        {0x1000, 0xFFFFFFFF, false},
        {0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly sized image, so a refused call can be checked against
        // known sizes.
        MemoryImage image = pic18Image();
        ASSERT_TRUE(image.SizeBuffers(0x1000, 0x7000));
        EXPECT_EQ(image.SizeBuffers(c.start, c.length), c.accepted) << c.start << "+" << c.length;
        if (!c.accepted) {
            EXPECT_EQ(image.RAMBufferSize, 0x8080);
            EXPECT_EQ(image.ProgramBuffer.size(), 0x8080u);
        }
    }
    MemoryImage image;
    // 0x1000 + 0xFFFFFFFF + 0x80 = 4294971519: the needed size in the message is computed without
    // wrapping at 32 bits.
    EXPECT_EQ(image.SizeRefusedLine(0x1000, 0xFFFFFFFF),
              "Memory ranges too large: the image would need 4294971519 bytes, more than 16777216");

    MemoryImage hugeProgram;
    // This image was never cleared or sized, so only the program range is set by the test.
    ASSERT_TRUE(hugeProgram.SetMemoryRange(MemProgram, 0x1000, 0x10000000));
    EXPECT_FALSE(hugeProgram.SizeBuffers(0x1000, 0x10))
        << "a program range the image cannot cover is refused too";
    // A refused first sizing leaves RAMBufferSize at 0.
    EXPECT_EQ(hugeProgram.RAMBufferSize, 0);
    // 0x1000 + 0x10000000 = 268439552: the message names the program range's end, because it
    // outweighs the small first region.
    EXPECT_EQ(hugeProgram.SizeRefusedLine(0x1000, 0x10),
              "Memory ranges too large: the image would need 268439552 bytes, more than 16777216");
}

TEST(MemoryImage, FillProgramBufferErasesEveryByte) {
    MemoryImage image = pic18Image();
    ASSERT_TRUE(image.SizeBuffers(0x1000, 0x7000));
    // Marks the first program position, the last byte and a read-back byte, to show which buffer
    // the fill resets.
    image.ProgramBuffer[0x1000] = 0x12;
    image.ProgramBuffer.back() = 0x34;
    image.ReadBackBuffer[0x1000] = 0x56;
    image.FillProgramBuffer();
    EXPECT_TRUE(allBytesAre(image.ProgramBuffer, 0xFF));
    EXPECT_EQ(image.ReadBackBuffer[0x1000], 0x56) << "the read-back buffer is not the image";
}

TEST(MemoryImage, ReadBackBufferGrowsToTheWholeProgramRange) {
    // A bootloader whose program range reaches past 0x8000; the range grew after the buffers
    // were sized (a later query reply).
    MemoryImage image = pic18Image();
    ASSERT_TRUE(image.SizeBuffers(0x1000, 0x7000));
    image.ReadBackBuffer[0x7FFF] = 0x42;
    // The program range grows to end at 0x10000 after sizing, so the buffers no longer reach its
    // end.
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0xF000));
    EXPECT_FALSE(image.BuffersCoverProgramRange());

    ASSERT_TRUE(image.SizeReadBackBuffer());
    // The read-back buffer grows to the program range's end, 0x1000 + 0xF000 = 0x10000, with no
    // margin added.
    EXPECT_EQ(image.ReadBackBuffer.size(), 0x10000u);
    EXPECT_EQ(image.ReadBackBuffer[0x7FFF], 0x42) << "bytes held are kept";
    EXPECT_EQ(image.ReadBackBuffer[0x8080], 0x00) << "positions gained hold 0x00";
    EXPECT_EQ(image.ReadBackBuffer[0xFFFF], 0x00);

    // Shrinking the range back and resizing must keep the 0x10000 bytes already held.
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0x7000));
    ASSERT_TRUE(image.SizeReadBackBuffer());
    EXPECT_EQ(image.ReadBackBuffer.size(), 0x10000u) << "never shrinks below what it covered";

    // A range end too large to accept makes SizeReadBackBuffer fail and leaves the buffer at its
    // size.
    ASSERT_TRUE(image.SetMemoryRange(MemProgram, 0x1000, 0x2000000));
    EXPECT_FALSE(image.SizeReadBackBuffer());
    EXPECT_EQ(image.ReadBackBuffer.size(), 0x10000u);
}
