// A drag source for the window tests, as a file manager is one: a window that, when pressed,
// drags the files named on its command line as a list of file URLs. It prints its window's id
// once it is shown, and the drop action each time the target under the pointer answers, so a
// test releases the button only once the target has accepted the drag. It runs until it is
// ended: the target reads the dropped data from it after the drop.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class CDragSourceWindow : public QWidget {
public:
    explicit CDragSourceWindow(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag source"));
        resize(200, 200);
    }

protected:
    void showEvent(QShowEvent* /*event*/) override {
        std::printf("window %llu\n", static_cast<unsigned long long>(winId()));
        std::fflush(stdout);
    }

    void mousePressEvent(QMouseEvent* /*event*/) override {
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        // Qt keeps the drag, and its data for the target to read, past the drop; it deletes it.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::printf("action %d\n", static_cast<int>(action));
            std::fflush(stdout);
        });
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("dropped %d\n", static_cast<int>(result));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : QApplication::arguments().mid(1)) {
        urls.append(QUrl::fromLocalFile(path));
    }
    CDragSourceWindow window(urls);
    window.show();
    return QApplication::exec();
}
