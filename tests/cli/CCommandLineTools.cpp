/*
 * Makes input images for the command line tests, waits for the child programs and takes their
 * output apart. The functions hold no state; a child that does not exit by itself and a line that
 * is not JSON are recorded as test failures without stopping the caller.
 */
#include "CCommandLineTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

std::vector<uint8_t> CCommandLineTools::Image(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term breaks the period of 256: with seed 1, byte 0 is 0 but byte 256 is 257,
        // cut to 1.
        bytes[i] = static_cast<uint8_t>(i * seed + i / 251);
    }
    return bytes;
}

int CCommandLineTools::ExitCode(CChildProcess& process) {
    const auto status = process.WaitForExit(kTimeout);
    if (!status || !WIFEXITED(*status)) {
        ADD_FAILURE() << (status ? CChildProcess::Describe(*status) : "still running") << "\n"
                      << process.Output();
        return -1;
    }
    return WEXITSTATUS(*status);
}

std::vector<QJsonObject> CCommandLineTools::JsonObjects(const std::string& output) {
    std::istringstream lines(output);
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error{};
        // A line that does not parse still adds an empty object, so indexes keep matching line
        // numbers.
        objects.push_back(
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object());
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    }
    return objects;
}

// Field by field, so that a text in quotes that holds " key=" is not taken for a field.
std::string CCommandLineTools::LastHistoryField(const std::string& history,
                                                const std::string& key) {
    std::istringstream lines(history);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        last = line;
    }
    size_t at = 0;
    while (at < last.size()) {
        const size_t equals = last.find('=', at);
        if (equals == std::string::npos) {
            break;
        }
        const bool quoted = equals + 1 < last.size() && last[equals + 1] == '"';
        const size_t first = equals + (quoted ? 2 : 1);
        size_t end = first;
        while (end < last.size() && (quoted ? last[end] != '"' : last[end] != ' ')) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value.
            end += quoted && last[end] == '\\' ? 2 : 1;
        }
        end = std::min(end, last.size());
        if (last.compare(at, equals - at, key) == 0) {
            return last.substr(first, end - first);
        }
        // Steps over the closing quote and the space: in a="x y" b=1 the value ends at 6 and the
        // next key starts at 8.
        at = end + (quoted ? 2 : 1);
    }
    return {};
}
