#include "updater/pages/AUpdateFirmwareDialog.h"

#include <QProgressBar>
#include <exception>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/ProgressHandleTable.h"
#include "updater/pages/OpenFileChooser.h"
#include "updater/pages/PageControls.h"
#include "updater/skin/SkinPictures.h"

namespace updater::pages {

namespace {

constexpr int kKovariPage = 374;
constexpr int kGenericFromVersion = 100;
constexpr QColor kBarColour{62, 166, 200};
constexpr CaptionPictures kButtonPictures{.normal = 306, .pressed = 0, .focus = 304, .mask = 305};

constexpr char16_t kNoDeviceCaption[] = u"Firmware Updater";
// Until the library's first text, which may take a while (the phone restarts into its
// download mode first).
constexpr char kStartingText[] = "Starting the update. This may take a minute...";
constexpr char kFinishingText[] =
    "Finishing the update: Flashmere closes when it is done. Close again to stop it at once.";
constexpr char16_t kNoDeviceText[] =
    u"Could not locate a device to upgrade. Please make sure you have the USB cable plugged "
    u"into the device and the PC.";

struct LabelRow {
    int id;
    QColor colour;
    int taller;
    bool bold;
    QRect geometry;
};

// Every label of the page with its colour, font and place.
constexpr LabelRow kLabels[] = {
    {AUpdateFirmwareDialog::kTitle, kWhite, 4, true, kPageTitle},
    {AUpdateFirmwareDialog::kDeviceVersionLabel, kWhite, 1, true, {10, 30, 188, 20}},
    {AUpdateFirmwareDialog::kUnitNameLabel, kWhite, 1, true, {10, 50, 188, 20}},
    {AUpdateFirmwareDialog::kFileLabel, kWhite, 1, true, {10, 90, 188, 20}},
    {AUpdateFirmwareDialog::kFileVersionLabel, kWhite, 1, true, {10, 110, 188, 20}},
    {AUpdateFirmwareDialog::kStep1, kOrange, 1, false, {10, 150, 50, 20}},
    {AUpdateFirmwareDialog::kStep2, kOrange, 1, false, {10, 190, 50, 20}},
    {AUpdateFirmwareDialog::kDeviceVersion, kWhite, 1, false, {200, 30, 200, 20}},
    {AUpdateFirmwareDialog::kUnitName, kWhite, 1, false, {200, 50, 200, 20}},
    {AUpdateFirmwareDialog::kFileName, kWhite, 1, false, {200, 90, 200, 20}},
    {AUpdateFirmwareDialog::kFileVersion, kWhite, 1, false, {200, 110, 200, 20}},
    // The library's texts may take lines (a cause and its mend): they grow upwards from
    // just above the bar, below the Update button.
    {AUpdateFirmwareDialog::kProgressText, kWhite, 1, false, {10, 222, 430, 58}},
    {AUpdateFirmwareDialog::kResult, kWhite, 1, true, {10, 310, 430, 40}},
};

// The fixed texts of the labels that name the fields.
constexpr std::pair<int, unsigned> kCaptions[] = {
    {AUpdateFirmwareDialog::kTitle, kStrFirmwareUpdate},
    {AUpdateFirmwareDialog::kDeviceVersionLabel, kStrDeviceFirmwareVersion},
    {AUpdateFirmwareDialog::kUnitNameLabel, kStrUnitName},
    {AUpdateFirmwareDialog::kFileLabel, kStrFirmwareFile},
    {AUpdateFirmwareDialog::kFileVersionLabel, kStrSelectedFirmwareVersion},
};

// A result text: the one "%s" becomes the product, the one "%d" the version, in a
// single pass, so a product name holding "%d" stays as it is.
QString FormatResult(const QString& pattern, const QString& product, int version) {
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == u's') {
                text += product;
                ++i;
                continue;
            }
            if (pattern[i + 1] == u'd') {
                text += QString::number(version);
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

bool IsPackageName(const platform::UString& path) {
    const QString lower = ToQString(path).toLower();
    return lower.contains(QStringLiteral(".dfp")) || lower.contains(QStringLiteral(".hdp"));
}

const ADeviceRecord* UsableDevice() {
    const ADeviceRecord* device = ADeviceManager::CurrentDevice();
    if (device == nullptr || device->deviceName.empty() || device->devicePath.empty())
        return nullptr;
    return device;
}

}  // namespace

// The page's bar as the library moves it, through the process's window table. From the
// start of an update until the library's first percentage the bar shows that work goes
// on: the phone's switch to its update mode alone takes many seconds.
class AUpdateFirmwareDialog::BarAdapter : public IProgressBar {
  public:
    explicit BarAdapter(QProgressBar* bar) : bar_(bar) {}
    void StartBusy() {
        minimum_ = bar_->minimum();
        maximum_ = bar_->maximum();
        busy_ = true;
        bar_->setRange(0, 0);
    }
    // Back to an empty bar of the range last asked for, when no percentage came.
    void EndBusy() {
        if (!busy_) return;
        busy_ = false;
        bar_->setRange(minimum_, maximum_);
        bar_->setValue(minimum_);
    }
    void SetRange(int minimum, int maximum) override {
        minimum_ = minimum;
        maximum_ = maximum;
        if (!busy_) bar_->setRange(minimum, maximum);
    }
    void SetPosition(int position) override {
        if (busy_) {
            busy_ = false;
            bar_->setRange(minimum_, maximum_);
        }
        bar_->setValue(position);
    }

