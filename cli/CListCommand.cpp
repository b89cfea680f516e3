#include "cli/CListCommand.h"

#include "cli/CPrinterListing.h"
#include "cli/CProgressReport.h"
#include "cli/CliExitCode.h"
#include "engine/CPrinterLink.h"
#include "platform/CLastError.h"
#include "platform/CSystemErrorText.h"
#include "platform/CUsbPrinterBus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cerrno>
#include <cstdio>

namespace {

std::string Why(int error) {
    return "cannot be opened (" + CSystemErrorText::Message(error) + ")";
}

} // namespace

int CListCommand::Run(bool json, InterfaceKind port, const std::string& device) {
    const Found found = Look(port, device);
    if (json) {
        PrintJson(found);
    } else {
        PrintText(found);
    }
    return kExitSent;
}

CListCommand::Found CListCommand::Look(InterfaceKind port, const std::string& device) {
    Found found;
    found.send = TargetOfSend(port, device);
    for (const auto& parallelPort : CPrinterTargets::ListParallelPorts()) {
        found.parallelPorts.emplace_back(parallelPort, ParallelAccess(parallelPort));
    }
    for (const auto& printer : CPrinterTargets::ListUsbPrinters()) {
        found.usbPrinters.emplace_back(printer, UsbAccess(printer.szDevicePath));
    }
    return found;
}

// Opened as a send opens it, so that the target is the very one a send names, whatever
// rules the port follows to choose its printer.
CListCommand::SendTarget CListCommand::TargetOfSend(InterfaceKind port, const std::string& device) {
    CPrinterLink link;
    SendTarget send;
    send.port = port;
    send.access.bCanOpen = link.Choose(port, device) && link.OpenWaiting();
    const int error = CLastError::Get();
    send.szDevice = link.Device();
    send.szTarget = link.Target();
    link.Close();
    send.bMustNameOne = !send.access.bCanOpen && error == ENOTUNIQ;
    send.access.szText = send.access.bCanOpen ? "can be opened"
                         : send.bMustNameOne  ? "several USB printers are connected and none is "
                                                "preferred"
                         : error == ENODEV    ? "no printer was found there"
                                              : Why(error);
    return send;
}

// As a send would take it: the port-I/O library claims it for this process.
CListCommand::Access CListCommand::ParallelAccess(const CPrinterTargets::ParallelPort& port) {
    if (!port.nBase) {
        return {false, "cannot be chosen without its I/O base"};
    }
    CPrinterLink link;
    if (!link.Choose(InterfaceKind::Parallel, port.szDevice) || !link.OpenWaiting()) {
        return {false, Why(CLastError::Get())};
    }
    link.Close();
    return {true, "can be opened"};
}

CListCommand::Access CListCommand::UsbAccess(const std::string& devicePath) {
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    const int handle = bus.Open(devicePath);
    if (handle < 0) {
        return {false, Why(CLastError::Get())};
    }
    bus.Close(handle);
    return {true, "can be opened now"};
}

void CListCommand::PrintText(const Found& found) {
    std::printf("Parallel ports:%s\n", found.parallelPorts.empty() ? " none" : "");
    for (const auto& [port, access] : found.parallelPorts) {
        std::printf("  %s: %s\n", port.szDescription.c_str(), access.szText.c_str());
    }
    std::printf("USB printers:%s\n", found.usbPrinters.empty() ? " none" : "");
    for (const auto& [printer, access] : found.usbPrinters) {
        std::printf("  %s: %s\n", CPrinterListing::Line(printer).c_str(), access.szText.c_str());
    }
    if (found.send.bMustNameOne) {
        std::printf("A send must name its printer with --device: %s.\n",
                    found.send.access.szText.c_str());
    } else {
        std::printf("A send goes to %s: %s\n", found.send.szTarget.c_str(),
                    found.send.access.szText.c_str());
    }
}

void CListCommand::PrintJson(const Found& found) {
    QJsonArray printers;
    for (const auto& [port, access] : found.parallelPorts) {
        printers.append(QJsonObject{
            {"kind", CInterfaceKind::Name(InterfaceKind::Parallel)},
            {"device", QString::fromStdString(port.szDevice)},
            {"base", port.nBase ? QJsonValue(static_cast<qint64>(*port.nBase)) : QJsonValue()},
            {"description", QString::fromStdString(port.szDescription)},
            {"canOpen", access.bCanOpen},
            {"access", QString::fromStdString(access.szText)}});
    }
    for (const auto& [printer, access] : found.usbPrinters) {
        QJsonObject object = CPrinterListing::Object(printer);
        object.insert("canOpen", access.bCanOpen);
        object.insert("access", QString::fromStdString(access.szText));
        printers.append(object);
    }
    const SendTarget& send = found.send;
    const QJsonObject list{
        {"printers", printers},
        {"send", QJsonObject{{"port", CInterfaceKind::Name(send.port)},
                             {"device", CProgressReport::TextOrNull(send.szDevice)},
                             {"target", QString::fromStdString(send.szTarget)},
                             {"canOpen", send.access.bCanOpen},
                             {"mustNameOne", send.bMustNameOne},
                             {"access", QString::fromStdString(send.access.szText)}}}};
    std::printf("%s\n", QJsonDocument(list).toJson(QJsonDocument::Compact).constData());
}
