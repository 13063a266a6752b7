/*
 * Gives settings dialogs their common look and layout: name, title and colour, an optional flow
 * picture, then page buttons, scrolling pages and a Close button. The two adding methods append to
 * the caller's column, so the order of the calls is the order from top to bottom. Widgets are made
 * as children of the dialog, which deletes them; the returned pointers are for further setup only.
 */
#include "program/dialogs/shared/SettingsDialogFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/PageScrollArea.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

namespace {

constexpr unsigned kButtonUp = 170;
constexpr unsigned kButtonDown = 165;

}  // namespace

void SettingsDialogFrame::Dress(QDialog& dialog, const QString& name, const QString& title,
                                int helpContext) {
    dialog.setObjectName(name);
    dialog.setWindowTitle(title);
    // Stored as a dynamic property, which code holding only a QWidget can read by name.
    dialog.setProperty("helpContext", helpContext);
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    dialog.setPalette(colours);
    // Has the dialog paint its background with the Window colour just set.
    dialog.setAutoFillBackground(true);
}

QLabel* SettingsDialogFrame::AddFlowPicture(QDialog& dialog, QVBoxLayout& column,
                                            unsigned picture) {
    auto* flow = new QLabel(&dialog);
    flow->setObjectName(QStringLiteral("imgFlow"));
    // Without the picture resources the label is still added, only empty, so the caller always
    // gets a valid pointer.
    if (shell::TDLLRes::installed())
        flow->setPixmap(shell::TDLLRes::instance().LoadBitmap(picture));
    column.addWidget(flow);
    return flow;
}

// Calls each page's `build` once, straight away, so whatever the builders use must be ready before
// this call. The Close row is added last, and anything the caller appends to the column later
// lands below it.
SettingsDialogFrame::Pages SettingsDialogFrame::AddPages(QDialog& dialog, QVBoxLayout& column,
                                                         const QString& stackName,
                                                         const QString& section,
                                                         std::initializer_list<Page> pages) {
    Pages made;
    made.buttons = new controls::PageButtonGroup(&dialog);
    made.buttons->setObjectName(QStringLiteral("gbtnSettings"));
    for (const Page& page : pages) made.buttons->AddButton(page.buttonName, page.caption);
    made.buttons->SetButtonPictures(kButtonUp, kButtonDown);
    made.stack = new QStackedWidget(&dialog);
    made.stack->setObjectName(stackName);
    // Walks the same list as the buttons did, so a button and its page share one position.
    for (const Page& page : pages) made.stack->addWidget(page.build());
    // Handed over once the stack is filled, so the group gets it with its pages in place.
    made.buttons->SetPages(made.stack);
    ActivePageButton::Remember(*made.buttons, section);
    column.addWidget(made.buttons);
    // The pages scroll on a screen too small for them.
    column.addWidget(new PageScrollArea(made.stack, &dialog), 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new shell::PictureButton(QStringLiteral("Close"), &dialog);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    // Keeps Enter in a page's field from closing the dialog through this button.
    close->setAutoDefault(false);
    // Closing counts as accepted, so `exec()` returns QDialog::Accepted after this button.
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(close);
    column.addLayout(buttons);
    return made;
}

}  // namespace dialogs
