/*
 * Builds a dialog around a three-column list and fills it with one line for each row that
 * FileVersionList gives. Showing the dialog rebuilds the list first, so it matches the folder at
 * that moment. ShowFileVersions keeps one dialog and runs it modally.
 */
#include "program/shell/TfrmFileVersions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "program/shell/FileVersionList.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramFolders.h"

namespace shell {

TfrmFileVersions::TfrmFileVersions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmFileVersions"));
    setWindowTitle(QStringLiteral("Versions"));
    resize(560, 220);

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    // The rows stay in the order FileVersionList returns them; the header takes no clicks either.
    list_->setSortingEnabled(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Path")});
    list_->header()->setSectionsClickable(false);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 150);
    list_->setColumnWidth(1, 100);

    auto* close = new PictureButton(QStringLiteral("&Close"), this);
    LoadStandardButtonPictures(*close);
    close->setFixedSize(75, 25);
    close_ = close;
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

void TfrmFileVersions::rebuild(const QString& folder) {
    // The dialog is reused, so without this each showing would add the rows once more.
    list_->clear();
    for (const FileVersionList::Row& row :
         FileVersionList::rows(folder.isEmpty() ? ExeFolder() : folder)) {
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{row.name, row.version, row.folder}));
    }
}

void TfrmFileVersions::showEvent(QShowEvent* event) {
    // Called without a folder, so a list filled from another folder gives way to the program's own
    // on showing.
    rebuild();
    QDialog::showEvent(event);
}

void ShowFileVersions(QWidget* parent) {
    // The parent of the first call owns the form. When that parent is deleted the pointer turns
    // null, and the next call makes a new form.
    static QPointer<TfrmFileVersions> form;
    if (!form) form = new TfrmFileVersions(parent);
    form->exec();
}

}  // namespace shell
