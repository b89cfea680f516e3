/*
 * Acts on an X server over one xcb connection: creates windows, sets and reads properties, and
 * collects events. xcb buffers requests, so the methods that change something call Sync before
 * returning, and a program on another connection then sees the change. Without a connection the
 * constructor stops early and leaves the root and the mark atom unset, so Connected has to be
 * checked before other calls. Events stay in xcb's queue until TakeEvents empties it.
 */
#include "CDisplayClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Written out here rather than taken from the program, so that a changed name is caught.
constexpr const char* kMarkName = "BREVIX_KELNOR_FWUPDATE_INSTANCE";

// xcb allocates replies with malloc and leaves it to the caller to free them. A null reply, as for
// a window that is gone, is held without calling free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

} // namespace

// xcb_connect returns an object even on failure, so the destructor can disconnect in both cases.
// The null name selects the display in DISPLAY.
CDisplayClient::CDisplayClient() : m_connection(xcb_connect(nullptr, nullptr)) {
    if (!Connected())
        return;
    // A failed connection has no setup data, hence the return above. Only the first screen's root
    // is used.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_mark = Intern(kMarkName);
}

CDisplayClient::~CDisplayClient() {
    xcb_disconnect(m_connection);
}

bool CDisplayClient::Connected() const {
    return xcb_connection_has_error(m_connection) == 0;
}

// The 0 asks the server to create the atom if it does not exist yet. Each call is a round trip.
xcb_atom_t CDisplayClient::Intern(const char* name) {
    return Own(xcb_intern_atom_reply(m_connection,
                                     xcb_intern_atom(m_connection, 0, std::strlen(name), name),
                                     nullptr))
        ->atom;
}

xcb_window_t CDisplayClient::CreateWindow(bool mapped, xcb_window_t parent) {
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window,
                      parent == XCB_WINDOW_NONE ? m_root : parent, 10, 10, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (mapped)
        xcb_map_window(m_connection, window);
    // The window now exists for other connections too. If a window manager redirects mapping, the
    // server has only passed the request on to it, and the window may become mapped later.
    Sync();
    return window;
}

xcb_window_t CDisplayClient::CreateWindowOver(xcb_window_t other) {
    // The position is relative to the parent, so it fits the new window, a child of the root, only
    // if the other window is a child of the root as well. A new window starts above its siblings
    // and needs no restacking.
    const auto geometry =
        Own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, other), nullptr));
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, geometry->x, geometry->y,
                      geometry->width, geometry->height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(m_connection, window);
    Sync();
    return window;
}

void CDisplayClient::Unmap(xcb_window_t window) {
    xcb_unmap_window(m_connection, window);
    Sync();
}

void CDisplayClient::Close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Intern("WM_PROTOCOLS");
    // The first data item names the protocol within WM_PROTOCOLS and the second is the time. This
    // is only a request: the owner decides what to do, and Sync does not wait for that.
    event.data.data32[0] = Intern("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With no event mask the event goes to the client that created the window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    Sync();
}

// Replacing rather than appending keeps the property at a single value, however often it is set.
void CDisplayClient::SetMark(xcb_window_t window, uint32_t value) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_mark, XCB_ATOM_CARDINAL, 32,
                        1, &value);
    Sync();
}

void CDisplayClient::SetProperty(xcb_window_t window, const char* name, xcb_atom_t type,
                                 const std::vector<uint32_t>& values) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, Intern(name), type, 32,
                        static_cast<uint32_t>(values.size()), values.data());
    Sync();
}

void CDisplayClient::DeleteProperty(xcb_window_t window, const char* name) {
    xcb_delete_property(m_connection, window, Intern(name));
    Sync();
}

// Gives no value if the window is gone, the property is missing, or its type or format differs.
// One 32-bit unit is requested, so a longer property would yield its first value.
std::optional<uint32_t> CDisplayClient::ReadMark(xcb_window_t window) {
    auto reply = Own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_mark, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 || reply->value_len != 1)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// Looks at the root's direct children only; a marked client inside a window manager's frame is not
// listed. The order is the stacking order, bottom-most first.
std::vector<xcb_window_t> CDisplayClient::MarkedWindows() {
    auto tree =
        Own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> marked;
    // An absent mark compares unequal to 1, so unmarked windows drop out. The children lie inside
    // the reply, which must live until the copy is done.
    std::copy_if(first, first + xcb_query_tree_children_length(tree.get()),
                 std::back_inserter(marked),
                 [this](xcb_window_t window) { return ReadMark(window) == 1u; });
    return marked;
}

