/*
 * Tests how a program start finds the marked window of an earlier one on the X display, brings it
 * to the front and hands files over to it. One connection plays the other program and creates
 * windows and properties, while the instance under test works on the same server, so what one side
 * sets must be seen by the other through the server. The last tests need no server: they point
 * DISPLAY nowhere and expect each call to do nothing.
 */
#include "platform/CSingleInstance.h"

#include "CDisplayClient.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Both members are made anew for each test. A skip or a failed assertion in SetUp keeps the test's
// body from running, so the bodies can rely on a display without a marked window.
class CSingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_other.Connected())
            GTEST_SKIP() << "no X display; run under tests/support/with-xvfb.sh";
        ASSERT_TRUE(m_instance.IsAvailable());
        // A mark left over from elsewhere could be found in place of the test's own window.
        ASSERT_EQ(m_instance.FindMarkedWindow(), XCB_WINDOW_NONE)
            << "the display already holds a marked window";
    }

    // Stands for another program on the same display: it owns the windows the tests look for.
    CDisplayClient m_other;
    CSingleInstance m_instance;
};

struct MarkCase {
    const char* name;
    uint32_t value;
    bool found;
};

// googletest finds this by the argument's type and prints the case's name in its messages instead
// of the struct's raw bytes.
void PrintTo(const MarkCase& markCase, std::ostream* out) {
    *out << markCase.name;
}

class CSingleInstanceMarkTest : public CSingleInstanceTest,
                                public ::testing::WithParamInterface<MarkCase> {};

// The marked window is created between two unmarked ones, so taking simply the first or the last
// window would not pass. With the value 2 or 0 the result must be 0, which is XCB_WINDOW_NONE.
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

// The frame's first child carries no mark, so the search has to go on to its sibling.
TEST_F(CSingleInstanceTest, FindsAClientWindowInsideAWindowManagerFrame) {
    const xcb_window_t frame = m_other.CreateWindow(true);
    m_other.CreateWindow(true, frame);
    const xcb_window_t client = m_other.CreateWindow(true, frame);
    m_other.SetMark(client, 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), client);
}

TEST_F(CSingleInstanceTest, FindsAClientNestedTwoLevelsBelowItsFrame) {
    // Frame, wrapper, client: the nesting some window managers use.
    const xcb_window_t frame = m_other.CreateWindow(true);
    const xcb_window_t wrapper = m_other.CreateWindow(true, frame);
    const xcb_window_t client = m_other.CreateWindow(true, wrapper);
    m_other.SetMark(client, 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), client);
}

TEST_F(CSingleInstanceTest, FindsAClientOnTheWindowManagersClientList) {
    const xcb_window_t frame = m_other.CreateWindow(true);
    const xcb_window_t wrapper = m_other.CreateWindow(true, frame);
    const xcb_window_t client = m_other.CreateWindow(true, wrapper);
    m_other.SetMark(client, 1);
    const xcb_window_t other = m_other.CreateWindow(true);
    // The unmarked window comes first in the list, so the search may not stop at the first entry.
    m_other.SetProperty(m_other.Root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {other, client});

    const uint32_t found = m_instance.FindMarkedWindow();
    // The root window outlives the test, so the property is removed before the check; left there,
    // it would steer the searches of later tests.
    m_other.DeleteProperty(m_other.Root(), "_NET_CLIENT_LIST");

    EXPECT_EQ(found, client);
}

// The list names only an unmapped window without a mark, so the marked one can be found only by
// walking the window tree.
TEST_F(CSingleInstanceTest, AStaleClientListStillLeavesTheTreeSearched) {
    const xcb_window_t client = m_other.CreateWindow(true);
    m_other.SetMark(client, 1);
    const xcb_window_t gone = m_other.CreateWindow(false);
    m_other.SetProperty(m_other.Root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {gone});

    const uint32_t found = m_instance.FindMarkedWindow();
    m_other.DeleteProperty(m_other.Root(), "_NET_CLIENT_LIST");

    EXPECT_EQ(found, client);
}

TEST_F(CSingleInstanceTest, DoesNotLookInsideAnotherProgramsClientWindow) {
    const xcb_window_t frame = m_other.CreateWindow(true);
    const xcb_window_t client = m_other.CreateWindow(true, frame);
    // WM_STATE is what a window manager puts on a client's window. It ends the descent here, so
    // the mark on the child below stays unfound, unlike in the frames above, which lack the
    // property.
    m_other.SetProperty(client, "WM_STATE", m_other.Intern("WM_STATE"), {1, 0});
    m_other.SetMark(m_other.CreateWindow(true, client), 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), XCB_WINDOW_NONE);
}

