/*
 * Checks the texts shown about an image: its digest, numbers with grouped digits, and the
 * description of size, hash and S-records. Small images are written as string literals and turned
 * into bytes by two helpers, and the results are compared with complete expected texts.
 */
#include "image/CImageInspection.h"
#include "image/CNumberText.h"
#include "image/CSha256.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string Hash(const std::string& text) {
    return CSha256::Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

CImageInspection Inspect(const std::string& text) {
    return CImageInspection::Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(CSha256Test, DigestsOfTheStandardMessages) {
    const auto hex = Hash;
    // The empty message tests padding alone, and the million letters run through many blocks.
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CNumberTextTest, GroupsThousands) {
    EXPECT_EQ(CNumberText::Grouped(0), "0");
    EXPECT_EQ(CNumberText::Grouped(999), "999");
    EXPECT_EQ(CNumberText::Grouped(1234), "1,234");
    // Eight digits need two separators; the next value is the largest that 64 bits hold.
    EXPECT_EQ(CNumberText::Grouped(67108864), "67,108,864");
    EXPECT_EQ(CNumberText::Grouped(18446744073709551615u), "18,446,744,073,709,551,615");
}

TEST(CImageInspectionTest, DescribesSizeHashAndRecords) {
    // Two records of three bytes start at 0x010000 and 0x010003, so the last address is 0x010005.
    const std::string clean = "S00600004844521B\nS207010000010203F1\nS207010003040506E5\n"
                              "S804000000FB\n";
    EXPECT_EQ(Inspect(clean).Describe(),
              "Size: 68 bytes\nSHA-256: " + Hash(clean) +
                  "\nS-records: S2 data, 6 data bytes, addresses 0x010000 to 0x010005");
    EXPECT_FALSE(Inspect(clean).IsDamaged());

    // The bytes 05 00 10 AB CD add up to 0x18D; the complement of 8D is 72, not 3A. The text is a
    // temporary, gone before Describe() runs.
    const auto damaged = Inspect("S1050010ABCD3A\n");
    EXPECT_TRUE(damaged.IsDamaged());
    EXPECT_EQ(damaged.Describe().substr(damaged.Describe().rfind('\n') + 1),
              "S-records, damaged: line 1: checksum is 3A, the line's bytes need 72");

    const std::string noted = "S00600004844521B\nS207010000010203f1\nS804000000FB\n\x1A";
    EXPECT_FALSE(Inspect(noted).IsDamaged());
    EXPECT_EQ(Inspect(noted).Describe(),
              "Size: 50 bytes\nSHA-256: " + Hash(noted) +
                  "\nS-records: S2 data, 3 data bytes, addresses 0x010000 to 0x010002"
                  "\nNote: line 2: lower-case hexadecimal digits"
                  "\nNote: line 4: a Ctrl-Z (0x1A) after the last record, the end-of-file mark of "
                  "DOS");

    // The length is given because the first byte is a NUL. Without S-records, no line about them
    // appears.
    const std::string twoBytes("\x00\xFF", 2);
    const auto binary = Inspect(twoBytes);
    EXPECT_FALSE(binary.IsDamaged());
    EXPECT_EQ(binary.Describe(), "Size: 2 bytes\nSHA-256: " + Hash(twoBytes));
}

} // namespace
