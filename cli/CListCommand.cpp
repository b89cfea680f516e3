#include "cli/CListCommand.h"

#include "cli/CJsonText.h"
#include "cli/CPrinterListing.h"
#include "cli/CShownText.h"
#include "cli/CliExitCode.h"
#include "engine/CPrinterLink.h"
#include "platform/CLastError.h"
#include "platform/CSystemErrorText.h"
#include "platform/CUsbPrinterBus.h"

#include <QJsonArray>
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
    if (send.access.bCanOpen) {
        send.access.szText = "can be opened";
    } else if (send.bMustNameOne) {
        send.access.szText = "several USB printers are connected and none is preferred";
    } else if (error == ENODEV) {
        send.access = {false, "no printer was found there", error};
    } else {
        send.access = Refused(error);
    }
    return send;
}

CListCommand::Access CListCommand::Refused(int error) {
    return {false, Why(error), error};
}

// As a send would take it: the port-I/O library claims it for this process.
CListCommand::Access CListCommand::ParallelAccess(const CPrinterTargets::ParallelPort& port) {
    if (!port.nBase) {
        return {false, "cannot be chosen without its I/O base"};
    }
    CPrinterLink link;
    if (!link.Choose(InterfaceKind::Parallel, port.szDevice) || !link.OpenWaiting()) {
        return Refused(CLastError::Get());
    }
    link.Close();
    return {true, "can be opened"};
}

CListCommand::Access CListCommand::UsbAccess(const std::string& devicePath) {
    CUsbPrinterBus& bus = CUsbPrinterBus::Current();
    const int handle = bus.Open(devicePath);
    if (handle < 0) {
        return Refused(CLastError::Get());
    }
    bus.Close(handle);
    return {true, "can be opened now"};
}

void CListCommand::PrintText(const Found& found) {
    const CShownText shown = CShownText::For(stdout);
    std::printf("Parallel ports:%s\n", found.parallelPorts.empty() ? " none" : "");
    for (const auto& [port, access] : found.parallelPorts) {
        std::printf("  %s: %s\n", port.szDescription.c_str(), access.szText.c_str());
    }
    std::printf("USB printers:%s\n", found.usbPrinters.empty() ? " none" : "");
    for (const auto& [printer, access] : found.usbPrinters) {
        std::printf("  %s: %s\n", CPrinterListing::Line(printer, shown).c_str(),
                    access.szText.c_str());
    }
    if (found.send.bMustNameOne) {
        std::printf("A send must name its printer with --device: %s.\n",
                    found.send.access.szText.c_str());
    } else {
        std::printf("A send goes to %s: %s\n", shown.Of(found.send.szTarget).c_str(),
                    found.send.access.szText.c_str());
    }
}

void CListCommand::PrintJson(const Found& found) {
    QJsonArray printers;
    for (const auto& [port, access] : found.parallelPorts) {
        printers.append(QJsonObject{
            {"kind", CInterfaceKind::Name(InterfaceKind::Parallel)},
            {"device", CJsonText::Text(port.szDevice)},
            {"base", port.nBase ? QJsonValue(static_cast<qint64>(*port.nBase)) : QJsonValue()},
            {"description", CJsonText::Text(port.szDescription)},
            {"canOpen", access.bCanOpen},
            {"access", CJsonText::Text(access.szText)},
            {"errno", CJsonText::ErrorName(access.nError)}});
    }
    for (const auto& [printer, access] : found.usbPrinters) {
        QJsonObject object = CPrinterListing::Object(printer);
        object.insert("canOpen", access.bCanOpen);
        object.insert("access", CJsonText::Text(access.szText));
        object.insert("errno", CJsonText::ErrorName(access.nError));
        printers.append(object);
    }
    const SendTarget& send = found.send;
    const QJsonObject list{
        {"printers", printers},
        {"send", QJsonObject{{"port", CInterfaceKind::Name(send.port)},
                             {"device", CJsonText::TextOrNull(send.szDevice)},
                             {"target", CJsonText::Text(send.szTarget)},
                             {"canOpen", send.access.bCanOpen},
                             {"mustNameOne", send.bMustNameOne},
                             {"access", CJsonText::Text(send.access.szText)},
                             {"errno", CJsonText::ErrorName(send.access.nError)}}}};
    std::printf("%s\n", CJsonText::Line(list).c_str());
}
