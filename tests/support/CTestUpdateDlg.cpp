#include "CTestUpdateDlg.h"

#include <QTest>
#include <QTextDocument>
#include <QTimerEvent>

namespace {
// Only a bound against a hang; a working transfer ends long before, even 50 MB byte by byte
// under ThreadSanitizer on a busy machine (over 200 s seen).
constexpr int kTransferBoundMs = 600'000;
// Only a bound against a hang; a status read on a simulated bus answers at once.
constexpr int kStatusBoundMs = 10'000;
} // namespace

void CTestUpdateDlg::Start() {
    Create();
}

bool CTestUpdateDlg::TransferControlsEnabled() const {
    return Item(IDC_UPDATE)->isEnabled() && Item(IDC_LOAD)->isEnabled() &&
           m_bottomBar.m_combo.isEnabled();
}

bool CTestUpdateDlg::WaitForTransferEnd() {
    return QTest::qWaitFor([this] { return TransferControlsEnabled(); }, kTransferBoundMs);
}

bool CTestUpdateDlg::TickUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            Tick();
            return done();
        },
        kStatusBoundMs);
}

QString CTestUpdateDlg::ToolTipText(const QWidget& widget) {
    QTextDocument shown;
    shown.setHtml(widget.toolTip());
    return Qt::mightBeRichText(widget.toolTip())
               ? shown.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'))
               : widget.toolTip();
}

std::vector<uint8_t> CTestUpdateDlg::Image() const {
    return {m_image.Bytes(), m_image.Bytes() + m_image.Size()};
}

void CTestUpdateDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nStatusTimer) {
        ++m_nTicks;
    }
    CUpdateDlg::timerEvent(event);
}
