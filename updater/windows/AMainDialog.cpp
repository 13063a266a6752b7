#include "updater/windows/AMainDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <algorithm>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAboutDialog.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/AAudioSettingsDialog.h"
#include "updater/pages/ADatabaseDialog.h"
#include "updater/pages/ADevicesDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/AMyDevicesDialog.h"
#include "updater/pages/ASplashDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/LinkOpener.h"
#include "updater/pages/PageControls.h"
#include "updater/skin/SkinPictures.h"
#include "updater/windows/HelpTopics.h"

namespace updater::windows {

namespace {

constexpr int kSkin = 300;
constexpr int kAppIcon = 128;
constexpr int kPageWithDevice = 322;
constexpr int kPageWithoutDevice = 323;
constexpr QSize kSkinSize{640, 480};

// Help topics of the pages and of the Advanced page's sub-pages.
constexpr int kTopicNoDevices = 8;
constexpr int kTopicDevices = 1;
constexpr int kTopicMyDevices = 2;
constexpr int kTopicUpdateFirmware = 5;
constexpr int kTopicAudioSettings = 3;
constexpr int kTopicDatabase = 4;
constexpr int kTopicLog = 7;

// A font of `family` whose cell (ascent plus descent) is about `cellHeight` pixels, as
// a font asked for by a positive height is.
QFont CellHeightFont(const QString& family, int cellHeight) {
    QFont font(family);
    font.setPixelSize(cellHeight);
    const int cell = std::max(1, QFontMetrics(font).height());
    font.setPixelSize(std::max(1, cellHeight * cellHeight / cell));
    return font;
}

QString ResText(unsigned id) {
    return pages::ResText(id);
}

}  // namespace

AMainDialog::AMainDialog(AHardwareDatabase* database) : database_(database) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("AMainDialog"));
    // The dialogs' font: the desktop's own at 8 points.
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    SetUpSkin();
    if (database_ != nullptr) {
        try {
            database_->Enumerate();
        } catch (...) {
            // An unreadable database leaves the lists empty; the pages say so.
        }
    }
    SetUpControls();
    SetUpPages();
    SetUpHelpMenu();
    show();

    OnDeviceFound(0);
    ADeviceManager::SetMainWindow(this);
    // The devices present are reported during this call.
    ADeviceManager::Register();
    // Told to end while the library was searching (it may never come back): the
    // program goes without opening a page, whose search for a device would bring up
    // a box nobody waits for.
    if (updater::GuiThreadCaller::EndAsked()) return;
    ShowPage(kUpdateFirmware);
}

AMainDialog::~AMainDialog() {
    ADeviceManager::SetMainWindow(nullptr);
}

void AMainDialog::SetUpSkin() {
    setWindowIcon(skin::SkinPictures::Icon(kAppIcon));
    skin_ = skin::SkinPictures::Bitmap(kSkin);
    // Without its skin the window keeps the skin's size and stays rectangular.
    const QSize size = skin_.isNull() ? kSkinSize : skin_.size();
    const QRect client(0, 0, size.width() - 1, size.height() - 1);
    if (!skin_.isNull()) {
        transparent_ = QColor(skin_.toImage().pixel(0, 0));
        // The window keeps every pixel but those of the transparent colour.
        const QBitmap shape = skin_.createMaskFromColor(transparent_, Qt::MaskInColor);
        setMask(QRegion(shape).intersected(client));
        shown_ = skin_;
        shown_.setMask(shape);
        // The first colour of the skin along its middle row from the left: its edge.
        const QImage picture = skin_.toImage();
        edge_ = palette().color(QPalette::Window);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, picture.height() / 2);
            if (QColor(pixel) != transparent_) {
                edge_ = QColor(pixel);
                break;
            }
        }
    }
    setGeometry(QRect(QPoint(0, 0), client.size()));
    setWindowTitle(ResText(kStrAppTitle));
}

