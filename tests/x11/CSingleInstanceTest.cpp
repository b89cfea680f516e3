#include "platform/CSingleInstance.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Stands for another program on the same display: it owns the windows the tests look for.
class ForeignProgram {
public:
    ForeignProgram() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_mark = Intern(CSingleInstance::kPropertyName);
    }
    ~ForeignProgram() { xcb_disconnect(m_connection); }

    bool Connected() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t* Connection() const { return m_connection; }
    xcb_window_t Root() const { return m_root; }

    xcb_atom_t Intern(const char* name) {
        return Own(xcb_intern_atom_reply(m_connection,
                                         xcb_intern_atom(m_connection, 0, std::strlen(name), name),
                                         nullptr))
            ->atom;
    }

    xcb_window_t CreateWindow(bool mapped, xcb_window_t parent = XCB_WINDOW_NONE) {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window,
                          parent == XCB_WINDOW_NONE ? m_root : parent, 10, 10, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (mapped)
            xcb_map_window(m_connection, window);
        Sync();
        return window;
    }

    void SetMark(xcb_window_t window, uint32_t value) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_mark, XCB_ATOM_CARDINAL,
                            32, 1, &value);
        Sync();
    }

    std::optional<uint32_t> ReadMark(xcb_window_t window) {
        auto reply = Own(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_mark, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
            reply->value_len != 1)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    uint8_t MapState(xcb_window_t window) {
        return Own(xcb_get_window_attributes_reply(
                       m_connection, xcb_get_window_attributes(m_connection, window), nullptr))
            ->map_state;
    }

    // Position in the root's stacking order, bottom-most first.
    std::ptrdiff_t StackIndex(xcb_window_t window) {
        auto tree =
            Own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        const xcb_window_t* last = first + xcb_query_tree_children_length(tree.get());
        return std::find(first, last, window) - first;
    }

    void WatchRoot() {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        Sync();
    }

    // After the round trip every event the server sent before it is already queued.
    std::vector<xcb_client_message_event_t> ClientMessagesTo(xcb_window_t window) {
        Sync();
        std::vector<xcb_client_message_event_t> messages;
        while (auto event = Own(xcb_poll_for_event(m_connection))) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->window == window)
                messages.push_back(*message);
        }
        return messages;
    }

    void Sync() {
        Own(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_mark = XCB_ATOM_NONE;
};

class CSingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_other.Connected())
            GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
        ASSERT_TRUE(m_instance.IsAvailable());
        ASSERT_EQ(m_instance.FindMarkedWindow(), XCB_WINDOW_NONE)
            << "the display already holds a marked window";
    }

    ForeignProgram m_other;
    CSingleInstance m_instance;
};

struct MarkCase {
    const char* name;
    uint32_t value;
    bool found;
};

void PrintTo(const MarkCase& markCase, std::ostream* out) {
    *out << markCase.name;
}

class CSingleInstanceMarkTest : public CSingleInstanceTest,
                                public ::testing::WithParamInterface<MarkCase> {};

TEST_P(CSingleInstanceMarkTest, FindsOnlyAWindowWhoseMarkIsOne) {
    const xcb_window_t plain = m_other.CreateWindow(true);
    const xcb_window_t marked = m_other.CreateWindow(true);
    m_other.CreateWindow(true);
    m_other.SetMark(marked, GetParam().value);

    const uint32_t found = m_instance.FindMarkedWindow();

    EXPECT_EQ(found, GetParam().found ? marked : 0u);
    EXPECT_NE(found, plain);
}

INSTANTIATE_TEST_SUITE_P(Values, CSingleInstanceMarkTest,
                         ::testing::Values(MarkCase{"One", 1, true}, MarkCase{"Two", 2, false},
                                           MarkCase{"Zero", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CSingleInstanceTest, FindsAClientWindowInsideAWindowManagerFrame) {
    const xcb_window_t frame = m_other.CreateWindow(true);
    m_other.CreateWindow(true, frame);
    const xcb_window_t client = m_other.CreateWindow(true, frame);
    m_other.SetMark(client, 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), client);
}

TEST_F(CSingleInstanceTest, DoesNotLookInsideAWindowWithAnotherMark) {
    const xcb_window_t topLevel = m_other.CreateWindow(true);
    m_other.SetMark(topLevel, 2);
    m_other.SetMark(m_other.CreateWindow(true, topLevel), 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), XCB_WINDOW_NONE);
}

