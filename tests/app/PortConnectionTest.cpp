#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"

#include "app/ReportSystemError.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

namespace {

struct LampCase {
    uint8_t status;
    std::string onlineBusyPaperError; // one letter a lamp, in window order
};

class PortConnectionTest : public CDialogFixture {
protected:
    QImage Shown(int id) const { return qobject_cast<QLabel*>(m_dlg.Item(id))->pixmap().toImage(); }

    std::string Lamps() const {
        static const QImage green = QIcon(":/icons/133.png").pixmap(32, 32).toImage();
        static const QImage red = QIcon(":/icons/132.png").pixmap(32, 32).toImage();
        static const QImage noStatus = QIcon(":/icons/134.png").pixmap(32, 32).toImage();
        std::string lamps;
        for (int id : {IDC_LAMP_ONLINE, IDC_LAMP_BUSY, IDC_LAMP_PAPER_END, IDC_LAMP_ERROR}) {
            const QImage shown = Shown(id);
            lamps += shown == green ? 'G' : shown == red ? 'R' : shown == noStatus ? '-' : '?';
        }
        return lamps;
    }

    void Tick() { m_dlg.Tick(); }
    bool LampsShow(const std::string& lamps) {
        return m_dlg.TickUntil([&] { return Lamps() == lamps; });
    }

    void Click(int id) { QTest::mouseClick(m_dlg.Item(id), Qt::LeftButton); }

    std::string StoredInterface() const { return CTempDir::Read(IniPath()); }

    CTestUpdateDlg m_dlg;
};

class LampTest : public PortConnectionTest, public testing::WithParamInterface<LampCase> {};

TEST_P(LampTest, StatusByteLightsTheLamps) {
    m_dlg.Start();
    m_printer.SetStatus(GetParam().status);

    Tick();

    EXPECT_EQ(Lamps(), GetParam().onlineBusyPaperError);
}

INSTANTIATE_TEST_SUITE_P(StatusBytes, LampTest,
                         testing::Values(LampCase{0x98, "GGGG"}, LampCase{0x00, "RRGR"},
                                         LampCase{0xB8, "GGRG"}, LampCase{0x18, "GRGG"},
                                         LampCase{0x90, "GGGR"}, LampCase{0x88, "RGGG"}));

TEST_F(PortConnectionTest, StartOpensTheStoredInterfaceAndShowsTheLamps) {
    m_dlg.Start();

    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(m_dlg.Item(IDC_PARALLEL))->isChecked());
    EXPECT_EQ(Lamps(), "GGGG");
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

TEST_F(PortConnectionTest, ClickOnTheSelectedInterfaceDoesNothing) {
    m_dlg.Start();
    const std::string before = CTempDir::Read(IniPath());
    const auto writtenBefore = std::filesystem::last_write_time(IniPath());

    Click(IDC_PARALLEL);

    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_EQ(m_dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_EQ(CTempDir::Read(IniPath()), before);
    EXPECT_EQ(std::filesystem::last_write_time(IniPath()), writtenBefore);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

TEST_F(PortConnectionTest, SwitchingInterfacesReportsOnceSavesAndRetriesSilently) {
    m_dlg.Start();
    std::string lampsBesideTheBox;
    m_boxes.BeforeAnswering([&] { lampsBesideTheBox = Lamps(); });

    Click(IDC_USB);

    EXPECT_EQ(m_boxes.Texts(), QStringList{QStringLiteral("No USB Hardware Device!")});
    EXPECT_EQ(lampsBesideTheBox, "----");
    EXPECT_EQ(m_dlg.m_nInterface, InterfaceKind::Usb);
    EXPECT_FALSE(m_dlg.m_bPortOpen);
    EXPECT_NE(StoredInterface().find("Interface=1"), std::string::npos);
    Tick();
    Tick();
    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_dlg.GetTransferPercent(), 0);
    EXPECT_EQ(Lamps(), "----");

    Click(IDC_PARALLEL);

    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_NE(StoredInterface().find("Interface=0"), std::string::npos);
    EXPECT_EQ(Lamps(), "GGGG");
}

// The parallel printer's last byte says nothing of the USB printer: until that printer's
// first answer, its lamps show no status.
TEST_F(PortConnectionTest, UsbLampsShowNoStatusUntilThePrintersFirstAnswer) {
    const size_t printer = m_usbBus.AddDevice("/dev/usb/lp0");
    m_usbBus.SetStatus(printer, 0x90);
    m_usbBus.HoldStatus(printer, true);
    m_dlg.Start();
    ASSERT_EQ(Lamps(), "GGGG");

    Click(IDC_USB);
    ASSERT_TRUE(m_dlg.TickUntil([&] { return m_usbBus.StatusRequestsWaiting(printer) == 1; }));
    Tick();

    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_EQ(Lamps(), "----");
    m_usbBus.HoldStatus(printer, false);
    EXPECT_TRUE(LampsShow("GGGR"));
}

TEST_F(PortConnectionTest, PrinterSwitchedOffAtStartIsReportedOnceThenFoundByATick) {
    m_printer.SetSwitchedOff(true);
    std::string lampsBesideTheBox;
    m_boxes.BeforeAnswering([&] { lampsBesideTheBox = Lamps(); });
    m_dlg.Start();

    EXPECT_EQ(m_boxes.Texts(), QStringList{QStringLiteral("Parallel Port Initializtion Failed!")});
    EXPECT_TRUE(m_boxes.AllStyledAsErrors());
    EXPECT_EQ(lampsBesideTheBox, "----");
    EXPECT_FALSE(m_dlg.m_bPortOpen);
    Tick();
    Tick();
    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(Lamps(), "----");

    m_printer.SetSwitchedOff(false);
    m_printer.SetStatus(0x18);
    Tick();

    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_EQ(Lamps(), "GRGG");
}

using Answer = CMessageBoxAnswerer::Answer;

class BoxOverWindowTest : public PortConnectionTest, public testing::WithParamInterface<Answer> {};

// The box leaves the window usable and live: it is not modal, it stays above the window with
// the keyboard focus, and the status timer goes on under it.
TEST_P(BoxOverWindowTest, StaysAboveTheLiveWindowWithTheFocusAndClosesOnAnswer) {
    m_dlg.Start();
    m_boxes.AnswerWith(GetParam());
    bool above = false;
    bool focused = false;
    bool iconed = false;
    std::string lampsWhileOpen;
    m_boxes.BeforeAnswering([&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QMessageBox*>(widget)) {
                box = qobject_cast<QMessageBox*>(widget);
            }
        }
        focused = box && QTest::qWaitForWindowActive(box);
        above = box && box->windowHandle()->transientParent() == m_dlg.windowHandle();
        iconed = box && box->windowIcon().cacheKey() == m_dlg.windowIcon().cacheKey();
        m_printer.SetStatus(0x00);
        QTest::qWait(3 * 200);
        lampsWhileOpen = Lamps();
    });