// A window that is gone counts as unmapped.
uint8_t CDisplayClient::MapState(xcb_window_t window) {
    const auto attributes = Own(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes ? attributes->map_state : static_cast<uint8_t>(XCB_MAP_STATE_UNMAPPED);
}

xcb_window_t CDisplayClient::ActiveWindow() {
    const auto windows = WindowsOnRoot("_NET_ACTIVE_WINDOW");
    return windows.empty() ? xcb_window_t{XCB_WINDOW_NONE} : windows.front();
}

std::vector<xcb_window_t> CDisplayClient::ClientsBottomFirst() {
    return WindowsOnRoot("_NET_CLIENT_LIST_STACKING");
}

// A manager that has gone may leave its properties behind; its check window goes with it.
bool CDisplayClient::HasWindowManager() {
    // The root names the check window, and that window must name itself. If the root holds {W} and
    // W is gone, the second read is empty, differs from {W}, and the answer is false.
    const auto check = WindowsOn(m_root, "_NET_SUPPORTING_WM_CHECK");
    return !check.empty() && WindowsOn(check.front(), "_NET_SUPPORTING_WM_CHECK") == check;
}

std::string CDisplayClient::Title(xcb_window_t window) {
    return TextProperty(window, "_NET_WM_NAME", Intern("UTF8_STRING"));
}

std::string CDisplayClient::WindowClass(xcb_window_t window) {
    // The instance name, a NUL, the class name, a NUL.
    const std::string value = TextProperty(window, "WM_CLASS", XCB_ATOM_STRING);
    // For "app", NUL, "App", NUL the first NUL is at 3 and the second at 7, so 7 - 3 - 1 = 3
    // characters are taken from position 4: "App". Without a second NUL the count becomes huge and
    // substr takes the rest.
    const auto end = value.find('\0');
    return end == std::string::npos ? std::string()
                                    : value.substr(end + 1, value.find('\0', end + 1) - end - 1);
}

std::string CDisplayClient::TextProperty(xcb_window_t window, const char* name, xcb_atom_t type) {
    // The length is counted in 4-byte units, so 256 reads at most 1024 bytes and longer text is
    // cut.
    auto reply = Own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, Intern(name), type, 0, 256),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    // The explicit length keeps embedded NULs, which WindowClass needs to split the value.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<xcb_window_t> CDisplayClient::WindowsOnRoot(const char* property) {
    return WindowsOn(m_root, property);
}

// Returns at most the first 1024 windows. A missing property, another type and a vanished window
// all give an empty list.
std::vector<xcb_window_t> CDisplayClient::WindowsOn(xcb_window_t window, const char* property) {
    auto reply = Own(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, Intern(property), XCB_ATOM_WINDOW, 0, 1024),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
        return {};
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {first, first + reply->value_len};
}

std::ptrdiff_t CDisplayClient::StackIndex(xcb_window_t window) {
    auto tree =
        Own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    const xcb_window_t* last = first + xcb_query_tree_children_length(tree.get());
    // A window that is not a direct child of the root gives the number of children, one past the
    // topmost index.
    return std::find(first, last, window) - first;
}

void CDisplayClient::WatchRoot() {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    Sync();
}

std::vector<xcb_client_message_event_t> CDisplayClient::ClientMessagesTo(xcb_window_t window) {
    std::vector<xcb_client_message_event_t> messages;
    for (const Event& event : TakeEvents(XCB_CLIENT_MESSAGE)) {
        // The window field says which window the message is about; the message itself may have
        // been sent to the root.
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->window == window)
            messages.push_back(*message);
    }
    return messages;
}

std::vector<xcb_window_t> CDisplayClient::WindowsMapped() {
    std::vector<xcb_window_t> windows;
    for (const Event& event : TakeEvents(XCB_MAP_NOTIFY))
        windows.push_back(reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window);
    return windows;
}

// The server handles a connection's requests in order, so the reply to this cheap query shows that
// all earlier ones were handled. Its content does not matter.
void CDisplayClient::Sync() {
    Own(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// After the round trip every event the server sent before it is already queued.
std::vector<CDisplayClient::Event> CDisplayClient::TakeEvents(uint8_t type) {
    Sync();
    std::vector<Event> events;
    while (Event event{xcb_poll_for_event(m_connection), &std::free}) {
        // The top bit marks events sent by another client: a sent client message arrives as 33 +
        // 128 = 161, and the mask restores 33. Events of other types are freed here, so asking for
        // client messages also discards waiting map events.
        if ((event->response_type & 0x7f) == type)
            events.push_back(std::move(event));
    }
    return events;
}
