/*
 * Decides once, from whether the stream is a terminal, if text gets escaped; Of and InQuotes then
 * follow that choice.
 */
#include "cli/CShownText.h"

#include "platform/CEscapedText.h"

#include <unistd.h>

CShownText CShownText::For(FILE* stream) {
    return CShownText(isatty(fileno(stream)) == 1);
}

CShownText CShownText::Exact() {
    return CShownText(false);
}

std::string CShownText::Of(const std::string& text) const {
    return m_bEscape ? CEscapedText::QuotedWhereNeeded(text) : text;
}

std::string CShownText::InQuotes(const std::string& text) const {
    // Without escaping, quotes inside the text stay as they are.
    return m_bEscape ? CEscapedText::Quoted(text) : "\"" + text + "\"";
}
