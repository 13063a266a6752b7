#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/registry/Registry.h"
#include "program/main/MainWindowParts.h"
#include "program/main/SystemViewCommands.h"
#include "program/shell/TrpVersionInfo.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace client {
class ServerAccess;
class TTANDUClipBoard;
class TTANDULocator;
}  // namespace client

namespace dialogs {
class DialogLauncher;
class TfrmDialer;
}  // namespace dialogs

namespace devices {
class DeviceApplier;
class DeviceRow;
}  // namespace devices

namespace shell {

using dialogs::DialogLauncher;

class ConnectionList;
class DeviceToolBox;
class ErrorLog;
class FileChooser;
class ImportMonitor;
class ImportNotice;
class MessageBoxPresenter;
class MainStatusBar;
class MovieCommandHandler;
class MovieView;
class PresetCommands;
class TfrmMessageLog;
class UnitDocuments;
class UnitLifeCycle;

// What the main window reaches of the device server: the shared locator and clipboard,
// which its wrapper components bind to at creation, and how new units are made.
// Empty objects leave the window without a server (its widgets alone).
struct MainServerObjects {
    TANDUServeLib::ITANDULocatorProxy locator;
    TANDUServeLib::ITANDUClipBoardProxy clipBoard;
    std::function<TANDUServeLib::ITANDUUnitObjProxy(TANDUServeLib::eObjectType)> createUnit;
    // The connection the objects came through, when the window is to hear of its loss
    // and connect again (the program's own); null for objects of no server process.
    client::ServerAccess* access = nullptr;

    // The objects of a started access, with the access itself.
    static MainServerObjects of(client::ServerAccess& access);
};

// The program's main window: menus and tool bar with the commands, the left bar with
// the connection list and the device tool box, the system view and the status bar.
// The unit's life cycle decides; the window holds the widgets and forwards what the
// life cycle asks of them (MainWindowParts). It remembers its position in
// "Settings.ini" and starts every run with an empty "TempSettings.ini".
class TfrmMain final : public QMainWindow, public MainWindowParts {
  public:
    using ServerObjects = MainServerObjects;

    // The commands of the menus and the tool bar, by the names their actions carry.
    static constexpr char kNewFile[] = "actNewFile";
    static constexpr char kOpen[] = "actOpen";
    static constexpr char kSave[] = "actSave";
    static constexpr char kSaveAs[] = "actSaveAs";
    static constexpr char kImport[] = "actImport";
    static constexpr char kExit[] = "actExit";
    static constexpr char kDeviceToolBox[] = "actDeviceToolBox";
    static constexpr char kToolBar[] = "actToolBar";
    static constexpr char kHelp[] = "actHelp";
    static constexpr char kAbout[] = "actAbout";
    static constexpr char kHelpLanguage[] = "actHelpLanguage";
    static constexpr char kEnglish[] = "actEnglish";
    static constexpr char kChinese[] = "actChinese";
    static constexpr char kDialer[] = "actDialer";
    static constexpr char kPhonebookEdit[] = "actPhonebookEdit";
    static constexpr char kErrorLog[] = "actErrorLog";
    static constexpr char kRegionalSettings[] = "actRegionalSettings";
    static constexpr char kNetworkFind[] = "actNetworkFind";
    static constexpr char kEditDeviceList[] = "actEditDeviceList";
    static constexpr char kEventLog[] = "actEventLog";
    static constexpr char kFirmwareLoader[] = "actFirmwareLoader";
    static constexpr char kSystemChecks[] = "actSystemChecks";
    static constexpr char kClearDevice[] = "actClearDevice";
    static constexpr char kConfigurationPreset[] = "actConfigurationPreset";
    static constexpr char kSavePreset[] = "actSavePreset";
    static constexpr char kRunPreset1[] = "actRunPreset1";
    static constexpr char kRunPreset2[] = "actRunPreset2";
    static constexpr char kRunPreset3[] = "actRunPreset3";
    static constexpr char kRunPreset4[] = "actRunPreset4";
    static constexpr char kUpdater[] = "actUpdater";

    // The pages of the left bar.
    enum LeftPage { kConnectionsPage = 0, kDeviceToolboxPage = 1 };

    explicit TfrmMain(ErrorLog& log, ServerObjects server = {}, QStringList arguments = {});
    ~TfrmMain() override;

