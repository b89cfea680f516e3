/*
 * Decodes six raw status bytes and compares the four flags and the wording built from them.
 */
#include "engine/CPrinterStatus.h"

#include <gtest/gtest.h>

namespace {

// The lamps' edge cases, by name and as words.
TEST(CPrinterStatusTest, StatusLinesByNameAndAsWords) {
    // Bits 0x10 and 0x20 mean online and paper end when set, while 0x80 and 0x08 mean busy and
    // error when clear. So 0x00 reads as offline, busy and error with no bit set.
    const struct {
        uint8_t byte;
        bool online, busy, paperEnd, error;
        const char* words;
    } cases[] = {
        {0x98, true, false, false, false, "online"},
        {0x00, false, true, false, true, "offline, busy, error"},
        {0xB8, true, false, true, false, "online, paper end"},
        {0x18, true, true, false, false, "online, busy"},
        {0x90, true, false, false, true, "online, error"},
        {0x88, false, false, false, false, "offline"},
    };
    for (const auto& c : cases) {
        const CPrinterStatus status(c.byte);
        EXPECT_EQ(status.IsOnline(), c.online) << int{c.byte};
        EXPECT_EQ(status.IsBusy(), c.busy) << int{c.byte};
        EXPECT_EQ(status.IsPaperEnd(), c.paperEnd) << int{c.byte};
        EXPECT_EQ(status.HasError(), c.error) << int{c.byte};
        EXPECT_EQ(status.Words(), c.words) << int{c.byte};
    }
}

} // namespace