// A window without a mark is searched further, but one marked 2 closes off its whole subtree, even
// with a child marked 1 inside.
TEST_F(CSingleInstanceTest, DoesNotLookInsideAWindowWithAnotherMark) {
    const xcb_window_t topLevel = m_other.CreateWindow(true);
    m_other.SetMark(topLevel, 2);
    m_other.SetMark(m_other.CreateWindow(true, topLevel), 1);

    EXPECT_EQ(m_instance.FindMarkedWindow(), XCB_WINDOW_NONE);
}

// The mark lives on the window in the server, not in the object that set it: a separate connection
// reads it, and an instance made afterwards finds it.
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

    // The state is read next over another connection, with no wait between. X keeps no order
    // between connections, so the map request must have been carried out when this call returns.
    m_instance.ShowAndActivate(window);

    EXPECT_EQ(m_other.MapState(window), XCB_MAP_STATE_VIEWABLE);
}

TEST_F(CSingleInstanceTest, ShowAndActivateRaisesAWindowAboveItsSiblings) {
    const xcb_window_t lower = m_other.CreateWindow(true);
    const xcb_window_t upper = m_other.CreateWindow(true);
    // Makes sure of the starting order, so that the later check can pass only through the raise.
    ASSERT_LT(m_other.StackIndex(lower), m_other.StackIndex(upper));

    m_instance.ShowAndActivate(lower);

    EXPECT_GT(m_other.StackIndex(lower), m_other.StackIndex(upper));
}

