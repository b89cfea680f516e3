#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Reads a program's windows through the accessibility bus, as a screen reader does (with
// pyatspi, in a process of its own). Needs the bus of a CAccessibilityBus or a desktop's.
class CScreenReader {
public:
    struct Value {
        double current, minimum, maximum;
    };
    // One object of a window as a screen reader finds it.
    struct Object {
        int depth;
        std::string role, name, description;
        bool focused;
        std::optional<Value> value;
        std::optional<std::string> text;
    };

    // A change of value the reader is told of, with the object's value after it.
    struct Change {
        std::string role, name;
        double value;
    };

    // What the reader finds in the windows of process `pid`, in tree order. A process that
    // answers from the caller's own event loop needs `keepAnswering`, which is run over and over
    // while the reader asks and should return within a few milliseconds. Throws when the reader
    // finds nothing of the process.
    static std::vector<Object> Read(pid_t pid, const std::function<void()>& keepAnswering = {});
    // The first `count` changes of value the reader is told of by process `pid`. Until it
    // listens, `keepAnswering` runs over and over; from then on `change`, which makes the
    // changes (and answers as well). Fewer are returned when fewer come within a minute.
    static std::vector<Change> ValueChanges(pid_t pid, int count,
                                            const std::function<void()>& keepAnswering,
                                            const std::function<void()>& change);
    // The objects of one role, in tree order.
    static std::vector<Object> WithRole(const std::vector<Object>& objects,
                                        const std::string& role);
};
