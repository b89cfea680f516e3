#include "cli/CJsonText.h"

#include "cli/CArgumentText.h"
#include "platform/CEscapedText.h"
#include "platform/CSystemErrorText.h"
#include "platform/CUtf8.h"

#include <QJsonDocument>
#include <cstdio>

QJsonValue CJsonText::Text(const std::string& bytes) {
    return CArgumentText::Decode(bytes);
}

QJsonValue CJsonText::TextOrNull(const std::string& bytes) {
    return bytes.empty() ? QJsonValue() : Text(bytes);
}

QJsonValue CJsonText::ErrorName(int code) {
    const auto name = code == 0 ? std::nullopt : CSystemErrorText::Name(code);
    return name ? Text(*name) : QJsonValue();
}

// Qt escapes the C0 controls and lone surrogates itself, so its output is valid UTF-8; the
// other controls can only stand inside texts, where an escape keeps their meaning.
std::string CJsonText::Line(const QJsonObject& object) {
    const std::string json = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    std::string line;
    line.reserve(json.size());
    for (size_t at = 0; at < json.size();) {
        const auto character = CUtf8::At(json, at);
        const size_t length = character ? character->length : 1;
        if (character && CEscapedText::IsControl(character->codePoint)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned>(character->codePoint));
            line += escape;
        } else {
            line.append(json, at, length);
        }
        at += length;
    }
    return line;
}
