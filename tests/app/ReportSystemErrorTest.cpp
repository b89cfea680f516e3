/*
 * Checks the box that ReportSystemError shows for an error code: the system's Chinese text, the
 * program's own text, or a fallback. Report makes the call, expects one error-styled box and hands
 * its text to the test. Two tests switch the locale name, which is static state shared by the
 * whole process.
 */
#include "app/ReportSystemError.h"
#include "CMessageBoxAnswerer.h"
#include "platform/CSystemErrorText.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

class ReportSystemErrorTest : public testing::Test {
protected:
    // Put back after each test, since a name left at xx_NO would carry over into the next one.
    ~ReportSystemErrorTest() override { CSystemErrorText::OverrideLocaleName("zh_CN.UTF-8"); }

    QString Report(int code) {
        EXPECT_EQ(ReportSystemError(static_cast<uint32_t>(code)), 1);
        EXPECT_EQ(m_boxes.Texts().size(), 1);
        EXPECT_TRUE(m_boxes.AllStyledAsErrors());
        // value(0) gives an empty string when no box came up, so the test fails on the text
        // instead of crashing.
        return m_boxes.Texts().value(0);
    }

    CMessageBoxAnswerer m_boxes;
};

TEST_F(ReportSystemErrorTest, ShowsTheCodeWithTheSimplifiedChineseSystemText) {
    EXPECT_EQ(Report(ENOENT), QStringLiteral("Failed with error 2: 没有那个文件或目录"));
}

TEST_F(ReportSystemErrorTest, CodeWithoutAnyTextShowsTheFallback) {
    EXPECT_EQ(Report(9999), QStringLiteral("Unkonwn Error\uFF01"));
}

TEST_F(ReportSystemErrorTest, WithoutTheLocaleTheProgramsOwnTableAnswersForItsOwnCodes) {
    CSystemErrorText::OverrideLocaleName("xx_NO.UTF-8");
    EXPECT_EQ(
        Report(ETIMEDOUT),
        QStringLiteral("Failed with error %1: 打印机长时间未就绪，等待已超时。").arg(ETIMEDOUT));
}

TEST_F(ReportSystemErrorTest, WithoutTheLocaleOtherCodesShowTheFallback) {
    CSystemErrorText::OverrideLocaleName("xx_NO.UTF-8");
    EXPECT_EQ(Report(ENOENT), QStringLiteral("Unkonwn Error\uFF01"));
}

} // namespace
