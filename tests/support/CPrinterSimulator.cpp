/*
 * Loads the simulator library and forwards a test's calls to the C functions it exports. The
 * constructor looks up every function pointer at once and throws if one is missing, so the
 * forwarding methods can call them without a null check. Received bytes come back through a file:
 * Capture has the simulator flush it, then reads it whole.
 */
#include "CPrinterSimulator.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

CPrinterSimulator::CPrinterSimulator(std::filesystem::path library)
    : m_library(std::move(library)) {
    // RTLD_NOW resolves the library's undefined functions at load, so a broken library fails here
    // and not at some later call.
    m_handle = dlopen(m_library.c_str(), RTLD_NOW);
    if (m_handle == nullptr) {
        throw std::runtime_error(std::string("cannot load the printer simulator: ") + dlerror());
    }
    try {
        // The type comes from the member, hence from the declaration in WinIoSim.h; dlsym itself
        // checks nothing but the name.
        m_reset = Lookup<decltype(m_reset)>("WinIoSim_Reset");
        m_setStatus = Lookup<decltype(m_setStatus)>("WinIoSim_SetStatus");
        m_setBusyReads = Lookup<decltype(m_setBusyReads)>("WinIoSim_SetBusyReads");
        m_setBusyPeriod = Lookup<decltype(m_setBusyPeriod)>("WinIoSim_SetBusyPeriod");
        m_setNeverReady = Lookup<decltype(m_setNeverReady)>("WinIoSim_SetNeverReady");
        m_setSwitchedOff = Lookup<decltype(m_setSwitchedOff)>("WinIoSim_SetSwitchedOff");
        m_failGetPortVal = Lookup<decltype(m_failGetPortVal)>("WinIoSim_FailGetPortVal");
        m_failSetPortVal = Lookup<decltype(m_failSetPortVal)>("WinIoSim_FailSetPortVal");
        m_receivedCount = Lookup<decltype(m_receivedCount)>("WinIoSim_ReceivedCount");
        m_flush = Lookup<decltype(m_flush)>("WinIoSim_Flush");
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the handle is closed here.
        dlclose(m_handle);
        throw;
    }
}

CPrinterSimulator::~CPrinterSimulator() {
    // Drops one reference only. The library, with its state, stays loaded while another dlopen
    // still holds it.
    dlclose(m_handle);
}

void CPrinterSimulator::Reset() {
    m_reset();
}

void CPrinterSimulator::SetStatus(uint8_t status) {
    m_setStatus(status);
}

void CPrinterSimulator::SetBusyReads(uint32_t reads) {
    m_setBusyReads(reads);
}

void CPrinterSimulator::SetBusyPeriod(uint32_t everyBytes, std::chrono::microseconds busy) {
    // The period is passed as a 32-bit number of microseconds: 2 ms arrives as 2000.
    m_setBusyPeriod(everyBytes, static_cast<uint32_t>(busy.count()));
}

void CPrinterSimulator::SetNeverReady(bool never) {
    m_setNeverReady(never ? 1 : 0);
}

void CPrinterSimulator::SetSwitchedOff(bool off) {
    m_setSwitchedOff(off ? 1 : 0);
}

void CPrinterSimulator::FailGetPortVal(uint32_t call, int error) {
    m_failGetPortVal(call, error);
}

void CPrinterSimulator::FailSetPortVal(uint32_t call, int error) {
    m_failSetPortVal(call, error);
}

uint64_t CPrinterSimulator::ReceivedCount() {
    return m_receivedCount();
}

void CPrinterSimulator::Flush() {
    m_flush();
}

std::filesystem::path CPrinterSimulator::CapturePath() const {
    const char* path = std::getenv("WINIO_SIM_CAPTURE");
    // An empty variable counts as unset.
    if (path != nullptr && *path != '\0') {
        return path;
    }
    return m_library.parent_path() / "printer-capture.bin";
}

std::vector<uint8_t> CPrinterSimulator::Capture() {
    Flush();
    std::ifstream in(CapturePath(), std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as one without bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Function> Function CPrinterSimulator::Lookup(const char* name) const {
    void* symbol = dlsym(m_handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("printer simulator lacks ") + name);
    }
    return reinterpret_cast<Function>(symbol);
}
