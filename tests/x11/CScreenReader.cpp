/*
 * Runs Python scripts as child processes and turns the JSON lists they print into objects and
 * changes of value. Both kinds of reading go through one polling loop, which calls back to the
 * caller between looks at the child and returns the output only after a clean exit. The callback
 * runs on the caller's own thread, so a program served by that thread's event loop can answer
 * while the script questions it.
 */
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
// How long the reader listens for changes at most.
constexpr const char* kListenSeconds = "60";
// Only a bound against a hang: a reading takes a second or two, more under a sanitizer.
constexpr std::chrono::seconds kReadTimeout = 120s;

// A missing key, or a value that is not a string, gives an empty string rather than an error.
std::string String(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().toStdString();
}

// Missing fields fall back to 0, empty or false. The value and the text stay unset unless the JSON
// holds them in the right type, so an object with empty text differs from one without text.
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

void Pause() {
    std::this_thread::sleep_for(10ms);
}

// Runs one of the reader's scripts with Debian's Python, which has pyatspi, whatever else the
// PATH offers, calling `whileRunning` with its output so far until it ends; returns the output.
// Throws when it fails or does not end.
std::string RunReader(const std::vector<std::string>& arguments,
                      const std::function<void(const std::string& output)>& whileRunning) {
    // Declared before the child, so it is destroyed after it: the output files' folder outlives
    // the process writing there.
    const CTempDir dir;
    std::vector<std::string> command{"/usr/bin/python3"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CChildProcess reader(command, {}, dir.File("errors.txt"), dir.File("output.txt"));
    const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
    std::optional<int> status;
    // The zero wait only polls, so the callback sets the pace of the loop. The deadline is looked
    // at between callbacks, and one that blocks puts it off.
    while (!(status = reader.WaitForExit(0ms)) && std::chrono::steady_clock::now() < deadline) {
        whileRunning(CTempDir::Read(dir.File("output.txt")));
    }
    // The order matters: the status is read only if there is one, and an exit code means something
    // only for a process that was not ended by a signal.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        throw std::runtime_error("the screen reader failed (" +
                                 (status ? CChildProcess::Describe(*status) : "still running") +
                                 "): " + reader.Output());
    }
    // Read afresh, as the child may have written more after the last poll.
    return CTempDir::Read(dir.File("output.txt"));
}

// Output that is not a JSON list gives an empty array, so the caller then sees no entries and no
// exception.
QJsonArray ParseList(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
}

} // namespace

std::vector<CScreenReader::Object> CScreenReader::Read(pid_t pid,
                                                       const std::function<void()>& keepAnswering) {
    // Calling an empty std::function would throw, so the pause takes its place and also keeps the
    // loop from spinning.
    const std::string output =
        RunReader({ACCESSIBLE_TREE_SCRIPT, std::to_string(pid), kJoinSeconds},
                  [&](const std::string&) { keepAnswering ? keepAnswering() : Pause(); });
    std::vector<Object> objects;
    for (const QJsonValue object : ParseList(output)) {
        objects.push_back(Parse(object.toObject()));
    }
    return objects;
}

std::vector<CScreenReader::Change>
CScreenReader::ValueChanges(pid_t pid, int count, const std::function<void()>& keepAnswering,
                            const std::function<void()>& change) {
    const std::string listening = "listening\n";
    const std::string output = RunReader(
        {ACCESSIBLE_CHANGES_SCRIPT, std::to_string(pid), kListenSeconds, std::to_string(count)},
        [&](const std::string& output) {
            // A line still half written, such as "listen", does not match yet. Once it is
            // complete, each further poll calls `change`, so that runs many times, not once.
            output.starts_with(listening) ? change() : keepAnswering();
        });
    std::vector<Change> changes;
    // Drops the 10 characters of the first line, which is not JSON; the list follows it.
    for (const QJsonValue change : ParseList(output.substr(listening.size()))) {
        const QJsonObject json = change.toObject();
        changes.push_back({String(json, "role"), String(json, "name"),
                           json.value(QLatin1String("value")).toDouble()});
    }
    return changes;
}

std::vector<CScreenReader::Object> CScreenReader::WithRole(const std::vector<Object>& objects,
                                                           const std::string& role) {
    std::vector<Object> found;
    std::copy_if(objects.begin(), objects.end(), std::back_inserter(found),
                 [&](const Object& object) { return object.role == role; });
    return found;
}