TEST_F(CSingleInstanceTest, ShowAndActivateAsksTheWindowManagerToUnhideAndActivate) {
    const xcb_window_t window = m_other.CreateWindow(false);
    const xcb_atom_t netWmState = m_other.Intern("_NET_WM_STATE");
    const xcb_atom_t hidden = m_other.Intern("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t activeWindow = m_other.Intern("_NET_ACTIVE_WINDOW");
    // Must come before the call: the server does not deliver events to a client that selects them
    // afterwards.
    m_other.WatchRoot();

    m_instance.ShowAndActivate(window);

    const auto messages = m_other.ClientMessagesTo(window);
    // Fatal, because the lines below index both messages. Their order counts too: first the hidden
    // state is removed, then activation is asked for.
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
    // Waits until the server has destroyed the window; otherwise the instance's requests, on
    // another connection, could get there first and still find it.
    m_other.Sync();

    m_instance.MarkWindow(gone);
    m_instance.ShowAndActivate(gone);
    // A fresh marked window shows that the connection still answers properly after requests that
    // named a destroyed window.
    const xcb_window_t window = m_other.CreateWindow(true);
    m_other.SetMark(window, 1);

    EXPECT_TRUE(m_instance.IsAvailable());
    EXPECT_EQ(m_instance.FindMarkedWindow(), window);
}

// Each start's files come back as it gave them, in the order of the starts, whatever bytes
// the names hold; what was taken is gone.
TEST_F(CSingleInstanceTest, HandedOverFilesAreTakenOnceAsEachStartGaveThem) {
    const xcb_window_t window = m_other.CreateWindow(true);
    // The names hold a line break, bytes that are not UTF-8 and nothing at all, so neither a
    // separator line nor a text conversion would bring them back intact. The last start gives no
    // files and must still count as an entry of its own.
    const CSingleInstance::HandedOver starts = {
        {"/media/usb/new firmware.mot"},
        {"line\nbreak.mot", std::string("\xff\xfe not UTF-8.mot"), ""},
        {},
    };
    for (const auto& paths : starts) {
        // Each start's object is gone before the files are taken, so they must be kept on the
        // window's side and not in the object.
        CSingleInstance start;
        ASSERT_TRUE(start.HandOver(window, paths));
    }

    EXPECT_EQ(m_instance.TakeHandedOver(window), starts);
    // The second take finds nothing, and the hand-over after it shows that an emptied window can
    // be given files again.
    EXPECT_TRUE(m_instance.TakeHandedOver(window).empty());
    ASSERT_TRUE(m_instance.HandOver(window, {"/later.mot"}));
    EXPECT_EQ(m_instance.TakeHandedOver(window), CSingleInstance::HandedOver{{"/later.mot"}});
}

// The start then runs a window of its own rather than lose the files.
TEST_F(CSingleInstanceTest, HandingOverToAWindowThatIsGoneFails) {
    const xcb_window_t gone = m_other.CreateWindow(true);
    xcb_destroy_window(m_other.Connection(), gone);
    m_other.Sync();

    // The result has to reflect the server's answer: a request merely sent would look like a
    // success here.
    EXPECT_FALSE(m_instance.HandOver(gone, {"/fw.mot"}));
    EXPECT_TRUE(m_instance.IsAvailable());
}

// Another program's property under the same name, of another kind, is not taken for files.
TEST_F(CSingleInstanceTest, AForeignValueUnderTheNameIsNoHandOver) {
    const xcb_window_t window = m_other.CreateWindow(true);
    m_other.SetProperty(window, CSingleInstance::kHandOverPropertyName, XCB_ATOM_CARDINAL, {7});

    EXPECT_TRUE(m_instance.TakeHandedOver(window).empty());
}

// The events are built by hand and passed in directly, so each case differs from the first in what
// it tests. A noticed event gives back its window, here 42, and any other gives 0. The "taken"
// case matters because taking the files deletes the property, which itself raises a notification.
TEST_F(CSingleInstanceTest, OnlyANewValueOfTheHandOverIsNoticed) {
    const xcb_atom_t handOver = m_other.Intern(CSingleInstance::kHandOverPropertyName);
    const xcb_atom_t other = m_other.Intern("WM_NAME");
    const struct {
        const char* name;
        uint8_t type;
        xcb_atom_t atom;
        uint8_t state;
        bool noticed;
    } cases[] = {
        {"new value", XCB_PROPERTY_NOTIFY, handOver, XCB_PROPERTY_NEW_VALUE, true},
        {"sent by another client", XCB_PROPERTY_NOTIFY | 0x80, handOver, XCB_PROPERTY_NEW_VALUE,
         true},
        {"taken", XCB_PROPERTY_NOTIFY, handOver, XCB_PROPERTY_DELETE, false},
        {"another property", XCB_PROPERTY_NOTIFY, other, XCB_PROPERTY_NEW_VALUE, false},
        {"another event", XCB_CLIENT_MESSAGE, handOver, XCB_PROPERTY_NEW_VALUE, false},
    };
    for (const auto& [name, type, atom, state, noticed] : cases) {
        SCOPED_TRACE(name);
        xcb_property_notify_event_t event{};
        event.response_type = type;
        event.window = 42;
        event.atom = atom;
        event.state = state;

        EXPECT_EQ(m_instance.HandOverNoticed(&event), noticed ? 42u : 0u);
    }
}

// Sets DISPLAY for one test and puts the previous value back.
class DisplayOverride {
public:
    // A null pointer unsets the variable, which is a different case from setting it to an empty
    // string.
    explicit DisplayOverride(const char* display) {
        // The value is copied, since the pointer from getenv may no longer be valid once setenv
        // has run.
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
    // Empty when DISPLAY was not set at all, so that the destructor unsets it again instead of
    // leaving an empty value.
    std::optional<std::string> m_previous;
};

class CSingleInstanceNoDisplayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CSingleInstanceNoDisplayTest, EveryCallIsANoOp) {
    // Must stand before the instance, which then meets the changed DISPLAY as it is constructed.
    // It is also destroyed after it, so the old value returns only once the instance is gone.
    const DisplayOverride display(GetParam());
    CSingleInstance instance;

    EXPECT_FALSE(instance.IsAvailable());
    instance.MarkWindow(1);
    instance.ShowAndActivate(1);
    EXPECT_EQ(instance.FindMarkedWindow(), 0u);
    EXPECT_FALSE(instance.HandOver(1, {"/fw.mot"}));
    EXPECT_TRUE(instance.TakeHandedOver(1).empty());
}

INSTANTIATE_TEST_SUITE_P(Displays, CSingleInstanceNoDisplayTest,
                         ::testing::Values(":987", "", nullptr), [](const auto& info) {
                             // The null check comes first, as the next one reads through the
                             // pointer. The names are spelled out because ":987" and an empty
                             // string are not valid in a test's name.
                             return info.param == nullptr ? std::string("Unset")
                                    : *info.param == '\0' ? std::string("Empty")
                                                          : std::string("Absent");
                         });

} // namespace
