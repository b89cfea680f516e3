#include "cli/CJsonText.h"

#include "cli/CArgumentText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

// Control characters become escapes, whether JSON asks for them or not, so that no line steers
// the terminal it is shown on; other characters stay as they are.
TEST(CJsonTextTest, EveryControlCharacterIsAnEscape) {
    const QJsonObject object{
        {"text", CJsonText::Text("a\x1B[2J\x07\x7F\xC2\x9B\xE2\x80\xAE\xE2\x81\xA6 "
                                 "\xC3\xA9\xE5\x9B\xBA\xE2\x80\xA9")}};

    EXPECT_EQ(CJsonText::Line(object), "{\"text\":\"a\\u001b[2J\\u0007\\u007f\\u009b\\u202e\\u2066 "
                                       "\xC3\xA9\xE5\x9B\xBA\xE2\x80\xA9\"}");
}

// As Python's "surrogateescape" reads such a name: json.loads, then os.fsencode.
TEST(CJsonTextTest, ABytesThatIsNotUtf8IsALoneSurrogate) {
    EXPECT_EQ(CJsonText::Line({{"file", CJsonText::Text("inv\xFF\x80.bin")}}),
              "{\"file\":\"inv\\udcff\\udc80.bin\"}");
}

TEST(CJsonTextTest, TextsReadBackAsTheirBytes) {
    const std::string texts[] = {
        "/fw/ansi\x1B[31mRED\x1B[0m\x1B]0;pwned\x07.bin",
        "/fw/inv\xFF.bin",
        "/fw/cut\xE5\x9B",
        "/fw/\xE5\x9B\xBA\xE4\xBB\xB6 \xF0\x9F\x96\xA8.mot",
        "K\xC2\x9B"
        "200\xE2\x80\xAE",
    };
    for (const std::string& text : texts) {
        const std::string line = CJsonText::Line({{"text", CJsonText::Text(text)}});
        QJsonParseError error{};
        const QJsonObject read =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_EQ(CArgumentText::Encode(read["text"].toString()), text) << line;
    }
}

TEST(CJsonTextTest, NothingKnownIsNull) {
    EXPECT_TRUE(CJsonText::TextOrNull("").isNull());
    EXPECT_EQ(CJsonText::TextOrNull("lp0").toString(), "lp0");
    EXPECT_EQ(CJsonText::ErrorName(ENOENT).toString(), "ENOENT");
    EXPECT_EQ(CJsonText::ErrorName(EBUSY).toString(), "EBUSY");
    EXPECT_TRUE(CJsonText::ErrorName(0).isNull());
    EXPECT_TRUE(CJsonText::ErrorName(9999).isNull());
}

} // namespace
