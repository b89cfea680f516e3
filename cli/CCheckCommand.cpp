#include "cli/CCheckCommand.h"

#include "cli/CShownText.h"
#include "cli/CliExitCode.h"
#include "engine/CFirmwareImage.h"

#include <cstdio>

int CCheckCommand::Run(const std::string& file) {
    CFirmwareImage image;
    const CFirmwareImage::Refusal refusal = image.Load(file);
    if (refusal != CFirmwareImage::Refusal::None) {
        std::fprintf(stderr, "%s: %s\n", CShownText::For(stderr).Of(file).c_str(),
                     CFirmwareImage::RefusalText(refusal, image.Error()).c_str());
        return kExitBadFile;
    }
    const CImageInspection& inspection = image.Inspection();
    std::printf("%s\n%s\n", CShownText::For(stdout).Of(file).c_str(),
                inspection.Describe().c_str());
    if (!inspection.records.bSRecords) {
        std::printf("Not S-records: a send would send the file as it is.\n");
    }
    return inspection.IsDamaged() ? kExitBadFile : kExitSent;
}
