#include "platform/CSingleInstance.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

constexpr std::array<const char*, 7> kAtomNames = {CSingleInstance::kPropertyName,
                                                   "_NET_WM_STATE",
                                                   "_NET_WM_STATE_HIDDEN",
                                                   "_NET_ACTIVE_WINDOW",
                                                   "_NET_CLIENT_LIST",
                                                   "WM_STATE",
                                                   CSingleInstance::kHandOverPropertyName};

// Window managers nest a client a few levels below the root (frame, wrapper, client); the
// search goes no deeper than any known one does, with room to spare.
constexpr int kDeepestClient = 8;

constexpr uint32_t kNetWmStateRemove = 0;
// EWMH source indication for a request made by another program on the user's behalf.
constexpr uint32_t kSourceOtherProgram = 2;

bool HoldsOne(const xcb_get_property_reply_t& reply) {
    return reply.type == XCB_ATOM_CARDINAL && reply.format == 32 && reply.value_len >= 1 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(&reply)) == 1;
}

// A start's files as one record: their count, then each path; every part ends in a NUL, which no
// path holds. Starts append their records, so none overwrites another's.
std::string Record(const std::vector<std::string>& paths) {
    std::string record = std::to_string(paths.size());
    record.push_back('\0');
    for (const std::string& path : paths) {
        record += path;
        record.push_back('\0');
    }
    return record;
}