    ReportSystemError(ENOENT);

    EXPECT_TRUE(above);
    EXPECT_TRUE(focused);
    EXPECT_TRUE(iconed);
    EXPECT_EQ(lampsWhileOpen, "RRGR");
    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible()) << "still open";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, BoxOverWindowTest,
                         testing::Values(Answer::Return, Answer::Escape, Answer::ClickOk,
                                         Answer::CloseBox),
                         [](const auto& info) { return CMessageBoxAnswerer::Name(info.param); });

// However the port came to be closed, the lamps show no printer until it opens again, and
// then the printer's status at once.
enum class Loss { SwitchedOff, UsbNotAnswering, SerialSelected };

struct LossCase {
    const char* name;
    Loss loss;
};

void PrintTo(const LossCase& lossCase, std::ostream* out) {
    *out << lossCase.name;
}

class NoPortLampTest : public PortConnectionTest, public testing::WithParamInterface<LossCase> {
protected:
    void LosePort() {
        switch (GetParam().loss) {
        case Loss::SwitchedOff:
            m_dlg.Start();
            m_printer.SetStatus(0x90);
            Tick();
            m_dlg.ClosePort();
            m_printer.SetSwitchedOff(true);
            break;
        case Loss::UsbNotAnswering:
            m_usbBus.SetStatus(m_usbBus.AddDevice("/dev/usb/lp0"), 0x90);
            m_dlg.Start();
            Click(IDC_USB);
            ASSERT_TRUE(LampsShow("GGGR"));
            m_usbBus.SetStatus(0, std::nullopt);
            break;
        case Loss::SerialSelected:
            // As read from a settings file that says "Interface=2".
            m_dlg.m_nInterface = InterfaceKind::Serial;
            m_dlg.Start();
            break;
        }
    }

    void FindPortAgain() {
        if (GetParam().loss == Loss::UsbNotAnswering) {
            m_usbBus.SetStatus(0, 0x88);
        } else {
            m_printer.SetSwitchedOff(false);
            m_printer.SetStatus(0x88);
        }
    }
};

TEST_P(NoPortLampTest, LampsShowNoStatusUntilThePortOpensAgain) {
    ASSERT_NO_FATAL_FAILURE(LosePort());

    ASSERT_TRUE(m_dlg.TickUntil([&] { return !m_dlg.m_bPortOpen; }));

    EXPECT_EQ(Lamps(), "----");
    EXPECT_EQ(m_dlg.GetTransferPercent(), 0);
    if (GetParam().loss != Loss::SerialSelected) {
        FindPortAgain();
        EXPECT_TRUE(LampsShow("RGGG"));
        EXPECT_TRUE(m_dlg.m_bPortOpen);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, NoPortLampTest,
                         testing::Values(LossCase{"SwitchedOff", Loss::SwitchedOff},
                                         LossCase{"UsbNotAnswering", Loss::UsbNotAnswering},
                                         LossCase{"SerialSelected", Loss::SerialSelected}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
