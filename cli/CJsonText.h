#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <string>

// The command line's JSON: each object on one line. Texts are exact whatever bytes they hold: a
// byte that is not part of valid UTF-8 is the lone surrogate \udc80 to \udcff (U+DC00 plus the
// byte, which Python's "surrogateescape" reads back as the byte), and every control character
// (C0, DEL, C1, the bidirectional controls) is a \u escape, so that a line shown on a terminal
// cannot steer it.
class CJsonText {
public:
    static QJsonValue Text(const std::string& bytes);
    // Null for an empty text: nothing is known.
    static QJsonValue TextOrNull(const std::string& bytes);
    // The symbolic name of a system error code ("ENOENT"); null for 0, no system error.
    static QJsonValue ErrorName(int code);
    // Without a line end.
    static std::string Line(const QJsonObject& object);
};
