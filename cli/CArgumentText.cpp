/*
 * Carries command-line arguments from bytes to QString text and back without losing a byte. Decode
 * walks the bytes and asks SequenceLength whether a valid UTF-8 sequence starts at each position,
 * then appends either the decoded sequence or one escape unit for a single byte. Encode does the
 * reverse: it gathers ordinary text in a run and writes each escape unit as its byte.
 */
#include "cli/CArgumentText.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

struct SequenceStart {
    size_t length;
    char32_t lowest; // anything lower is an overlong form
    char32_t bits;
};

// From the lead byte; length 0 for a byte that starts no sequence.
SequenceStart Start(unsigned char lead) {
    if (lead < 0x80) {
        return {1, 0, lead};
    }
    if ((lead & 0xE0) == 0xC0) {
        return {2, 0x80, lead & 0x1Fu};
    }
    if ((lead & 0xF0) == 0xE0) {
        return {3, 0x800, lead & 0x0Fu};
    }
    if ((lead & 0xF8) == 0xF0) {
        return {4, 0x10000, lead & 0x07u};
    }
    return {0, 0, 0};
}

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
        const size_t length = SequenceLength(bytes, at);
        if (length == 0) {
            text +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        text += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
        at += length;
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

size_t CArgumentText::SequenceLength(const std::string& bytes, size_t at) {
    const SequenceStart start = Start(static_cast<unsigned char>(bytes[at]));
    if (start.length == 0 || at + start.length > bytes.size()) {
        return 0;
    }
    char32_t codePoint = start.bits;
    for (size_t k = 1; k < start.length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // C0 AF is refused here: it gives 0x2F, below the 0x80 a two-byte form must reach, so Decode
    // escapes each byte by itself.
    if (codePoint < start.lowest || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return start.length;
}