// The records in order; a record cut short or not of this form ends the reading.
CSingleInstance::HandedOver Records(std::string_view bytes) {
    const auto takePart = [&bytes]() -> std::optional<std::string_view> {
        const size_t end = bytes.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        return part;
    };
    CSingleInstance::HandedOver records;
    while (const auto count = takePart()) {
        size_t paths = 0;
        const auto [end, error] =
            std::from_chars(count->data(), count->data() + count->size(), paths);
        if (error != std::errc() || end != count->data() + count->size())
            break;
        std::vector<std::string> record;
        for (; paths > 0; --paths) {
            const auto path = takePart();
            if (!path)
                return records;
            record.emplace_back(*path);
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

CSingleInstance::CSingleInstance() {
    if (!Connect()) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
}

CSingleInstance::~CSingleInstance() {
    xcb_disconnect(m_connection);
}

bool CSingleInstance::IsAvailable() const {
    return m_connection != nullptr;
}

void CSingleInstance::MarkWindow(uint32_t window) {
    if (!m_connection || window == XCB_WINDOW_NONE)
        return;
    const uint32_t one = 1;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_atoms[kMark],
                        XCB_ATOM_CARDINAL, 32, 1, &one);
    Sync();
}

uint32_t CSingleInstance::FindMarkedWindow() {
    if (!m_connection)
        return XCB_WINDOW_NONE;
    if (const uint32_t window = FirstMarked(ClientList(), nullptr))
        return window;
    // No window manager, or one that keeps no client list (or left a stale one behind): look
    // down the tree until the client windows, which carry WM_STATE or a mark of their own.
    std::vector<uint32_t> containers = {m_root};
    for (int depth = 0; depth < kDeepestClient && !containers.empty(); ++depth) {
        std::vector<uint32_t> next;
        if (const uint32_t window = FirstMarked(ChildrenTopFirst(containers), &next))
            return window;
        containers = std::move(next);
    }
    return XCB_WINDOW_NONE;
}

void CSingleInstance::ShowAndActivate(uint32_t window) {
    if (!m_connection || window == XCB_WINDOW_NONE)
        return;
    // Mapping is how an iconic window asks for its normal state (ICCCM 4.1.4); WM_CHANGE_STATE
    // only goes the other way.
    xcb_map_window(m_connection, window);
    SendToRoot(window, m_atoms[kNetWmState],
               {kNetWmStateRemove, m_atoms[kNetWmStateHidden], 0, kSourceOtherProgram, 0});
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    SendToRoot(window, m_atoms[kNetActiveWindow],
               {kSourceOtherProgram, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
    Sync();
}

bool CSingleInstance::HandOver(uint32_t window, const std::vector<std::string>& paths) {
    if (!m_connection || window == XCB_WINDOW_NONE)
        return false;
    const std::string record = Record(paths);
    const xcb_void_cookie_t cookie = xcb_change_property_checked(
        m_connection, XCB_PROP_MODE_APPEND, window, m_atoms[kHandOver], m_atoms[kHandOver], 8,
        static_cast<uint32_t>(record.size()), record.data());
    const std::unique_ptr<xcb_generic_error_t, FreeReply> error(
        xcb_request_check(m_connection, cookie));
    // A record longer than the server takes ends the connection instead of an error.
    return !error && !xcb_connection_has_error(m_connection);
}

uint32_t CSingleInstance::HandOverNoticed(const void* xcbEvent) const {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if (!m_connection || (event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return XCB_WINDOW_NONE;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(xcbEvent);
    if (notify->atom != m_atoms[kHandOver] || notify->state != XCB_PROPERTY_NEW_VALUE)
        return XCB_WINDOW_NONE;
    return notify->window;
}

CSingleInstance::HandedOver CSingleInstance::TakeHandedOver(uint32_t window) {
    if (!m_connection || window == XCB_WINDOW_NONE)
        return {};
    // Read and deleted in one request: a record appended meanwhile stays for the next take.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 1, window, m_atoms[kHandOver],
                                                m_atoms[kHandOver], 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply || reply->format != 8)
        return {};
    return Records({static_cast<const char*>(xcb_get_property_value(reply.get())),
                    static_cast<size_t>(xcb_get_property_value_length(reply.get()))});
}

bool CSingleInstance::Connect() {
    int screen = 0;
    m_connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m_connection))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (; screen > 0 && it.rem > 0; --screen)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return false;
    m_root = it.data->root;
    return InternAtoms();
}

bool CSingleInstance::InternAtoms() {
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (size_t i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    bool complete = true;
    for (size_t i = 0; i < kAtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        if (reply)
            m_atoms[i] = reply->atom;
        else
            complete = false;
    }
    return complete;
}

std::vector<uint32_t>
CSingleInstance::ChildrenTopFirst(const std::vector<uint32_t>& parents) const {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(parents.size());
    for (const uint32_t parent : parents)
        cookies.push_back(xcb_query_tree(m_connection, parent));
    std::vector<uint32_t> children;
    for (const xcb_query_tree_cookie_t cookie : cookies) {
        Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(m_connection, cookie, nullptr));
        if (!reply)
            continue;
        // The server lists the bottom-most child first; the walk goes top-down, as
        // stacking-order enumeration does.
        const xcb_window_t* bottom = xcb_query_tree_children(reply.get());
        const xcb_window_t* end = bottom + xcb_query_tree_children_length(reply.get());
        children.insert(children.end(), std::make_reverse_iterator(end),
                        std::make_reverse_iterator(bottom));
    }
    return children;
}

std::vector<uint32_t> CSingleInstance::ClientList() const {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_root, m_atoms[kNetClientList],
                                                XCB_ATOM_WINDOW, 0, UINT32_MAX / 4),
                               nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
        return {};
    const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The list runs oldest first; the newest window is looked at first, as the top of the
    // stack would be.
    return {std::make_reverse_iterator(first + reply->value_len),
            std::make_reverse_iterator(first)};
}

bool CSingleInstance::IsClient(uint32_t window) const {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, m_atoms[kWmState],
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

uint32_t CSingleInstance::FirstMarked(const std::vector<uint32_t>& windows,
                                      std::vector<uint32_t>* containers) const {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const uint32_t window : windows)
        cookies.push_back(
            xcb_get_property(m_connection, 0, window, m_atoms[kMark], XCB_ATOM_CARDINAL, 0, 1));
    uint32_t found = XCB_WINDOW_NONE;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (found != XCB_WINDOW_NONE) {
            xcb_discard_reply(m_connection, cookies[i].sequence);
            continue;
        }
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection, cookies[i], nullptr));
        if (!reply)
            continue;
        if (HoldsOne(*reply))
            found = windows[i];
        else if (reply->type == XCB_ATOM_NONE && containers && !IsClient(windows[i]))
            containers->push_back(windows[i]);
    }
    return found;
}

void CSingleInstance::SendToRoot(uint32_t window, uint32_t type,
                                 const std::array<uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// A round trip, so that the requests have taken effect before the caller goes on (or exits)
// and another client already sees them.
void CSingleInstance::Sync() {
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