  private:
    QProgressBar* bar_;
    bool busy_ = false;
    int minimum_ = 0;
    int maximum_ = 0;
};

AUpdateFirmwareDialog::AUpdateFirmwareDialog(QWidget* parent) : ABackgroundDialog(parent) {
    setObjectName(QStringLiteral("AUpdateFirmwareDialog"));
    SetUpControls();
    Layout();
    update_->setEnabled(false);
    RefreshDevice(false);
}

AUpdateFirmwareDialog::~AUpdateFirmwareDialog() = default;

void AUpdateFirmwareDialog::SetUpControls() {
    // Fonts are set here once: a layout after every update leaves them as they are.
    for (const LabelRow& row : kLabels) {
        controls::AStaticColor* label =
            row.id == kTitle
                ? MakePageTitle(this, QString())
                : MakeLabel(this, QString(), row.colour, row.taller, row.bold, row.geometry);
        label->setObjectName(QString::number(row.id));
        labels_[row.id] = label;
    }
    Label(kResult)->setWordWrap(true);
    Label(kResult)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label(kProgressText)->setWordWrap(true);
    Label(kProgressText)->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    Label(kResult)->hide();

    selectFile_ =
        MakeCaptionButton(this, ResText(kStrSelectFile), kButtonPictures, QRect(60, 145, 128, 28));
    selectFile_->setObjectName(QString::number(kSelectFileButton));
    connect(selectFile_, &QAbstractButton::clicked, this, &AUpdateFirmwareDialog::OnSelectFile);
    update_ =
        MakeCaptionButton(this, ResText(kStrUpdate), kButtonPictures, QRect(60, 185, 128, 28));
    update_->setObjectName(QString::number(kUpdateButton));
    connect(update_, &QAbstractButton::clicked, this, &AUpdateFirmwareDialog::OnUpdate);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(kProgressBar));
    progress_->setTextVisible(false);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid rgb(160, 160, 160); background: white; }"
                       "QProgressBar::chunk { background-color: %1; }")
            .arg(kBarColour.name()));
    progress_->setValue(0);
    barAdapter_ = std::make_unique<BarAdapter>(progress_);
    barHandle_ = std::make_unique<ScopedProgressHandle>(barAdapter_.get());
}

controls::AStaticColor* AUpdateFirmwareDialog::Label(int id) const {
    const auto found = labels_.find(id);
    return found == labels_.end() ? nullptr : found->second;
}

void AUpdateFirmwareDialog::Layout() {
    if (firstLayout_) {
        for (const auto& [id, text] : kCaptions) Label(id)->setText(ResText(text));
        Label(kResult)->setText(QString());
    }
    Label(kStep1)->setText(ResText(kStrStep1));
    Label(kStep2)->setText(ResText(kStrStep2));
    Label(kDeviceVersion)->setText(ResText(kStrUnknown));
    Label(kUnitName)->setText(ResText(kStrUnknown));
    Label(kFileName)->setText(QString());
    Label(kFileVersion)->setText(QString());
    Label(kProgressText)->setText(ResText(kStrProgress));
    progress_->setRange(0, 100);
    progress_->setGeometry(10, 285, 430, 10);
    for (const LabelRow& row : kLabels) {
        Label(row.id)->SetTextColor(row.colour);
        Label(row.id)->setGeometry(row.geometry);
    }
}

