#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>

#include "updater/device/IMainWindowTarget.h"

class AHardwareDatabase;
class QMenu;

namespace updater::controls {
class ABackgroundDialog;
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {
class AAdvancedDialog;
class ADevicesDialog;
class AMyDevicesDialog;
class ASplashDialog;
class AUpdateFirmwareDialog;
}  // namespace updater::pages

namespace updater::windows {

// The updater's only top-level window: a caption-less skinned window with five page
// buttons, a close button and the page area on the right, where one page is shown. It
// takes the device manager's messages and owns the pages.
class AMainDialog : public QWidget, public IMainWindowTarget {
    Q_OBJECT

  public:
    enum Page { kNoDevices = 0, kDevices, kMyDevices, kUpdateFirmware, kAdvanced };

    // Control ids of the buttons.
    static constexpr int kCloseButton = 131;
    static constexpr int kDevicesButton = 1000;
    static constexpr int kMyDevicesButton = 1001;
    static constexpr int kUpdateFirmwareButton = 1002;
    static constexpr int kHelpButton = 1003;
    static constexpr int kAdvancedButton = 1004;

    // Where the Help menu opens, from the window's top-left corner.
    static constexpr QPoint kHelpMenuOffset{168, 343};
    // Every page's place: the size of the page bitmap, so that the rows the pages put
    // down to y = 385 can be seen and used.
    static constexpr QRect kPageArea{178, 42, 450, 403};

    // Sets the window up, reads the database (a failure leaves it empty), registers
    // the device manager's callbacks, shows itself and then the Update Firmware page
    // (unless the program was told to end meanwhile).
    explicit AMainDialog(AHardwareDatabase* database = nullptr);
    ~AMainDialog() override;

    void OnDatabaseChanged(std::uint64_t wParam) override;
    void OnDeviceChanged() override;
    void OnDeviceFound(std::uint64_t wParam) override;
    void OnUpdateStatus(const platform::UString& text) override;
    void OnUpdateResult(std::int64_t result) override;

    // Shows `page` and hides the others; its button is drawn pressed, the others not.
    void ShowPage(Page page);
    void OnHelpButton();
    void OnCloseButton();
    void OnMenuHelp();
    void OnMenuAbout();
    void OnMenuHomePage();
    void OnMenuRegistration();
    // Opens the help topic of the page the user sees.
    void OnHelpKey();
    // That topic: 0 when no page is shown.
    int VisibleHelpTopic() const;

    // Whether a left press at this client point starts moving the window: the strip
    // along the top, right of the title area.
    static bool InDragStrip(QPoint point);

    controls::ACaptionButton* Button(int id) const;
    controls::AStaticColor* Title() const { return title_; }
    controls::AStaticColor* Subtitle() const { return subtitle_; }
    QMenu* HelpMenu() const { return helpMenu_; }
    controls::ABackgroundDialog* PageOf(Page page) const { return pages_[page]; }
    pages::ASplashDialog* SplashPage() const { return splash_; }
    pages::AAdvancedDialog* AdvancedPage() const { return advanced_; }
    pages::AUpdateFirmwareDialog* UpdateFirmwarePage() const { return updateFirmware_; }
    // The transparent colour of the skin, taken from its pixel (0, 0).
    QColor TransparentColor() const { return transparent_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void SetUpSkin();
    void SetUpControls();
    void SetUpPages();
    void SetUpHelpMenu();
    // An update has ended: when the end was asked meanwhile, the window goes now.
    void OnUpdateEnded();

    AHardwareDatabase* database_;
    QPixmap skin_;
    QColor transparent_;
    // What paints the window: the skin with its key colour cut away, on the colour of
    // its edge. A screen at a scale such as 1.25 rounds the window's shape and the
    // stretched skin apart by a pixel here and there; the key colour must show in none.
    QPixmap shown_;
    QColor edge_;
    controls::AStaticColor* title_ = nullptr;
    controls::AStaticColor* subtitle_ = nullptr;
    controls::ACaptionButton* close_ = nullptr;
    std::array<controls::ACaptionButton*, 5> pageButtons_{};  // ids 1000 to 1004
    pages::ASplashDialog* splash_ = nullptr;
    pages::ADevicesDialog* devices_ = nullptr;
    pages::AMyDevicesDialog* myDevices_ = nullptr;
    pages::AUpdateFirmwareDialog* updateFirmware_ = nullptr;
    pages::AAdvancedDialog* advanced_ = nullptr;
    std::array<controls::ABackgroundDialog*, 5> pages_{};  // by Page
    QMenu* helpMenu_ = nullptr;
    bool closingAfterUpdate_ = false;
    bool dragging_ = false;
    QPoint grabPoint_;
};

}  // namespace updater::windows
