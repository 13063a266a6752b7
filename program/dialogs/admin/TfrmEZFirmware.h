#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "program/dialogs/admin/FirmwareLoader.h"
#include "program/shell/FileChooser.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// "Firmware Loader": the unit's versions, the images of a chosen archive and the
// upload with its progress. Closing is refused while an upload runs.
class TfrmEZFirmware final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    TfrmEZFirmware(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser,
                   QWidget* parent = nullptr);
    ~TfrmEZFirmware() override;

    // Binds the unit; a refusal of the server throws ServerError.
    void SetUnit(const Unit& unit);
    FirmwareLoader& Loader() { return loader_; }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Render();

    FirmwareLoader loader_;
    QGroupBox* grpUnit_;
    QGroupBox* grpM4X_;
    QLabel* lblUnitVersions_;
    QLabel* lblM4XVersions_;
    QLabel* lblFileCaption_;
    QLabel* lblFile_;
    QLabel* lblElapsedCaption_;
    QLabel* lblElapsed_;
    QLabel* lblPercent_;
    QProgressBar* prgUpload_;
    QTreeWidget* lstImages_;
    QPushButton* btnFile_;
    QPushButton* btnUpdate_;
    QPushButton* btnClose_;
    QStringList shownRows_;
    bool shown_ = false;
};

// Shows the Firmware Loader for `unit` modally; `chooser` picks the archive (a file
// dialog when none is given). Refusals of the server are shown through `presenter`.
void ShowFirmwareLoader(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr,
                        shell::FileChooser* chooser = nullptr);

}  // namespace dialogs