void AUpdateFirmwareDialog::RefreshDevice(bool showBox) {
    deviceVersion_ = 0;
    Label(kDeviceVersion)->setText(QString());
    if (const ADeviceRecord* device = UsableDevice()) {
        deviceVersion_ = static_cast<std::int16_t>(device->version);
        const QString product = ToQString(device->productName);
        // A phone that names no product (one in its download mode) is shown as such,
        // not as an empty name beside its version.
        Label(kUnitName)->setText(product.isEmpty() ? ResText(kStrUnknown) : product);
        // A phone updated from its download mode had no product name then: the result
        // names the product it has come back as.
        if (resultAwaitsProduct_ && !product.isEmpty()) {
            resultAwaitsProduct_ = false;
            Label(kResult)->setText(FormatResult(resultText_, product, resultVersion_));
            Label(kResult)->update();
        }
        // Once shown, the Kovari page stays for the rest of the run.
        if (product.contains(QStringLiteral("Kovari")) && !kovari_) {
            kovari_ = true;
            SetBackgroundBitmap(skin::SkinPictures::Bitmap(kKovariPage));
        }
        Label(kDeviceVersion)->setText(QString::number(deviceVersion_));
    } else {
        if (showBox) ShowMessage(kNoDeviceCaption, kNoDeviceText, kBoxOk);
        Label(kUnitName)->setText(QString());
        Label(kDeviceVersion)->setText(QString());
    }
    Label(kDeviceVersion)->update();
    Label(kUnitName)->update();
}

void AUpdateFirmwareDialog::SetProgressText(const QString& text) {
    // An empty text: what the library told outside an update holds no more (a sound
    // card refused before is open now). An update's own texts stay.
    if (text.isEmpty() && ADeviceManager::UpdateRunning()) return;
    lastStep_ = text;
    Label(kProgressText)->setText(text.isEmpty() ? ResText(kStrProgress) : text);
    Label(kProgressText)->update();
}

void AUpdateFirmwareDialog::ShowResult(std::int64_t code) {
    resultShown_ = true;
    const ADeviceRecord* device = UsableDevice();
    QString product = device != nullptr ? ToQString(device->productName) : QString();
    if (product.isEmpty()) product = productBeforeUpdate_;
    resultAwaitsProduct_ = product.isEmpty();
    // Never "The firmware upload for  failed.": until the phone comes back named, the
    // result speaks of it in general.
    if (product.isEmpty()) product = QStringLiteral("the speakerphone");
    resultText_ = ResText(kStrUpdateFailed);
    if (code == 1)
        resultText_ =
            ResText(fileVersion_ < deviceVersion_ ? kStrUpdateChanged : kStrUpdateUpgraded);
    else if (code == 2)
        resultText_ = ResText(kStrUpdateTimedOut);
    resultVersion_ = fileVersion_;
    // A bar left part-way would say part of the firmware took.
    if (code != 1) progress_->setValue(progress_->minimum());
    controls::AStaticColor* result = Label(kResult);
    result->show();
    const QString shown = FormatResult(resultText_, product, resultVersion_);
    result->setText(shown);
    result->update();

    // The log keeps one line per result; a failure says in which step it came.
    QString line = shown;
    line.replace(u'\n', u' ');
    if (code != 1) {
        const QString reason = !noResultReason_.isEmpty() ? noResultReason_
                               : !lastStep_.isEmpty() ? QStringLiteral("last step: ") + lastStep_
                                                      : QStringLiteral("no step was reported");
        line += QStringLiteral(" Reason: ") + reason;
    }
    Q_EMIT LogLine(line);
}

void AUpdateFirmwareDialog::OnSelectFile() {
    RefreshDevice(false);
    OpenFileChooser::Request request;
    request.parent = this;
    request.startFolder = QString::fromStdString(GetModuleSubfolder() + kFirmwareFolder);
    request.filters = {QStringLiteral("Firmware Packages (*.dfp)"),
                       QStringLiteral("Firmware Files (*.dfu)")};
    const QString path = OpenFileChooser::Choose(request);
    if (!path.isEmpty()) ApplyChosenFile(path);
}

