#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Command-line arguments as text for the option parser, and back as the bytes they were:
// a file name that is not UTF-8 still names its file. Each byte that is not part of valid
// UTF-8 stands in the text as a lone low surrogate, U+DC80 plus the byte's value, which no
// valid UTF-8 decodes to.
class CArgumentText {
public:
    static QStringList Decode(int argc, char* argv[]);
    static QString Decode(const std::string& bytes);
    static std::string Encode(const QString& text);

private:
    // The length of the valid UTF-8 sequence that starts at `at`, or 0.
    static size_t SequenceLength(const std::string& bytes, size_t at);
};
