/*
 * Builds a list dialog in code and runs it through CMessageBox::RunQuestion, which returns once
 * the box has closed and deletes it. The answer therefore leaves through the accepted signal,
 * copied into a local while the list still exists. Any other ending leaves that local empty.
 */
#include "app/CPrinterChoiceBox.h"

#include "app/CMessageBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<std::string>
CPrinterChoiceBox::Ask(const QString& caption,
                       const std::vector<CPrinterTargets::UsbPrinter>& printers) {
    auto* box = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowCloseButtonHint);
    box->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(box);
    auto* text = new QLabel(QStringLiteral("Several USB printers are connected. Choose the one "
                                           "that is to get the firmware:"),
                            box);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* list = new QListWidget(box);
    for (const auto& printer : printers) {
        auto* item = new QListWidgetItem(QString::fromStdString(printer.szDescription), list);
        // The path travels with its row, so printers with equal descriptions still give their own
        // paths.
        item->setData(Qt::UserRole, QByteArray::fromStdString(printer.szDevicePath));
    }
    list->setCurrentRow(-1);
    // With a widest row of 200 pixels and a frame of 1, the minimum is 200 + 4 + 24 = 228.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 4 * list->frameWidth() + 24);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(box);
    QPushButton* send = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons->buttons()) {
        button->setIcon(QIcon());
    }
    // As the default button Send answers Enter, but while disabled it ignores the key.
    send->setEnabled(false);
    send->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::itemSelectionChanged, send,
                     [list, send] { send->setEnabled(!list->selectedItems().isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    list->setFocus();
    std::optional<std::string> chosen;
    // The reference to the local stays valid because this function waits in RunQuestion until the
    // box has closed.
    QObject::connect(box, &QDialog::accepted, box, [list, &chosen] {
        if (!list->selectedItems().isEmpty()) {
            chosen = list->selectedItems().front()->data(Qt::UserRole).toByteArray().toStdString();
        }
    });
    // Neither the box nor its list may be used after this call.
    CMessageBox::RunQuestion(box);
    return chosen;
}
