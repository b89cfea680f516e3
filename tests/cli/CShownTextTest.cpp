#include "cli/CShownText.h"

#include "CPseudoTerminal.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

const std::string kName = "ansi\x1B[31mRED\x1B[0m\x1B]0;pwned\x07.bin";
const std::string kEscaped = "\"ansi\\x1B[31mRED\\x1B[0m\\x1B]0;pwned\\x07.bin\"";

// Escaped where a person reads it, as ls and git do; exact for a program that reads a file or
// a pipe.
TEST(CShownTextTest, OnlyATerminalGetsEscapes) {
    CPseudoTerminal terminal;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(file);
    const struct {
        const char* where;
        CShownText shown;
        std::string of;
        std::string inQuotes;
    } cases[] = {
        {"terminal", CShownText::For(terminal.Stream()), kEscaped, kEscaped},
        {"file", CShownText::For(file.get()), kName, "\"" + kName + "\""},
        {"exact", CShownText::Exact(), kName, "\"" + kName + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown.Of(kName), c.of) << c.where;
        EXPECT_EQ(c.shown.InQuotes(kName), c.inQuotes) << c.where;
        EXPECT_EQ(c.shown.Of("plain.mot"), "plain.mot") << c.where;
        EXPECT_EQ(c.shown.InQuotes("plain.mot"), "\"plain.mot\"") << c.where;
    }
}

} // namespace