void AMainDialog::SetUpControls() {
    title_ = new controls::AStaticColor(this);
    title_->setObjectName(QStringLiteral("1129"));
    QFont titleFont = CellHeightFont(QStringLiteral("Arial"), 24 - 6);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setText(ResText(kStrProductLine));
    title_->setGeometry(20, 50, 150, 20);

    subtitle_ = new controls::AStaticColor(this);
    subtitle_->setObjectName(QStringLiteral("1130"));
    subtitle_->SetFontSize(2);
    subtitle_->setText(ResText(kStrSubtitle));
    subtitle_->setGeometry(20, 70, 150, 20);

    close_ = new controls::ACaptionButton(this);
    close_->setObjectName(QString::number(kCloseButton));
    close_->LoadBitmaps(320, 360, 319);
    close_->move(590, 12);
    close_->SizeToContent();
    connect(close_, &QAbstractButton::clicked, this, &AMainDialog::OnCloseButton);

    const unsigned captions[] = {kStrDeviceSetupButton, kStrMyDevicesButton,
                                 kStrUpdateFirmwareButton, kStrHelpButton, kStrAdvancedButton};
    for (int i = 0; i < 5; ++i) {
        auto* button = new controls::ACaptionButton(this);
        button->setObjectName(QString::number(kDevicesButton + i));
        button->setText(ResText(captions[i]));
        button->LoadBitmaps(355, 372, 335);
        button->move(7, 196 + 49 * i);
        button->SizeToContent();
        // Only Help works before a speakerphone has been found.
        button->setEnabled(kDevicesButton + i == kHelpButton);
        pageButtons_[static_cast<std::size_t>(i)] = button;
    }
    connect(Button(kDevicesButton), &QAbstractButton::clicked, this,
            [this] { ShowPage(kDevices); });
    connect(Button(kMyDevicesButton), &QAbstractButton::clicked, this,
            [this] { ShowPage(kMyDevices); });
    connect(Button(kUpdateFirmwareButton), &QAbstractButton::clicked, this,
            [this] { ShowPage(kUpdateFirmware); });
    connect(Button(kHelpButton), &QAbstractButton::clicked, this, &AMainDialog::OnHelpButton);
    connect(Button(kAdvancedButton), &QAbstractButton::clicked, this,
            [this] { ShowPage(kAdvanced); });
}

void AMainDialog::SetUpPages() {
    splash_ = new pages::ASplashDialog(this);
    devices_ = new pages::ADevicesDialog(this, database_);
    myDevices_ = new pages::AMyDevicesDialog(this, database_);
    updateFirmware_ = new pages::AUpdateFirmwareDialog(this);
    connect(updateFirmware_, &pages::AUpdateFirmwareDialog::UpdateEnded, this,
            &AMainDialog::OnUpdateEnded);
    advanced_ = new pages::AAdvancedDialog(this, database_);
    connect(updateFirmware_, &pages::AUpdateFirmwareDialog::LogLine, advanced_->LogPage(),
            &pages::ALogDialog::AddLine);
    pages_ = {splash_, devices_, myDevices_, updateFirmware_, advanced_};
    const QPixmap page = skin::SkinPictures::Bitmap(kPageWithDevice);
    for (controls::ABackgroundDialog* p : pages_) {
        p->setGeometry(kPageArea);
        if (p != splash_) {
            p->SetBackgroundBitmap(page);
            p->Show(0);
        }
    }
    splash_->Show(1);
    splash_->SetDevicePresent(ADeviceManager::CurrentDevice() != nullptr);
}

void AMainDialog::SetUpHelpMenu() {
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("129"));
    const struct {
        const char* id;
        unsigned caption;
        void (AMainDialog::*handler)();
    } items[] = {{"32771", kStrHelpItem, &AMainDialog::OnMenuHelp},
                 {"32772", kStrAbout, &AMainDialog::OnMenuAbout},
                 {"32773", kStrHomePageItem, &AMainDialog::OnMenuHomePage},
                 {"32774", kStrRegistrationItem, &AMainDialog::OnMenuRegistration}};
    for (const auto& item : items) {
        QAction* action = helpMenu_->addAction(ResText(item.caption));
        action->setObjectName(QString::fromLatin1(item.id));
        connect(action, &QAction::triggered, this, item.handler);
    }
}

controls::ACaptionButton* AMainDialog::Button(int id) const {
    if (id == kCloseButton) return close_;
    if (id >= kDevicesButton && id <= kAdvancedButton)
        return pageButtons_[static_cast<std::size_t>(id - kDevicesButton)];
    return nullptr;
}

void AMainDialog::OnDatabaseChanged(std::uint64_t wParam) {
    // The Devices page sends 1 when it changed a model itself: it keeps its lists and
    // its selection, whose positions that change leaves valid.
    if (wParam == 0) devices_->Refresh();
    myDevices_->Refresh();
    advanced_->Database()->Refresh();
}

void AMainDialog::OnDeviceChanged() {
    if (ADeviceManager::CurrentDevice() == nullptr) return;
    splash_->SetDevicePresent(true);
    // Once a speakerphone was found the pages stay reachable for the rest of the run.
    for (const int id : {kDevicesButton, kMyDevicesButton, kUpdateFirmwareButton, kAdvancedButton})
        Button(id)->setEnabled(true);
    updateFirmware_->RefreshDevice(false);
    // Read once this message has returned: an arrival reaches here from the library's
    // monitor thread, which holds the device locks the reads need until it has.
    QTimer::singleShot(0, advanced_->AudioSettings(),
                       &pages::AAudioSettingsDialog::RefreshFromDevice);
}

