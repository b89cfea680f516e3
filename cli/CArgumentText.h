#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Command-line arguments as text for the option parser, and back as the bytes they were:
// a file name that is not UTF-8 still names its file. Each byte that is not part of valid
// UTF-8 stands in the text as a lone low surrogate, U+DC00 plus the byte's value (U+DC80 to
// U+DCFF, as Python's "surrogateescape" has it), which no valid UTF-8 decodes to.
class CArgumentText {
public:
    static QStringList Decode(int argc, char* argv[]);
    static QString Decode(const std::string& bytes);
    static std::string Encode(const QString& text);
};
