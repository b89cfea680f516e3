// gtest main for tests of the window as a screen reader finds it: the accessibility bus comes
// up first, then the application, which joins it as it starts. With a display the window is a
// real X11 window; without one the tests skip.

#include "CAccessibilityBus.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// Generous for a sanitizer build; joining takes a few milliseconds.
constexpr int kJoinTimeoutMs = 30'000;

class CAccessibleDesktop : public testing::Environment {
public:
    CAccessibleDesktop(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

    void SetUp() override {
        try {
            m_bus = std::make_unique<CAccessibilityBus>();
        } catch (const std::exception& error) {
            GTEST_FAIL() << error.what();
        }
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        // The application joins the bus from its event loop; from then on it tells of changes.
        if (QGuiApplication::platformName() == QLatin1String("xcb") &&
            !QTest::qWaitFor([] { return QAccessible::isActive(); }, kJoinTimeoutMs)) {
            GTEST_FAIL() << "the application did not join the accessibility bus";
        }
    }

    void TearDown() override {
        m_application.reset();
        m_bus.reset();
    }

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<CAccessibilityBus> m_bus;
    std::unique_ptr<QApplication> m_application;
};

} // namespace

// Listing the tests (as the build does) starts neither: only a run sets up the environment.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new CAccessibleDesktop(argc, argv));
    return RUN_ALL_TESTS();
}