void AMainDialog::OnDeviceFound(std::uint64_t wParam) {
    if (wParam == 0) {
        advanced_->LogPage()->AddLine(ResText(kStrSoftwareVersion) +
                                      pages::ToQString(GetProductVersion()));
    } else if (wParam == 4) {
        advanced_->LogPage()->AddLine(QStringLiteral("Device Found"));
    }
}

void AMainDialog::OnUpdateStatus(const platform::UString& text) {
    updateFirmware_->SetProgressText(pages::ToQString(text));
}

void AMainDialog::OnUpdateResult(std::int64_t result) {
    updateFirmware_->ShowResult(result);
}

void AMainDialog::ShowPage(Page page) {
    if (page == kUpdateFirmware) updateFirmware_->RefreshDevice(true);
    for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->Show(i == page ? 1 : 0);
    const std::pair<int, Page> buttons[] = {{kDevicesButton, kDevices},
                                            {kMyDevicesButton, kMyDevices},
                                            {kUpdateFirmwareButton, kUpdateFirmware},
                                            {kAdvancedButton, kAdvanced}};
    for (const auto& [id, shows] : buttons) Button(id)->SetPressed(shows == page);
    Button(kHelpButton)->SetPressed(false);
    if (page == kAdvanced && advanced_->AudioSettingsPage()->IsShown())
        advanced_->AudioSettings()->RefreshFromDevice();
}

void AMainDialog::OnHelpButton() {
    for (controls::ACaptionButton* button : pageButtons_) button->SetPressed(false);
    helpMenu_->popup(mapToGlobal(kHelpMenuOffset));
}

void AMainDialog::OnCloseButton() {
    close();
}

void AMainDialog::closeEvent(QCloseEvent* event) {
    // Closing the window ends the program: a library call it waits for (a device
    // search that never returns) is given up rather than waited for. The close that
    // follows an update the end waited for asks nothing more.
    if (!closingAfterUpdate_) {
        updater::GuiThreadCaller::EndAct act;
        updater::GuiThreadCaller::EndWaits();
    }
    // A download cut short leaves the phone half-written: the window stays, says so,
    // and goes when the update has ended; a second request gives the update up.
    if (ADeviceManager::UpdateRunning() && updater::GuiThreadCaller::EndRequests() < 2) {
        updateFirmware_->ShowFinishing();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AMainDialog::OnUpdateEnded() {
    if (!updater::GuiThreadCaller::EndAsked() || !isVisible()) return;
    closingAfterUpdate_ = true;
    close();
    closingAfterUpdate_ = false;
}

void AMainDialog::OnMenuHelp() {
    HelpTopics::Open(kTopicNoDevices);
}

void AMainDialog::OnMenuAbout() {
    pages::AAboutDialog about(this);
    about.SetBackgroundBitmap(skin::SkinPictures::Bitmap(
        ADeviceManager::CurrentDevice() != nullptr ? kPageWithDevice : kPageWithoutDevice));
    about.Exec();
}

void AMainDialog::OnMenuHomePage() {
    pages::AAboutDialog::OnWebLink();
}

void AMainDialog::OnMenuRegistration() {
    pages::LinkOpener::Open(QUrl(ResText(kStrRegistrationPage)));
}

int AMainDialog::VisibleHelpTopic() const {
    if (splash_->IsShown()) return kTopicNoDevices;
    if (devices_->IsShown()) return kTopicDevices;
    if (myDevices_->IsShown()) return kTopicMyDevices;
    if (updateFirmware_->IsShown()) return kTopicUpdateFirmware;
    // A sub-page keeps its flag while the Advanced page is hidden: ask it only when
    // the Advanced page is the one shown.
    if (advanced_->IsShown()) {
        if (advanced_->AudioSettingsPage()->IsShown()) return kTopicAudioSettings;
        if (advanced_->DatabasePage()->IsShown()) return kTopicDatabase;
        if (advanced_->Page(pages::AAdvancedDialog::kLog)->IsShown()) return kTopicLog;
    }
    return 0;
}

void AMainDialog::OnHelpKey() {
    if (const int topic = VisibleHelpTopic(); topic != 0) HelpTopics::Open(topic);
}

bool AMainDialog::InDragStrip(QPoint point) {
    return point.x() > 334 && point.y() < 34;
}

void AMainDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (skin_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.fillRect(rect(), edge_);
    painter.drawPixmap(0, 0, shown_, 0, 0, shown_.width() - 1, shown_.height() - 1);
}

void AMainDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && InDragStrip(event->position().toPoint())) {
        dragging_ = true;
        grabPoint_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void AMainDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - grabPoint_);
    QWidget::mouseMoveEvent(event);
}

void AMainDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void AMainDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        OnHelpKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace updater::windows
