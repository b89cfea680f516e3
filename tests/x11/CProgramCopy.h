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
    // Output: the standard output and errors go to a file of the start's own in the folder.
    // Closed: all three standard streams are closed, as some supervisors start programs.
    // Full: the output and errors go to /dev/full, where no write succeeds.
    enum class Streams { Output, Closed, Full };

    std::unique_ptr<CChildProcess> Start(Display display,
                                         const std::vector<std::string>& arguments = {},
                                         Streams streams = Streams::Output);

private:
    CTempDir m_folder;
    int m_starts = 0;
};