void AUpdateFirmwareDialog::ApplyChosenFile(const QString& path) {
    const platform::UString file = path.toStdU16String();
    std::int16_t version = 0;
    bool valid = false;
    try {
        if (ADeviceManager::ValidateFile(file)) {
            version = ComparableFileVersion(file, ADeviceManager::GetFileVersion(file));
            valid = version > 0;
        }
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) {
        // The earlier choice stays as it was.
        ShowMessage(LoadResString(kStrWarning), LoadResString(kStrFirmwareNotValid),
                    kBoxIconWarning | kBoxOk);
        return;
    }
    chosenPath_ = path;
    fileVersion_ = version;
    chosenName_ = path.mid(path.lastIndexOf(u'/') + 1);
    Label(kFileName)->setText(chosenName_);
    Label(kFileVersion)->setText(QString::number(fileVersion_));
    Label(kFileName)->update();
    Label(kFileVersion)->update();
    update_->setEnabled(true);
}

void AUpdateFirmwareDialog::RunUpdate(bool generic) {
    resultShown_ = false;
    noResultReason_.clear();
    Q_EMIT LogLine(QStringLiteral("Firmware update started: %1 (version %2) for %3 (version %4)%5")
                       .arg(chosenName_)
                       .arg(fileVersion_)
                       .arg(productBeforeUpdate_.isEmpty() ? QStringLiteral("the speakerphone")
                                                           : productBeforeUpdate_)
                       .arg(deviceVersion_)
                       .arg(generic ? QStringLiteral(", generic mode") : QString()));
    // The bar starts empty, not where the last update left it, and busy until the
    // library's first percentage; a word stands beside it until the library's first
    // text comes.
    progress_->setValue(progress_->minimum());
    barAdapter_->StartBusy();
    SetProgressText(QString::fromLatin1(kStartingText));
    lastStep_.clear();
    bool started = true;
    try {
        ADeviceManager::StartUpdate(barHandle_->handle(), chosenPath_.toStdU16String(), generic);
    } catch (const std::exception&) {
        // The update thread could not be started: reported as a failed upload below.
        started = false;
    }
    barAdapter_->EndBusy();
    // An update that reported nothing (the generic image could not be made, no
    // thread, no device) did not update the device: say so rather than stay silent.
    if (!resultShown_) {
        if (!started)
            noResultReason_ = QStringLiteral("the update could not be started");
        else if (generic && lastStep_.isEmpty())
            noResultReason_ = QStringLiteral("the generic firmware could not be prepared");
        else
            noResultReason_ = QStringLiteral("the USB library reported no result");
        ShowResult(0);
    }
    noResultReason_.clear();
}

void AUpdateFirmwareDialog::OnUpdate() {
    resultAwaitsProduct_ = false;
    const ADeviceRecord* device = UsableDevice();
    productBeforeUpdate_ = device != nullptr ? ToQString(device->productName) : QString();
    Label(kProgressText)->setText(QString());
    Label(kResult)->setText(QString());
    Label(kProgressText)->update();
    Label(kResult)->update();
    selectFile_->setEnabled(false);
    update_->setEnabled(false);

    if (deviceVersion_ >= kGenericFromVersion) {
        RunUpdate(true);
    } else if (deviceVersion_ > fileVersion_) {
        if (ShowMessage(LoadResString(kStrWarning), LoadResString(kStrDowngradeQuestion),
                        kBoxIconWarning | kBoxYesNo) == kAnswerYes)
            RunUpdate(false);
    } else {
        RunUpdate(false);
    }

    selectFile_->setEnabled(true);
    update_->setEnabled(true);
    // The device comes back re-enumerated, maybe with another version: the library
    // reports it afresh.
    ADeviceManager::RemoveDevice();
    if (ADeviceManager::IsLoaded()) ADeviceManager::Register();
    firstLayout_ = false;
    Layout();
    update_->setEnabled(false);
    RefreshDevice(false);
    Q_EMIT UpdateEnded();
}

void AUpdateFirmwareDialog::ShowFinishing() {
    controls::AStaticColor* result = Label(kResult);
    result->setText(QString::fromLatin1(kFinishingText));
    result->show();
    result->update();
}

std::int16_t AUpdateFirmwareDialog::ComparableFileVersion(const platform::UString& path,
                                                          std::uint16_t reported) {
    if (IsPackageName(path)) return static_cast<std::int16_t>(reported);
    return static_cast<std::int16_t>(DecimalReading(reported));
}

std::uint16_t AUpdateFirmwareDialog::DecimalReading(std::uint16_t bcd) {
    std::uint32_t value = 0;
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (bcd >> shift) & 0xF;
        if (leading && digit == 0 && shift > 0) continue;
        leading = false;
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace updater::pages
