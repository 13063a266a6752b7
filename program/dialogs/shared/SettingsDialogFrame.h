#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

class QDialog;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace controls {
class PageButtonGroup;
}

namespace dialogs {

// What the paged settings dialogs of a unit share around their pages: the dialog colour,
// title and help context, the page buttons above the pages and the row with "Close"
// below them.
class SettingsDialogFrame {
  public:
    // One page: its button and what builds it.
    struct Page {
        QString buttonName;
        QString caption;
        std::function<QWidget*()> build;
    };
    struct Pages {
        controls::PageButtonGroup* buttons = nullptr;
        QStackedWidget* stack = nullptr;
    };

    static void Dress(QDialog& dialog, const QString& name, const QString& title, int helpContext);
    // The signal-flow picture `picture` at the top of `column` ("imgFlow").
    static QLabel* AddFlowPicture(QDialog& dialog, QVBoxLayout& column, unsigned picture);
    // Adds the page buttons, the pages built in order and the "Close" row, which accepts
    // the dialog, to `column`; every page chosen is remembered under `section`.
    static Pages AddPages(QDialog& dialog, QVBoxLayout& column, const QString& stackName,
                          const QString& section, std::initializer_list<Page> pages);
};

}  // namespace dialogs
