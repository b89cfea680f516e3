/*
 * Builds the byte blocks that describe the printer by appending fields to a vector in the order
 * they are sent. For descriptors and strings the body comes first, because the header in front of
 * it holds the total length. Their numbers are little-endian whatever the machine; the device id
 * reply has its own big-endian length instead.
 */
#include "PrinterDescriptors.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <cstring>
#include <endian.h>

namespace {

constexpr char kDeviceId[] = "MFG:Brevix;MDL:KELNOR Test Printer;CMD:MOT;CLS:PRINTER;";
constexpr char kInterfaceName[] = "Brevix test printer";

void Append(std::vector<uint8_t>& bytes, const void* data, size_t count) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count);
}

void AppendLe32(std::vector<uint8_t>& bytes, uint32_t value) {
    const uint32_t little = htole32(value);
    Append(bytes, &little, sizeof little);
}

void AppendLe16(std::vector<uint8_t>& bytes, uint16_t value) {
    const uint16_t little = htole16(value);
    Append(bytes, &little, sizeof little);
}

void AppendEndpoint(std::vector<uint8_t>& bytes, uint8_t address, uint16_t maxPacket) {
    usb_endpoint_descriptor endpoint{};
    endpoint.bLength = USB_DT_ENDPOINT_SIZE;
    endpoint.bDescriptorType = USB_DT_ENDPOINT;
    endpoint.bEndpointAddress = address;
    endpoint.bmAttributes = USB_ENDPOINT_XFER_BULK;
    endpoint.wMaxPacketSize = htole16(maxPacket);
    // The kernel's struct has two more fields, used for audio, after these 7 bytes; appending
    // sizeof endpoint would put 9 bytes here and shift all that follows.
    Append(bytes, &endpoint, USB_DT_ENDPOINT_SIZE);
}

// The interface and its endpoints, OUT first, so that FunctionFS names them ep1 and ep2.
void AppendInterface(std::vector<uint8_t>& bytes, uint16_t maxPacket) {
    usb_interface_descriptor interface {};
    interface.bLength = USB_DT_INTERFACE_SIZE;
    interface.bDescriptorType = USB_DT_INTERFACE;
    interface.bNumEndpoints = 2;
    interface.bInterfaceClass = USB_CLASS_PRINTER;
    interface.bInterfaceSubClass = 1;
    interface.bInterfaceProtocol = 2;
    // String indexes start at 1: this is the one string in PrinterStrings.
    interface.iInterface = 1;
    Append(bytes, &interface, USB_DT_INTERFACE_SIZE);
    AppendEndpoint(bytes, 1 | USB_DIR_OUT, maxPacket);
    AppendEndpoint(bytes, 2 | USB_DIR_IN, maxPacket);
}

} // namespace

// Requests to "other" recipients reach the printer too: usblp sends SOFT_RESET to one.
std::vector<uint8_t> PrinterDescriptors() {
    // One interface and two endpoints.
    constexpr uint32_t kDescriptorsPerSpeed = 3;
    std::vector<uint8_t> body;
    AppendLe32(body, kDescriptorsPerSpeed);
    AppendLe32(body, kDescriptorsPerSpeed);
    // Full speed goes before high speed, as in the counts above; 64 and 512 are the bulk packet
    // sizes of those speeds.
    AppendInterface(body, 64);
    AppendInterface(body, 512);
    std::vector<uint8_t> bytes;
    AppendLe32(bytes, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    // The length includes the 12 header bytes: magic, length and flags. The body has 8 bytes of
    // counts and twice 9 + 7 + 7 bytes of descriptors, 54 in all, so this is 66.
    AppendLe32(bytes, static_cast<uint32_t>(12 + body.size()));
    AppendLe32(bytes, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    Append(bytes, body.data(), body.size());
    return bytes;
}

std::vector<uint8_t> PrinterStrings() {
    std::vector<uint8_t> body;
    // One string in one language.
    AppendLe32(body, 1);
    AppendLe32(body, 1);
    AppendLe16(body, 0x0409);
    // sizeof takes in the closing zero byte, which FunctionFS needs to find the string's end.
    Append(body, kInterfaceName, sizeof kInterfaceName);
    std::vector<uint8_t> bytes;
    AppendLe32(bytes, FUNCTIONFS_STRINGS_MAGIC);
    // Just magic and length are added here, as the two counts are already in the body: 8 + 30 =
    // 38.
    AppendLe32(bytes, static_cast<uint32_t>(8 + body.size()));
    Append(bytes, body.data(), body.size());
    return bytes;
}

std::vector<uint8_t> PrinterDeviceIdReply() {
    // The length counts its own two bytes but no closing zero: 55 characters give 57, sent as 0x00
    // 0x39.
    const size_t length = 2 + std::strlen(kDeviceId);
    std::vector<uint8_t> reply = {static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length & 0xFF)};
    Append(reply, kDeviceId, std::strlen(kDeviceId));
    return reply;
}
