#include "CCommandLineTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>

std::vector<uint8_t> CCommandLineTools::Image(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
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
        objects.push_back(
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object());
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    }
    return objects;
}

std::string CCommandLineTools::LastHistoryField(const std::string& history,
                                                const std::string& key) {
    std::istringstream lines(history);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        last = line;
    }
    std::smatch field;
    const std::regex pattern(" " + key + R"re(=("(([^"\\]|\\.)*)"|[^ ]*))re");
    if (!std::regex_search(last, field, pattern)) {
        return {};
    }
    return field[2].matched ? field[2].str() : field[1].str();
}
