#pragma once

#include <QDialog>

class QTreeWidget;
class QPushButton;

namespace shell {

// "Versions": the suite's files in the program's folder with their versions, in a
// read-only list (Name, Version, Path) that is rebuilt each time it is shown.
class TfrmFileVersions final : public QDialog {
  public:
    explicit TfrmFileVersions(QWidget* parent = nullptr);

    // Fills the list from the files in `folder` (the program's folder when empty).
    void rebuild(const QString& folder = QString());

    QTreeWidget* list() const { return list_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QTreeWidget* list_;
    QPushButton* close_;
};

// Shows the program's one "Versions" window, made on first use, until closed.
void ShowFileVersions(QWidget* parent);

}  // namespace shell
