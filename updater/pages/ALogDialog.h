#pragma once

#include <QString>
#include <vector>

#include "platform/clock/Clock.h"
#include "updater/controls/ABackgroundDialog.h"

class QTreeWidget;

namespace updater::controls {
class ACaptionButton;
}

namespace updater::pages {

// The Log sub-page of the Advanced page: time-stamped lines the main window adds while
// the updater runs, shown in a list, cleared on request and saved as a text file.
class ALogDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit ALogDialog(QWidget* parent = nullptr);

    // Appends a line stamped with the local time of the process-wide clock, shows it
    // as the last row and enables Clear and Save.
    void AddLine(const QString& message);
    // The whole log: per line the time, one space, the message, CR LF.
    QString BuildText() const;

    void OnClear();
    // Asks for a file and replaces it whole with the log in Windows-1252; a failure
    // shows "Failed to write to file." and leaves the file as it was.
    void OnSave();

    // "hh:mm:ss.mmm" of the local time at `wall`.
    static QString TimeText(platform::Clock::WallTime wall);

    QTreeWidget* List() const { return list_; }
    controls::ACaptionButton* ClearButton() const { return clear_; }
    controls::ACaptionButton* SaveButton() const { return save_; }

  private:
    void EnableButtons();

    struct Entry {
        QString time;
        QString message;
    };
    std::vector<Entry> entries_;
    QTreeWidget* list_;
    controls::ACaptionButton* clear_;
    controls::ACaptionButton* save_;
};

}  // namespace updater::pages
