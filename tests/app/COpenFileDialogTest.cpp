#include "app/COpenFileDialog.h"
#include "CTempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the real dialog from inside its modal loop.
template <typename Answer> void WhenTheDialogIsOpen(Answer answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

TEST(COpenFileDialogTest, OffersBothFiltersAndAllFilesMatchesNamesWithoutADot) {
    const CTempDir dir;
    const std::string dotless = dir.Write("FIRMWARE", "S0");
    QStringList filters;
    QStringList modelFilters;
    WhenTheDialogIsOpen([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        types->setCurrentIndex(1);
        emit types->activated(1);
        emit types->textActivated(types->currentText());
        modelFilters = dialog.findChild<QFileSystemModel*>()->nameFilters();
        dialog.selectFile(QString::fromStdString(dotless));
        QMetaObject::invokeMethod(&dialog, "accept");
    });

    const auto chosen =
        COpenFileDialog::GetOpenFileName(nullptr, QString::fromStdString(dir.Path()), QString());

    EXPECT_EQ(filters, (QStringList{"S2 file(*.mot)", "All Files(*.*)"}));
    EXPECT_EQ(modelFilters, QStringList{"*"});
    EXPECT_EQ(chosen, QString::fromStdString(dotless));
}

TEST(COpenFileDialogTest, CancelGivesNothing) {
    const CTempDir dir;
    WhenTheDialogIsOpen([](QFileDialog& dialog) { dialog.reject(); });

    EXPECT_EQ(
        COpenFileDialog::GetOpenFileName(nullptr, QString::fromStdString(dir.Path()), QString()),
        std::nullopt);
}

TEST(COpenFileDialogTest, StartsInTheInitialFolderOrBesideTheProposedFile) {
    const CTempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    const std::string proposed = dir.Write("sub/current.mot", "S0");
    QString startedIn;
    WhenTheDialogIsOpen([&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath();
        dialog.reject();
    });

    COpenFileDialog::GetOpenFileName(nullptr, QString::fromStdString(dir.Path()),
                                     QString::fromStdString(proposed));

    EXPECT_EQ(startedIn, QString::fromStdString(dir.File("sub")));
}

} // namespace
