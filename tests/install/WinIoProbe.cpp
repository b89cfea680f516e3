// Stands in for the installed program: built on the same driver, it prints the path of the
// port-I/O library that the driver's search loads when started from where it is copied to.
#include "ports/CParallelPort.h"

#include <cstdio>
#include <link.h>
#include <string>

namespace {

int RememberPortLibrary(dl_phdr_info* info, size_t, void* data) {
    const std::string name = info->dlpi_name;
    const std::string suffix = "/winio.dll";
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        *static_cast<std::string*>(data) = name;
    }
    return 0;
}

} // namespace

int main() {
    const CParallelPort port;
    std::string loaded;
    dl_iterate_phdr(RememberPortLibrary, &loaded);
    std::puts(loaded.c_str());
    return loaded.empty() ? 1 : 0;
}
