#include "cli/CCheckCommand.h"

#include "cli/CImageReader.h"
#include "cli/CliExitCode.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

int CCheckCommand::Run(const std::string& file) {
    std::vector<uint8_t> image;
    std::string error;
    if (!CImageReader::Read(file, image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadFile;
    }
    std::printf("%s: %zu bytes, readable.\n", file.c_str(), image.size());
    return kExitSent;
}
