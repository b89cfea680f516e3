#include "cli/CArgumentText.h"

#include "platform/CUtf8.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

} // namespace

QStringList CArgumentText::Decode(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << Decode(std::string(argv[i]));
    }
    return arguments;
}

QString CArgumentText::Decode(const std::string& bytes) {
    QString text;
    for (size_t at = 0; at < bytes.size();) {
        const auto character = CUtf8::At(bytes, at);
        if (!character) {
            text +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        text += QString::fromUcs4(&character->codePoint, 1);
        at += character->length;
    }
    return text;
}

std::string CArgumentText::Encode(const QString& text) {
    std::string bytes;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A low surrogate after a high one is half of a real character: U+1F480 is the pair D83D
        // DC80, and its second unit must not become the byte 0x80.
        const bool endsPair = i > 0 && text[i - 1].isHighSurrogate();
        if (unit >= kFirstEscape && unit <= kLastEscape && !endsPair) {
            // The run goes out first to keep the bytes in order.
            bytes += run.toUtf8().toStdString();
            run.clear();
            bytes += static_cast<char>(unit - kEscapeBase);
        } else {
            run += text[i];
        }
    }
    return bytes + run.toUtf8().toStdString();
}
