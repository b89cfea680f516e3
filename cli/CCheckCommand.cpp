/*
 * Reads one image, inspects its bytes and prints the findings to stdout, while a read error goes
 * to stderr. An unreadable file and a damaged image share one exit code, so only the text tells
 * them apart.
 */
#include "cli/CCheckCommand.h"

#include "cli/CImageReader.h"
#include "cli/CliExitCode.h"
#include "image/CImageInspection.h"

#include <cstdio>
#include <vector>

int CCheckCommand::Run(const std::string& file) {
    std::vector<uint8_t> image;
    std::string error;
    if (!CImageReader::Read(file, image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadFile;
    }
    const CImageInspection inspection = CImageInspection::Of(image.data(), image.size());
    std::printf("%s\n%s\n", file.c_str(), inspection.Describe().c_str());
    if (!inspection.records.bSRecords) {
        std::printf("Not S-records: a send would send the file as it is.\n");
    }
    return inspection.IsDamaged() ? kExitBadFile : kExitSent;
}
