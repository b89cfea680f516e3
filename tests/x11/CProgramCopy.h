#pragma once

#include "CChildProcess.h"
#include "CTempDir.h"

#include <memory>
#include <string>
#include <vector>

// The program and a "winio.dll" (the printer simulator unless told otherwise), copied side by
// side into a fresh folder.
// The program keeps its settings file and finds the library beside itself, so a run touches
// neither the build nor the machine's devices.
class CProgramCopy {
public:
    // Shell: as from a shell without any display, where no Qt platform plugin could start.
    enum class Display { X11, None, Shell };

    explicit CProgramCopy(const std::string& library = WINIO_SIM_PATH);

    std::string File(const std::string& name) const;
    // Where the standard streams lead: Output, the output and errors to a file of the start's
    // own in the folder (`standardOutput`, when given, takes the standard output instead);
    // Closed, all three closed, as some supervisors start programs; Full, the output and
    // errors to /dev/full, where no write succeeds. `changes` are made to the environment last.
    enum class Streams { Output, Closed, Full };

    std::unique_ptr<CChildProcess> Start(Display display,
                                         const std::vector<std::string>& arguments = {},
                                         const CChildProcess::Environment& changes = {},
                                         const std::string& standardOutput = {},
                                         Streams streams = Streams::Output);

private:
    CTempDir m_folder;
    int m_starts = 0;
};