    // The error-log window the status-bar button and "Error Log..." open.
    void setMessageLog(TfrmMessageLog* messageLog) { messageLog_ = messageLog; }
    QToolButton* errorLogButton() const { return btnErrorLog_; }
    MainStatusBar* mainStatusBar() const { return statusBar_; }
    // What decides about the window's one unit, and the dialogs it opens.
    UnitLifeCycle& lifeCycle() const { return *lifeCycle_; }
    DialogLauncher& dialogs() const { return *launcher_; }
    ConnectionList* connectionList() const { return connectionList_; }
    // What the blank view says while no unit is open.
    static QString openHintText() {
        return QStringLiteral(
            "To open a unit, double-click it in the Connections list on the left, "
            "or open a saved document with File, Open File...");
    }
    QLabel* openHint() const { return lblOpenHint_; }
    // The "Device Toolbox" page's tree and what its devices do to the unit.
    DeviceToolBox* deviceToolBox() const { return toolBox_; }
    devices::DeviceApplier& deviceApplier() const { return *devices_; }

    // What a second start of the program asks: the window comes to the front.
    void bringToFront();
    // The session ends (SIGTERM at a logout): a box that is up is taken down, and the
    // window closes as soon as whatever asked it is done, asking only about unsaved
    // changes. A Cancel to that question keeps the program running.
    void endSession();
    // Called once the window has closed: the run ends then.
    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    // How the help file is opened (by default the desktop's viewer); tests record it.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }
    // Where the document commands ask for a file (by default a file dialog).
    void setFileChooser(std::unique_ptr<FileChooser> chooser);
    // The import's busy state.
    const ImportMonitor& importMonitor() const { return *importMonitor_; }

    // The command of that name (kNewFile, ...); null for an unknown name.
    QAction* action(const char* name) const;
    QMenu* presetMenu() const { return mnuPreset_; }
    QMenu* viewMenu() const { return mnuView_; }
    QMenu* helpLanguageMenu() const { return mnuHelpLanguage_; }
    QMenu* systemViewPopup() const { return popSystemView_; }
    QToolBar* toolBar() const { return toolBar_; }
    // The system view: the movie of the current unit type (null without one) and the
    // window's help context, which the view mode sets.
    MovieView* movie() const { return movie_.get(); }
    int helpContext() const { return helpContext_; }
    // What lay under the pointer when the system view's popup menu last opened: the
    // target name or channel code the movie reported, "" for none.
    const QString& menuTarget() const { return menuTarget_; }

    // The left bar.
    int leftPage() const;
    void selectLeftPage(int page);
    QPushButton* pageButton(int page) const;
    QWidget* leftPageWidget(int page) const;

    // The images of the connection list: 0-5 for unit type 2, 6-11 for type 13, then the
    // sign of a unit type the program does not support (ConnectionList::LoadImages).
    const QList<QIcon>& connectionImages() const { return connectionImages_; }
    // The help file of the current language ("" without a resource library) and
    // whether the help viewer counts as available.
    const QString& helpFile() const { return helpFile_; }
    bool helpAvailable() const { return helpAvailable_; }
    // The program's product version, for the caption.
    const QString& productVersion() const { return version_->ProductVersion(); }
    // Whether the window has run its first show, which starts once the window is up
    // (after the show event, with the next turn of the event loop).
    bool firstShown() const { return firstShown_; }

    // MainWindowParts.
    void setCommLed(LedColour colour) override;
    void updateConnectionLabel(const Unit& unit) override;
    void setCallState(const Unit& unit, int kind) override;
    void layoutMuteGatingPanel(int unitType) override;
    void updateMuteGatingLeds(const Unit& unit, int unitType) override;
    void resetMicLeds() override;
    void updateLastPresetLabel(const Unit& unit, int unitType) override;
    void setLastPresetVisible(bool visible) override;
    void refreshConnectionList() override;
    void updateConnectionImages() override;
    void loadSystemView(int unitType) override;
    void setViewMode(const Unit& unit, int unitType, int mode) override;
    int viewMode() const override;
    void showUnitStatus(const Unit& unit) override;
    IMovie* dockedDialerMovie() const override;
    void sendChannelLabels(const Unit& unit, int group) override;
    void updatePodIcons(const Unit& unit, int unitType) override;
    void refreshDeviceLabels(const Unit& unit) override;
    void setCaption(const QString& caption) override;
    void applyActions(const MainActionStates& states) override;
    void setPresetMenuVisible(bool visible) override;
    void setDeviceToolBoxChecked(bool checked) override;
    void selectDeviceToolboxPage() override;
    void closeOtherWindows() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The tool box's "Edit Device": the device's record in its editor.
    void editToolBoxDevice(const devices::DeviceRow& row);
    // View mode 3: the dialer docked in place of the system view.
    bool dockDialer(const Unit& unit, int unitType);
    // A dial key pressed anywhere in the window goes to the docked dialer.
    bool forwardDialKey(QObject* watched, QEvent* event);

