#include "CScreenReader.h"

#include "CChildProcess.h"
#include "CTempDir.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// How long the reader waits for the process to show itself on the bus.
constexpr const char* kJoinSeconds = "20";
// Only a bound against a hang: a reading takes a second or two, more under a sanitizer.
constexpr std::chrono::seconds kReadTimeout = 120s;

std::string String(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().toStdString();
}

CScreenReader::Object Parse(const QJsonObject& json) {
    CScreenReader::Object object{json.value(QLatin1String("depth")).toInt(),
                                 String(json, "role"),
                                 String(json, "name"),
                                 String(json, "description"),
                                 json.value(QLatin1String("focused")).toBool(),
                                 std::nullopt,
                                 std::nullopt};
    if (const QJsonValue value = json.value(QLatin1String("value")); value.isObject()) {
        const QJsonObject range = value.toObject();
        object.value = CScreenReader::Value{range.value(QLatin1String("current")).toDouble(),
                                            range.value(QLatin1String("minimum")).toDouble(),
                                            range.value(QLatin1String("maximum")).toDouble()};
    }
    if (const QJsonValue text = json.value(QLatin1String("text")); text.isString()) {
        object.text = text.toString().toStdString();
    }
    return object;
}

} // namespace

std::vector<CScreenReader::Object> CScreenReader::Read(pid_t pid,
                                                       const std::function<void()>& keepAnswering) {
    const CTempDir dir;
    // Debian's Python, which has pyatspi, whatever else the PATH offers.
    CChildProcess reader(
        {"/usr/bin/python3", ACCESSIBLE_TREE_SCRIPT, std::to_string(pid), kJoinSeconds}, {},
        dir.File("errors.txt"), dir.File("tree.json"));
    const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    std::optional<int> status;
    while (!(status = reader.WaitForExit(0ms)) && std::chrono::steady_clock::now() < deadline) {
        if (keepAnswering) {
            keepAnswering();
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        throw std::runtime_error("the screen reader read nothing (" +
                                 (status ? CChildProcess::Describe(*status) : "still reading") +
                                 "): " + reader.Output());
    }
    const QJsonDocument tree =
        QJsonDocument::fromJson(QByteArray::fromStdString(CTempDir::Read(dir.File("tree.json"))));
    std::vector<Object> objects;
    for (const QJsonValue object : tree.array()) {
        objects.push_back(Parse(object.toObject()));
    }
    return objects;
}

std::vector<CScreenReader::Object> CScreenReader::WithRole(const std::vector<Object>& objects,
                                                           const std::string& role) {
    std::vector<Object> found;
    std::copy_if(objects.begin(), objects.end(), std::back_inserter(found),
                 [&](const Object& object) { return object.role == role; });
    return found;
}
