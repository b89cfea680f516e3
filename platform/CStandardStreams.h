#pragma once

// The standard streams of the process. Started with one of them closed (by a supervisor, a
// cron set-up, `prog >&-`), the next file the program opens would take its number, and
// every text meant for that stream would go into it: into the printer's device, or into a
// file being written. Opening each closed one on /dev/null first keeps them apart.
class CStandardStreams {
public:
    // Before anything else is opened. False when a closed stream could not be opened; the
    // program must then not open devices or files for writing.
    static bool OpenClosedOnNull();
};
