#include "app/CUpdateDlg.h"

#include "app/CAboutDlg.h"
#include "app/CDialogTemplate.h"
#include "app/CMessageBox.h"
#include "platform/CProfile.h"
#include "platform/CRecentFiles.h"
#include "platform/CSingleInstance.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {

using Kind = CDialogTemplate::Kind;
using enum CDialogTemplate::Flags;
constexpr int kNoId = CDialogTemplate::kNoId;

constexpr const char* kCaption = "Brevix KELNOR Sarvik Series Firmware Update";
constexpr QSize kSizeInUnits(270, 139);

// Dialog template 102, in template order (tab order follows it).
constexpr CDialogTemplate::Control kTemplate[] = {
    {Kind::DefaultPushButton, IDC_LOAD, "Load .mot(&F)", 6, 105, 53, 15, TabStop},
    {Kind::PushButton, IDC_UPDATE, "Update(&U)", 74, 105, 53, 15, TabStop | Disabled},
    {Kind::PushButton, IDC_EXIT, "Exit(&E)", 142, 105, 53, 15, TabStop},
    {Kind::GroupBox, kNoId, " Status", 6, 51, 257, 46, Disabled},
    {Kind::Text, kNoId, "Online", 13, 63, 40, 11, 0},
    {Kind::Text, kNoId, "Busy", 80, 63, 40, 11, 0},
    {Kind::Text, kNoId, "Paper End", 147, 63, 40, 11, 0},
    {Kind::Text, kNoId, "Error", 214, 63, 40, 11, 0},
    {Kind::Icon, IDC_LAMP_ONLINE, "", 13, 73, 20, 20, 0},
    {Kind::Icon, IDC_LAMP_BUSY, "", 80, 73, 20, 20, 0},
    {Kind::Icon, IDC_LAMP_PAPER_END, "", 147, 73, 20, 20, 0},
    {Kind::Icon, IDC_LAMP_ERROR, "", 214, 73, 20, 20, 0},
    {Kind::GroupBox, kNoId, "Port", 6, 7, 257, 30, Disabled},
    {Kind::RadioButton, IDC_PARALLEL, "Parallel", 16, 21, 49, 8, TextLeft},
    {Kind::RadioButton, IDC_SERIAL, "Serial", 188, 21, 49, 8, TextLeft | Disabled},
    {Kind::RadioButton, IDC_USB, "    USB", 102, 21, 49, 8, TextLeft},
    {Kind::PushButton, IDC_ABOUT, "About(&A)", 210, 105, 53, 15, TabStop},
};

constexpr int kLampIds[] = {IDC_LAMP_ONLINE, IDC_LAMP_BUSY, IDC_LAMP_PAPER_END, IDC_LAMP_ERROR};
// In their order on the screen.
constexpr int kPortRadioIds[] = {IDC_PARALLEL, IDC_USB, IDC_SERIAL};

} // namespace

// Each interface's controls: its button, the other interface's button that an update locks
// (with Serial, which has no driver and whose button is always off, none) and what an open that
// fails says (Serial says nothing).
const CUpdateDlg::InterfaceControls& CUpdateDlg::ControlsOf(InterfaceKind kind) {
    static constexpr InterfaceControls kControls[] = {
        {InterfaceKind::Parallel, IDC_PARALLEL, IDC_USB, "Parallel Port Initializtion Failed!"},
        {InterfaceKind::Usb, IDC_USB, IDC_PARALLEL, "No USB Hardware Device!"},
        {InterfaceKind::Serial, IDC_SERIAL, kNoId, nullptr},
    };
    for (const InterfaceControls& controls : kControls) {
        if (controls.kind == kind) {
            return controls;
        }
    }
    return kControls[2];
}

QString CUpdateDlg::PlainToolTip(const QString& text) {
    return text.isEmpty() ? text
                          : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
                                QStringLiteral("</p>");
}