TEST_F(CSingleInstanceTest, MarkIsSeenByASecondStart) {
    const xcb_window_t window = m_other.CreateWindow(true);

    m_instance.MarkWindow(window);
    CSingleInstance secondStart;

    EXPECT_EQ(m_other.ReadMark(window), 1u);
    EXPECT_EQ(secondStart.FindMarkedWindow(), window);
}

TEST_F(CSingleInstanceTest, ShowAndActivateMapsAnUnmappedWindow) {
    const xcb_window_t window = m_other.CreateWindow(false);
    ASSERT_EQ(m_other.MapState(window), XCB_MAP_STATE_UNMAPPED);

    m_instance.ShowAndActivate(window);

    EXPECT_EQ(m_other.MapState(window), XCB_MAP_STATE_VIEWABLE);
}

TEST_F(CSingleInstanceTest, ShowAndActivateRaisesAWindowAboveItsSiblings) {
    const xcb_window_t lower = m_other.CreateWindow(true);
    const xcb_window_t upper = m_other.CreateWindow(true);
    ASSERT_LT(m_other.StackIndex(lower), m_other.StackIndex(upper));

    m_instance.ShowAndActivate(lower);

    EXPECT_GT(m_other.StackIndex(lower), m_other.StackIndex(upper));
}

TEST_F(CSingleInstanceTest, ShowAndActivateAsksTheWindowManagerToUnhideAndActivate) {
    const xcb_window_t window = m_other.CreateWindow(false);
    const xcb_atom_t netWmState = m_other.Intern("_NET_WM_STATE");
    const xcb_atom_t hidden = m_other.Intern("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t activeWindow = m_other.Intern("_NET_ACTIVE_WINDOW");
    m_other.WatchRoot();

    m_instance.ShowAndActivate(window);

    const auto messages = m_other.ClientMessagesTo(window);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, netWmState);
    EXPECT_EQ(messages[0].format, 32);
    EXPECT_EQ(messages[0].data.data32[0], 0u) << "remove";
    EXPECT_EQ(messages[0].data.data32[1], hidden);
    EXPECT_EQ(messages[1].type, activeWindow);
    EXPECT_EQ(messages[1].format, 32);
    EXPECT_EQ(messages[1].data.data32[0], 2u) << "source: another program";
}

TEST_F(CSingleInstanceTest, AVanishedWindowLeavesTheConnectionUsable) {
    const xcb_window_t gone = m_other.CreateWindow(true);
    xcb_destroy_window(m_other.Connection(), gone);
    m_other.Sync();

    m_instance.MarkWindow(gone);
    m_instance.ShowAndActivate(gone);
    const xcb_window_t window = m_other.CreateWindow(true);
    m_other.SetMark(window, 1);

    EXPECT_TRUE(m_instance.IsAvailable());
    EXPECT_EQ(m_instance.FindMarkedWindow(), window);
}

// Sets DISPLAY for one test and puts the previous value back.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* display) {
        if (const char* previous = std::getenv("DISPLAY"))
            m_previous = previous;
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayOverride() {
        if (m_previous)
            setenv("DISPLAY", m_previous->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> m_previous;
};

class CSingleInstanceNoDisplayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CSingleInstanceNoDisplayTest, EveryCallIsANoOp) {
    const DisplayOverride display(GetParam());
    CSingleInstance instance;

    EXPECT_FALSE(instance.IsAvailable());
    instance.MarkWindow(1);
    instance.ShowAndActivate(1);
    EXPECT_EQ(instance.FindMarkedWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Displays, CSingleInstanceNoDisplayTest,
                         ::testing::Values(":987", "", nullptr), [](const auto& info) {
                             return info.param == nullptr ? std::string("Unset")
                                    : *info.param == '\0' ? std::string("Empty")
                                                          : std::string("Absent");
                         });

} // namespace
