#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/text/UString.h"
#include "updater/controls/ABackgroundDialog.h"

class QProgressBar;

namespace updater {
class ScopedProgressHandle;
}

namespace updater::controls {
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

// The Update Firmware page: shows the attached speakerphone's name and firmware
// version, checks a chosen firmware file against it, asks before a downgrade, runs
// the update through the device manager with the library's progress and result, and
// afterwards makes the library report the device afresh.
class AUpdateFirmwareDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    // Control ids.
    static constexpr int kSelectFileButton = 1064;
    static constexpr int kUpdateButton = 1065;
    static constexpr int kProgressBar = 1066;
    static constexpr int kTitle = 1067;
    static constexpr int kDeviceVersionLabel = 1068;
    static constexpr int kUnitNameLabel = 1069;
    static constexpr int kFileLabel = 1070;
    static constexpr int kFileVersionLabel = 1071;
    static constexpr int kStep1 = 1072;
    static constexpr int kStep2 = 1074;
    static constexpr int kDeviceVersion = 1077;
    static constexpr int kUnitName = 1078;
    static constexpr int kFileName = 1079;
    static constexpr int kFileVersion = 1080;
    static constexpr int kProgressText = 1083;
    static constexpr int kResult = 1084;

    // The folder the file dialog opens in, below the program's folder.
    static constexpr const char* kFirmwareFolder = "firmware/";

    explicit AUpdateFirmwareDialog(QWidget* parent = nullptr);
    ~AUpdateFirmwareDialog() override;

    // Shows the current device's version and name; without a usable device the
    // fields are emptied and, when asked, a box says that none was found.
    void RefreshDevice(bool showBox);
    // The result message of an update: 1 success, 2 timed out, anything else failed.
    void ShowResult(std::int64_t code);
    // A progress text of the library, into the progress label.
    void SetProgressText(const QString& text);

    void OnSelectFile();
    // Takes `path` as the chosen firmware when it fits the current device; otherwise
    // warns and keeps the earlier choice.
    void ApplyChosenFile(const QString& path);
    void OnUpdate();

    controls::AStaticColor* Label(int id) const;
    controls::ACaptionButton* SelectFileButton() const { return selectFile_; }
    controls::ACaptionButton* UpdateButton() const { return update_; }
    QProgressBar* ProgressBar() const { return progress_; }
    std::int16_t DeviceVersion() const { return deviceVersion_; }
    std::int16_t FileVersion() const { return fileVersion_; }
    const QString& ChosenPath() const { return chosenPath_; }

    // The number a firmware file's version is compared by: a package's set id as
    // the library reports it, while a DFU file's raw bcdDevice is read the way a
    // device's is (0x0106 is 106), so both sides of a comparison agree.
    static std::int16_t ComparableFileVersion(const platform::UString& path,
                                              std::uint16_t reported);
    // The decimal reading of a bcd value: its hexadecimal digits read as decimal, up
    // to the first that is no decimal digit.
    static std::uint16_t DecimalReading(std::uint16_t bcd);

  Q_SIGNALS:
    // A line for the program's log: an update's start, and its result with the reason
    // of a failure.
    void LogLine(const QString& line);

  private:
    void SetUpControls();
    void Layout();
    // Runs one update and makes sure it ends with a result message.
    void RunUpdate(bool generic);

    std::map<int, controls::AStaticColor*> labels_;
    controls::ACaptionButton* selectFile_ = nullptr;
    controls::ACaptionButton* update_ = nullptr;
    QProgressBar* progress_ = nullptr;
    class BarAdapter;
    std::unique_ptr<BarAdapter> barAdapter_;
    std::unique_ptr<ScopedProgressHandle> barHandle_;

    std::int16_t deviceVersion_ = 0;
    std::int16_t fileVersion_ = 0;
    QString chosenPath_;
    QString chosenName_;
    bool firstLayout_ = true;
    bool kovari_ = false;
    bool resultShown_ = false;
    // The product name shown when the update began: a phone that fails in its download
    // mode has none afterwards.
    QString productBeforeUpdate_;
    // The result named no product (the phone was in its download mode): the first
    // device found afterwards names it.
    bool resultAwaitsProduct_ = false;
    QString resultText_;  // the result's text before its product and version go in
    std::int16_t resultVersion_ = 0;
    // The library's last text during the running update: the step a failure came in.
    QString lastStep_;
    // Why an update produced no result of the library; empty when it did.
    QString noResultReason_;
};

}  // namespace updater::pages