CUpdateDlg::CUpdateDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    Q_INIT_RESOURCE(resources);
    InitSettings();
    m_nMaxRecent = CRecentFiles::MaxCount(m_szIniPath);
    m_hIconApp = QIcon(QStringLiteral(":/icons/128.png"));
    m_hIconGreen = QIcon(QStringLiteral(":/icons/133.png"));
    m_hIconRed = QIcon(QStringLiteral(":/icons/132.png"));
    m_hIconNoStatus = QIcon(QStringLiteral(":/icons/134.png"));
}

CUpdateDlg::~CUpdateDlg() {
    StopWorker();
    DestroyWindow();
}

int CUpdateDlg::DoModal() {
    Create();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    DestroyWindow();
    return result();
}

void CUpdateDlg::Create() {
    CreateFromTemplate();
    OnInitDialog();
    show();
    raise();
    activateWindow();
    // As the dialog manager does: the first control that takes the focus gets it.
    for (QWidget* widget = nextInFocusChain(); widget != this;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void CUpdateDlg::CreateFromTemplate() {
    const CDialogTemplate dialogTemplate(QString::fromUtf8(kCaption), kSizeInUnits,
                                         CDialogTemplate::TemplateFont());
    dialogTemplate.Build(*this, kTemplate);
    // No port is open yet: green would report a printer nobody has heard from.
    for (const int id : kLampIds) {
        qobject_cast<QLabel*>(GetDlgItem(id))->setPixmap(m_hIconNoStatus.pixmap(32, 32));
    }
    MakePortChoiceOneTabStop();
    WatchPortToolTips();
}

// The port choice is reached with Tab after Exit, as one stop: its checked button. The arrow
// keys move the check within it, as a click does.
void CUpdateDlg::MakePortChoiceOneTabStop() {
    QWidget* previous = GetDlgItem(IDC_EXIT);
    for (const int id : kPortRadioIds) {
        auto* radio = qobject_cast<QRadioButton*>(GetDlgItem(id));
        QWidget::setTabOrder(previous, radio);
        connect(radio, &QAbstractButton::toggled, this, &CUpdateDlg::UpdatePortTabStop);
        previous = radio;
    }
    QWidget::setTabOrder(previous, GetDlgItem(IDC_ABOUT));
    UpdatePortTabStop();
}

// With none checked, or only the switched-off Serial, each button is a stop of its own, so
// that one can be chosen.
void CUpdateDlg::UpdatePortTabStop() {
    const auto radios = findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    const auto isStop = [](const QRadioButton* radio) {
        return radio->isChecked() && radio->isEnabled();
    };
    const bool anyStop = std::any_of(radios.begin(), radios.end(), isStop);
    for (QRadioButton* radio : radios) {
        radio->setFocusPolicy(isStop(radio) || !anyStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void CUpdateDlg::DoDataExchange() {
    m_btnUpdate = qobject_cast<QPushButton*>(GetDlgItem(IDC_UPDATE));
    m_stcOnline = qobject_cast<QLabel*>(GetDlgItem(IDC_LAMP_ONLINE));
    m_btnLoad = qobject_cast<QPushButton*>(GetDlgItem(IDC_LOAD));
}

bool CUpdateDlg::OnInitDialog() {
    DoDataExchange();
    WireMessageMap();
    setWindowIcon(m_hIconApp);
    // Boxes and the About box carry the program's icon too.
    QGuiApplication::setWindowIcon(m_hIconApp);
    CMessageBox::StackAbove(this);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        CSingleInstance().MarkWindow(static_cast<uint32_t>(winId()));
    }
    if (auto* radio = qobject_cast<QRadioButton*>(GetDlgItem(ControlsOf(m_nInterface).radioId))) {
        radio->setChecked(true);
    }
    m_pLink->Choose(m_nInterface);
    OpenPort(true);
    LayoutBottomBar();
    m_nStatusTimer = startTimer(200);
    FillRecentFiles();
    DragAcceptFiles();
    return true;
}

void CUpdateDlg::LayoutBottomBar() {
    MakeRoomForBottomBar();
    m_bottomBar.Create(this, kNoId);
    m_bottomBar.Layout(CDialogTemplate::TemplateFont());
    AddRecentPlaceholder();
}

// The bar is not part of the template. Where it would cover a template control (with a
// font much smaller than the template's), the window grows by the bar's height, so that
// every control keeps its place.
void CUpdateDlg::MakeRoomForBottomBar() {
    int lowest = 0;
    for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        lowest = std::max(lowest, control->geometry().bottom() + 1);
    }
    if (height() - CControlToolbarCtrl::kDefaultHeight < lowest) {
        setFixedSize(width(), height() + CControlToolbarCtrl::kDefaultHeight);
    }
}

void CUpdateDlg::WireMessageMap() {
    const auto onClick = [this](int id, void (CUpdateDlg::*handler)()) {
        auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_EXIT, &CUpdateDlg::OnExit);
    onClick(IDC_UPDATE, &CUpdateDlg::OnUpdate);
    onClick(IDC_PARALLEL, &CUpdateDlg::OnParallel);
    onClick(IDC_USB, &CUpdateDlg::OnUsb);
    onClick(IDC_SERIAL, &CUpdateDlg::OnSerial);
    onClick(IDC_LOAD, &CUpdateDlg::OnLoad);
    connect(&m_bottomBar.m_combo, &QComboBox::activated, this, &CUpdateDlg::OnRecentSelEndOk);
    onClick(IDC_ABOUT, &CUpdateDlg::OnAbout);
    connect(this, &CUpdateDlg::WorkerFinished, this, &CUpdateDlg::OnWorkerFinished,
            Qt::QueuedConnection);
    connect(this, &CUpdateDlg::WorkerFailed, this, &CUpdateDlg::OnWorkerError,
            Qt::QueuedConnection);
}

QWidget* CUpdateDlg::GetDlgItem(int nId) const {
    return CDialogTemplate::FindControl(*this, nId);
}

void CUpdateDlg::DestroyWindow() {
    if (m_nStatusTimer) {
        killTimer(m_nStatusTimer);
        m_nStatusTimer = 0;
    }
    CMessageBox::StackAbove(nullptr);
    ClosePort();
    // The native window goes now, and the single-instance mark with it, so that a
    // second start cannot find a window that is on its way out.
    destroy();
}

void CUpdateDlg::EndDialog(int nResult, bool bReleaseImage) {
    StopWorker();
    if (bReleaseImage) {
        m_image.Release();
    }
    // A box still open would keep its own loop, and so the program, running.
    CMessageBox::CloseAll();
    QDialog::done(nResult);
}

// Stopping halfway can leave the printer without working firmware, so one key press must
// not do it.
bool CUpdateDlg::MayEnd() {
    if (!m_bTransferRunning) {
        return true;
    }
    if (m_bAskingToStop) {
        return false;
    }
    m_bAskingToStop = true;
    const bool stop = CMessageBox::Ask(
        QString::fromUtf8(kCaption),
        QStringLiteral("A firmware update is running. Stop it and close the program?\n\n"
                       "A printer whose update is stopped may be left without working "
                       "firmware until a complete update has been sent to it."));
    m_bAskingToStop = false;
    // A transfer that ended meanwhile withdrew the question as No: the window stays and shows
    // the finished bar, and the person closes it when they choose.
    return stop;
}

void CUpdateDlg::OnExit() {
    if (MayEnd()) {
        EndDialog(QDialog::Accepted, true);
    }
}

void CUpdateDlg::OnOK() {
    EndDialog(QDialog::Accepted, false);
}

void CUpdateDlg::OnCancel() {
    if (MayEnd()) {
        EndDialog(QDialog::Rejected, true);
    }
}

void CUpdateDlg::accept() {
    OnOK();
}

void CUpdateDlg::reject() {
    OnCancel();
}

void CUpdateDlg::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}
