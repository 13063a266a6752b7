#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/data/TArchiveItem.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/shell/FileChooser.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// What the Firmware Loader decides: the unit's versions, the archive the user picked,
// the upload and its progress. The form only shows `Look()` and passes clicks on.
class FirmwareLoader {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    static constexpr int kHelpContext = 7;
    static inline const QString kInProgressText = QStringLiteral("Firmware update in progress");
    static inline const QString kFailedText = QStringLiteral("Firmware upload Failed");
    static inline const QString kInvalidFileText = QStringLiteral("Invalid file");

    // One version panel: its title and the four version lines.
    struct VersionPanel {
        QString title;
        QStringList lines;
        bool visible = false;
    };
    struct Row {
        QString module;
        QString version;
        QString date;
    };
    // Everything the form shows.
    struct Look {
        VersionPanel unitVersions;
        VersionPanel m4xVersions;
        QString fileLabel;
        bool fileCaptionsVisible = true;  // "File:" and "Elapsed Time"
        QString percentText;
        int progress = 0;
        QString elapsedText;
        bool fileEnabled = true;
        bool updateEnabled = false;
        bool closeEnabled = true;
        std::vector<Row> rows;
    };

    FirmwareLoader(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser);

    // Binds the unit and reads its versions; a refusal of the server throws ServerError.
    void SetUnit(const Unit& unit);
    // As the form shows: an upload already running gives the "in progress" look.
    void Show();

    void FileClicked();
    void UpdateClicked();
    // Closing is refused while an upload runs.
    bool CanClose() const;

    // The unit's events (the bound wrapper passes them on; tests may call them).
    void DataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void QualityChanged(TANDUServeLib::EQuality quality);
    void AsyncFinish(bool success, const QString& message);
    void AsyncError(int number, const QString& message);
    // Every second of the upload.
    void Tick();

    const Look& CurrentLook() const { return look_; }
    bool TimerActive() const { return timer_.isActive(); }
    // The program's way of showing an archive date.
    static QString DateText(const data::ArchiveDateTime& date);

    // Called after the look changed, and when the dialog should close.
    std::function<void()> OnChanged;
    std::function<void()> OnClose;

  private:
    void Changed();
    void Close();
    void Fail();
    void ShowElapsed();

    shell::MessageBoxPresenter& presenter_;
    shell::FileChooser& chooser_;
    client::TTANDUUnit unit_;
    int unitType_ = 0;
    bool m4xPresent_ = false;
    controls::ClockTimer timer_;
    Look look_;
    QString fileName_;
    bool m4x_ = false;
    bool startedHere_ = false;
    int seconds_ = 0;
    QString oldVersion_;
    QString newVersion_;
    QString osDate_;
};

}  // namespace dialogs
