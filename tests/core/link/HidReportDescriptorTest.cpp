// Report lengths from HID report descriptors: real ones, and broken ones that must
// be refused or bounded without reading past the end.

#include "core/link/HidReportDescriptor.h"
#include "procsim/Uhid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<HidReportLengths> parse(const Bytes& bytes)
{
    // A copy of exactly the descriptor's size, so a read past the end is a read
    // past the allocation, which the address sanitizer build reports.
    auto* exact = new std::uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), exact);
    auto result = parseHidReportLengths(exact, bytes.size());
    delete[] exact;
    return result;
}

// Vendor page, one application collection, 64-byte input and output reports,
// no report ids: the processor's interface.
const Bytes VendorReports64 = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0,
};

// The boot keyboard: modifiers, a reserved byte and six keys in; five LEDs and
// three bits of padding out.
const Bytes BootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// Numbered reports: id 1 has 8 input bytes, id 2 has 3 input bytes and a 32-byte
// output report, and a 4-byte feature report.
const Bytes NumberedReports = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02,
    0x85, 0x02, 0x95, 0x03, 0x09, 0x01, 0x81, 0x02, 0x95, 0x20, 0x09, 0x01, 0x91, 0x02,
    0x95, 0x04, 0x09, 0x01, 0xB1, 0x02,
    0xC0,
};

// Push keeps size and count, the pushed state gets a 1-byte output, pop restores a
// 16-byte count for the input: input 16 bytes, output 1 byte.
const Bytes PushPop = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x10,
    0xA4, 0x95, 0x01, 0x91, 0x02, 0xB4, 0x81, 0x02, 0xC0,
};

// A long item (tag 0x10, three data bytes) before the reports is skipped whole.
const Bytes WithLongItem = {
    0xFE, 0x03, 0x10, 0x81, 0x91, 0xB1, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02,
};

TEST(HidReportLengths, RealDescriptors)
{
    struct Case {
        const char* name;
        const Bytes* descriptor;
        int input, output, feature;
        bool numbered;
    };
    const Case cases[] = {
        {"vendor 64/64", &VendorReports64, 65, 65, 0, false},
        {"boot keyboard", &BootKeyboard, 9, 2, 0, false},
        {"numbered", &NumberedReports, 9, 33, 5, true},
        {"push and pop", &PushPop, 17, 2, 0, false},
        {"long item", &WithLongItem, 8, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto lengths = parse(*c.descriptor);
        ASSERT_TRUE(lengths) << c.name;
        EXPECT_EQ(lengths->input, c.input) << c.name;
        EXPECT_EQ(lengths->output, c.output) << c.name;
        EXPECT_EQ(lengths->feature, c.feature) << c.name;
        EXPECT_EQ(lengths->numbered, c.numbered) << c.name;
    }
}

TEST(HidReportLengths, EmptyDescriptorHasNoReports)
{
    const auto lengths = parse({});
    ASSERT_TRUE(lengths);
    EXPECT_EQ(lengths->input, 0);
    EXPECT_EQ(lengths->output, 0);
}

TEST(HidReportLengths, MalformedDescriptorsAreRefused)
{
    struct Case {
        const char* name;
        Bytes descriptor;
    };
    const Case cases[] = {
        {"two-byte item cut after one", {0x75, 0x08, 0x26, 0xFF}},
        {"four-byte item cut", {0x27, 0xFF, 0xFF}},
        {"long item without its header", {0xFE, 0x05}},
        {"long item data cut", {0xFE, 0x05, 0x10, 0x01, 0x02}},
        {"report id 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"report id above 255", {0x86, 0x00, 0x01}},
        {"pop without push", {0xB4}},
        {"pushes nested too deep", Bytes(33, 0xA4)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse(c.descriptor)) << c.name;
}

TEST(HidReportLengths, HugeCountsDoNotOverflow)
{
    // Report Size and Report Count of 0xFFFFFFFF, many times over: the length is
    // far beyond any report a caller accepts, and still positive.
    Bytes descriptor = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 100; ++i) {
        descriptor.push_back(0x81);
        descriptor.push_back(0x02);
    }
    const auto lengths = parse(descriptor);
    ASSERT_TRUE(lengths);
    EXPECT_GT(lengths->input, 1 << 20);
    EXPECT_EQ(lengths->output, 0);
}

TEST(HidReportLengths, EveryCutOfARealDescriptorIsParsedOrRefused)
{
    // Cutting a descriptor anywhere either ends between items or inside one; inside
    // one it must be refused, never read beyond the cut.
    for (const Bytes* whole : {&BootKeyboard, &NumberedReports, &WithLongItem}) {
        for (std::size_t size = 0; size <= whole->size(); ++size) {
            const Bytes cut(whole->begin(), whole->begin() + static_cast<long>(size));
            const auto lengths = parse(cut);
            if (size == whole->size()) {
                EXPECT_TRUE(lengths);
            }
            if (lengths) {
                EXPECT_LE(lengths->input, 9);
            }
        }
    }
    // Random bytes: any result, but within the bytes given.
    std::mt19937 random(12667599);
    for (int round = 0; round < 2000; ++round) {
        Bytes noise(random() % 64);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        parse(noise);
    }
}

TEST(HidReportLengths, SimulatorsVirtualDevicesGiveTheirReportLengths)
{
    // The simulator's USB device as the tool reads it: one report of each kind, the
    // id byte counted though not sent.
    for (const std::size_t size : {std::size_t{8}, std::size_t{64}, std::size_t{512}}) {
        const auto lengths = parse(procsim::vendorReportDescriptor(size));
        ASSERT_TRUE(lengths) << size;
        EXPECT_EQ(lengths->input, int(size) + 1) << size;
        EXPECT_EQ(lengths->output, int(size) + 1) << size;
        EXPECT_EQ(lengths->feature, 0) << size;
        EXPECT_FALSE(lengths->numbered) << size;
    }
}

}  // namespace
}  // namespace korvane