  private:
    QAction* addCommand(const char* name, const QString& caption);
    void createActions();
    void createMenus();
    void createToolBar();
    void createLeftBar();
    // The error-log button's picture: a warning while the log tells of an error.
    void showErrorLogSign();
    void loadConnectionImages();
    void connectHelp();
    // The first show starts once the window is exposed, or at the latest after
    // kFirstShowAtTheLatest.
    void startFirstShowWhenUp();
    void startFirstShow();
    void runFirstShow();
    bool runFirstRunUpdate();
    void openExternalDevices();
    void openHelp();
    void setHelpLanguage(const QString& language);
    void markHelpLanguage();
    void connectCommands();
    void popupSystemView(QPointF position, QPoint globalPosition);
    // A device of the tool box dragged over or dropped on the system view.
    bool systemViewDrag(QEvent* event);
    // Runs a call that reads the unit; a refusal of the server shows its error box.
    void withServer(const std::function<void()>& call);
    // The device server went away: the unit shows offline, and a fresh server is
    // asked for at once.
    void serverLost();
    // Connects to a fresh server, binds its locator and clipboard and opens the lost
    // unit again; false (with the reason shown) when no server can be reached.
    bool reconnectServer();

    // What the unit's life cycle decides; the window asks it through these.
    int unitState() const;
    Unit currentUnit() const;
    int currentUnitType() const;
    bool closeCurrentUnit();
    void updateActions();
    void openCommandLineDocument();

    ErrorLog& log_;
    ServerObjects server_;
    QStringList arguments_;
    platform::Registry registry_;
    int listener_ = 0;
    QToolButton* btnErrorLog_ = nullptr;
    MainStatusBar* statusBar_ = nullptr;
    ConnectionList* connectionList_ = nullptr;
    DeviceToolBox* toolBox_ = nullptr;
    std::unique_ptr<devices::DeviceApplier> devices_;
    TfrmMessageLog* messageLog_ = nullptr;
    std::function<void()> onClosed_;
    std::function<bool(const QUrl&)> openUrl_;
    std::unique_ptr<MessageBoxPresenter> presenter_;

    client::TTANDULocator* locator_ = nullptr;
    client::TTANDUClipBoard* clipBoard_ = nullptr;

    QMenu* mnuFile_ = nullptr;
    QMenu* mnuPreset_ = nullptr;
    QMenu* mnuTools_ = nullptr;
    QMenu* mnuView_ = nullptr;
    QMenu* mnuHelp_ = nullptr;
    QMenu* mnuHelpLanguage_ = nullptr;
    QMenu* popSystemView_ = nullptr;
    QActionGroup* languages_ = nullptr;
    QToolBar* toolBar_ = nullptr;

    QWidget* pnlLeft_ = nullptr;
    QPushButton* pageButtons_[2] = {nullptr, nullptr};
    QStackedWidget* pages_ = nullptr;
    QWidget* systemViewArea_ = nullptr;
    // Over the blank view, while no unit is open: how to open one.
    QLabel* lblOpenHint_ = nullptr;
    QPointer<dialogs::TfrmDialer> dialer_;
    std::unique_ptr<MovieView> movie_;
    bool movieVisible_ = false;
    int helpContext_ = 0;
    QString menuTarget_;
    SystemViewCommands systemView_;
    std::unique_ptr<DialogLauncher> launcher_;
    std::unique_ptr<MovieCommandHandler> movieCommands_;
    std::unique_ptr<UnitLifeCycle> lifeCycle_;
    std::unique_ptr<ImportNotice> importNotice_;
    std::unique_ptr<ImportMonitor> importMonitor_;
    std::unique_ptr<FileChooser> fileChooser_;
    // What the documents ask: it hands each question to fileChooser_ of the moment.
    std::unique_ptr<FileChooser> chooserOfTheMoment_;
    std::unique_ptr<UnitDocuments> documents_;
    std::unique_ptr<PresetCommands> presets_;

    std::unique_ptr<TrpVersionInfo> version_;
    QList<QIcon> connectionImages_;
    QString productName_;
    QString englishHelpFile_;
    QString chineseHelpFile_;
    QString helpFile_;
    bool helpAvailable_ = false;
    bool firstShowQueued_ = false;
    bool firstShown_ = false;
    void endSessionWhenFree(int afterMs);

    bool closing_ = false;
    bool sessionEnding_ = false;
};

}  // namespace shell
