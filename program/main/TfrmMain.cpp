/*
 * Builds the program's main window and ties its parts together: menus, tool bar, left bar, system
 * view movie, status bar, and the objects that open, edit and save a unit. A command registered in
 * connectCommands first tries to win back a lost server, then hands over to the object that does
 * the work. Those objects reach back into the window through its part methods, where calls that
 * are given a unit run under withServer. Later objects keep pointers to earlier ones, so the
 * orders of construction and destruction both matter. Startup boxes and the command line document
 * wait for the first show.
 */
#include "program/main/TfrmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerAccess.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUClipBoard.h"
#include "program/client/TTANDULocator.h"
#include "program/data/ExternalDeviceTables.h"
#include "program/data/FirstRunUpdate.h"
#include "program/data/TdmMain.h"
#include "program/devices/DeviceApplier.h"
#include "program/dialogs/external/TfrmDeviceEdit.h"
#include "program/dialogs/external/TfrmDropAssignment.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/telephone/DialerMovieView.h"
#include "program/dialogs/telephone/TfrmDialer.h"
#include "program/main/ConnectionList.h"
#include "program/main/DeviceToolBox.h"
#include "program/main/DialogEntries.h"
#include "program/main/ImportMonitor.h"
#include "program/main/ImportNotice.h"
#include "program/main/MainStatusBar.h"
#include "program/main/MovieCommandHandler.h"
#include "program/main/PresetCommands.h"
#include "program/main/TfrmNetworkFind.h"
#include "program/main/TfrmNewUnit.h"
#include "program/main/TfrmPasswordPrompt.h"
#include "program/main/TfrmPresets.h"
#include "program/main/TfrmSavePresetDialog.h"
#include "program/main/UnitDocuments.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/ExternalProgram.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MovieCatalog.h"
#include "program/shell/MovieCommand.h"
#include "program/shell/MovieView.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/ProgramRegistry.h"
#include "program/shell/QtFileChooser.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmMessageLog.h"
#include "program/shell/TfrmSplash.h"

namespace shell {
namespace {

constexpr int kWidth = 978;
constexpr int kHeight = 730;
constexpr unsigned kErrorLogPicture = 242;
// A log of successes alone (a finished firmware update) shows no warning.
constexpr unsigned kNoteLogPicture = 243;
constexpr unsigned kPageButtonUp = 181;
constexpr unsigned kPageButtonDown = 182;
constexpr int kLeftBarWidth = 200;
// The help topic of the docked dialer.
constexpr int kDialerHelpContext = 13;
// How long the first show waits for the screen to show the window, in milliseconds.
constexpr int kFirstShowAtTheLatest = 2000;

constexpr int kUnitTypeQ47 = 2;
constexpr int kUnitTypeQ45 = 13;

// The main tool bar's pictures: the emblem at its left, the band behind it, and the
// image strips of its buttons (one square picture per button, in the buttons' order).
constexpr unsigned kToolBarEmblem = 156;
constexpr unsigned kToolBarBand = 166;
constexpr unsigned kToolBarDisabled = 167;
constexpr unsigned kToolBarHot = 168;
constexpr unsigned kToolBarNormal = 169;

// The main tool bar draws its band picture behind the buttons and its emblem left of
// them.
class BandToolBar final : public QToolBar {
  public:
    BandToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

    // Either pixmap may be null and is then not drawn. The padding is read from the member, since
    // the parameter has been moved from by then; a null emblem has width 0 and gives no padding.
    void setPictures(QPixmap band, QPixmap emblem) {
        band_ = std::move(band);
        emblem_ = std::move(emblem);
        // The buttons start right of the emblem.
        setStyleSheet(QStringLiteral("QToolBar { padding-left: %1px; }").arg(emblem_.width()));
        update();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        // With no pictures the bar looks like a plain QToolBar. With at least one, the base
        // class's painting is left out and only the pictures are drawn here; the buttons are child
        // widgets and paint themselves.
        if (band_.isNull() && emblem_.isNull()) {
            QToolBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        if (!band_.isNull()) {
            // The band is stretched to the bar's height but keeps its width, so tiling repeats it
            // sideways only. A band 4 by 30 pixels on a bar 40 high becomes 4 by 40, and each copy
            // fills the full height.
            painter.drawTiledPixmap(rect(), band_.scaled(band_.width(), height()));
        }
        if (!emblem_.isNull()) {
            // Centred vertically: an emblem 30 high on a bar 40 high starts at y = 5. A taller one
            // gets a negative y and is cut at both ends.
            painter.drawPixmap(0, (height() - emblem_.height()) / 2, emblem_);
        }
    }

  private:
    QPixmap band_;
    QPixmap emblem_;
};

// The boxes of the window's parts go to the presenter of the run at the time they are
// shown, which the program may replace while the window lives.
class RunPresenter final : public MessageBoxPresenter {
  public:
    bool boxVisible() const override { return messagePresenter().boxVisible(); }
    int showModal(const MessageBoxRequest& request) override {
        return messagePresenter().showModal(request);
    }
    void showModeless(const MessageBoxRequest& request) override {
        messagePresenter().showModeless(request);
    }
};

// Hands each file question to the window's chooser as it is when asked.
class ForwardingChooser final : public FileChooser {
  public:
    explicit ForwardingChooser(const std::unique_ptr<FileChooser>& chooser) : chooser_(chooser) {}
    QString openFileName(const FileChoice& choice) override {
        return chooser_->openFileName(choice);
    }
    QString saveFileName(const FileChoice& choice) override {
        return chooser_->saveFileName(choice);
    }

  private:
    // A reference to the owning pointer, not to the chooser in it, so a chooser put there later is
    // used from the next question on. The pointer must outlive this object and must not be null
    // when a question comes.
    const std::unique_ptr<FileChooser>& chooser_;
};

}  // namespace

// The parts are made in the order of their needs: the actions before the menus and bars that look
// them up by name, the left bar before the lists that live in its pages, the movie command handler
// before loadSystemView, which attaches the movie to it, and the life cycle before the import
// monitor and the documents, which keep plain pointers to it. Lambdas that read a member made
// later may be stored early but must not be called until it exists.
TfrmMain::TfrmMain(ErrorLog& log, ServerObjects server, QStringList arguments)
    : log_(log),
      server_(std::move(server)),
      arguments_(std::move(arguments)),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      presenter_(std::make_unique<RunPresenter>()),
      systemView_(SystemViewCommands::Host{
          [this](bool visible) {
              // Remembered as well as applied, since a movie loaded later takes its visibility
              // from this flag.
              movieVisible_ = visible;
              if (movie_) movie_->setVisible(visible);
          },
          [this](int context) { helpContext_ = context; },
          [this] { launcher_->DestroyDockedDialer(); },
          [this](const Unit& unit, int unitType) {
              return launcher_->CreateDockedDialer(unit, unitType);
          },
          [this](int) {
              if (lifeCycle_) lifeCycle_->UpdateCaption();
          },
      }) {
    setObjectName(QStringLiteral("frmMain"));
    resize(kWidth, kHeight);

    productName_ = QStringLiteral("Orvanta");
    if (TDLLRes::installed()) {
        TDLLRes& resources = TDLLRes::instance();
        productName_ = resources.GetLongString(5);
        englishHelpFile_ = resources.GetLongString(15);
        chineseHelpFile_ = resources.GetLongString(8);
        resources.SetUnitTypeName(TDLLRes::kUnitTypeQ47, resources.GetLongString(6));
        resources.SetUnitTypeName(TDLLRes::kUnitTypeQ45, resources.GetLongString(7));
    }
    helpFile_ = ProgramRegistry(registry_).readHelpLanguage() == u"zh" ? chineseHelpFile_
                                                                       : englishHelpFile_;
    setWindowTitle(productName_);
    loadConnectionImages();

    createActions();
    createMenus();
    createToolBar();

    auto* client = new QWidget(this);
    auto* layout = new QHBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createLeftBar();
    layout->addWidget(pnlLeft_);
    systemViewArea_ = new QWidget(client);
    systemViewArea_->setObjectName(QStringLiteral("pnlSystemView"));
    auto* viewLayout = new QVBoxLayout(systemViewArea_);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    lblOpenHint_ = new QLabel(openHintText(), systemViewArea_);
    lblOpenHint_->setObjectName(QStringLiteral("lblOpenHint"));
    lblOpenHint_->setWordWrap(true);
    lblOpenHint_->setAlignment(Qt::AlignCenter);
    lblOpenHint_->setMargin(8);
    lblOpenHint_->hide();
    viewLayout->addWidget(lblOpenHint_);
    layout->addWidget(systemViewArea_, 1);
    setCentralWidget(client);

    btnErrorLog_ = new QToolButton(this);
    btnErrorLog_->setObjectName(QStringLiteral("btnErrorLog"));
    btnErrorLog_->setToolTip(QStringLiteral("Error Log"));
    btnErrorLog_->setAutoRaise(true);
    btnErrorLog_->setVisible(log_.buttonVisible());
    showErrorLogSign();
    statusBar_ = new MainStatusBar(btnErrorLog_, this);
    setStatusBar(statusBar_);
    connect(btnErrorLog_, &QToolButton::clicked, this, [this] {
        if (messageLog_) messageLog_->showLog();
    });
    // The returned id is kept for the destructor, which must take the listener off: the log is
    // only referenced here and the callback uses the window.
    listener_ = log_.addListener([this](ErrorLog::Change, const QString&) {
        btnErrorLog_->setVisible(log_.buttonVisible());
        showErrorLogSign();
    });

    // The server's shared objects: their wrappers connect with the window.
    locator_ = new client::TTANDULocator(this);
    clipBoard_ = new client::TTANDUClipBoard(this);
    // Only the objects the server handed over are bound; with none, the wrappers stay unbound and
    // the window is built all the same.
    client::runServerCommand(*presenter_, [this] {
        if (server_.locator) locator_->bind(server_.locator);
        if (server_.clipBoard) clipBoard_->bind(server_.clipBoard);
    });
    connect(locator_, &client::TTANDULocator::ConnectionsChanged, this,
            [this] { refreshConnectionList(); });
    if (server_.access != nullptr) server_.access->setOnLost([this] { serverLost(); });

    QWidget* connectionsPage = leftPageWidget(kConnectionsPage);
    connectionList_ =
        new ConnectionList(*locator_, *presenter_, log_, connectionImages_, connectionsPage);
    connectionsPage->layout()->addWidget(connectionList_);

    launcher_ = std::make_unique<DialogLauncher>();
    DialogLauncher::Entries& dialogs = launcher_->entries();
    FillDialogEntries(*launcher_, *presenter_, this);
    // This entry and the two others set below replace whatever FillDialogEntries stored under the
    // same names, so that call has to come first.
    dialogs.createDockedDialer = [this](const Unit& unit, int unitType) {
        return dockDialer(unit, unitType);
    };
    dialogs.destroyDockedDialer = [this] {
        if (dialer_) dialer_->close();
    };
    devices::DeviceApplier::Dependencies deviceDeps;
    deviceDeps.unit = [this] { return currentUnit(); };
    deviceDeps.unitType = [this] { return currentUnitType(); };
    deviceDeps.movie = [this]() -> IMovie* { return movie_.get(); };
    deviceDeps.presenter = presenter_.get();
    deviceDeps.askAssignment = [this](const Unit& unit, int group, int channel, bool stereo) {
        devices::DeviceApplier::Assignment chosen;
        // The local variable named dialogs does not get in the way here: before :: only
        // namespaces, types and templates are looked up, so this is the namespace.
        dialogs::ShowDropAssignment(unit, group, channel, stereo, *presenter_, this,
                                    chosen.inputRight, chosen.outputRight, chosen.inputLeft,
                                    chosen.outputLeft);
        return chosen;
    };
    deviceDeps.sendChannelLabels = [this](const Unit& unit, int group) {
        systemView_.sendChannelLabels(unit, group);
    };
    devices_ = std::make_unique<devices::DeviceApplier>(std::move(deviceDeps));
    toolBox_ = new DeviceToolBox(leftPageWidget(kDeviceToolboxPage));
    leftPageWidget(kDeviceToolboxPage)->layout()->addWidget(toolBox_);
    toolBox_->setOnDragStart([this](const std::string& tag, const devices::DeviceRow& row) {
        devices_->BeginDrag(tag, row);
    });
    toolBox_->setOnDragEnd([this] { devices_->EndDrag(); });
    // Goes through the menu's action and not straight to the launcher, so the tool box button gets
    // the same unit check and server reconnect as the menu command.
    toolBox_->setOnToolboxEditor([this] { action(kEditDeviceList)->trigger(); });
    toolBox_->setOnEditDevice([this](const devices::DeviceRow& row) { editToolBoxDevice(row); });
    dialogs.showDeviceList = [this](const Unit&, int unitType) {
        data::TdmMain* module = data::TdmMain::current();
        data::ExternalDeviceTables* tables =
            module != nullptr ? module->tablesForUnitType(unitType) : nullptr;
        if (tables == nullptr) return;
        dialogs::ShowDeviceList(*tables, unitType, *presenter_, this,
                                [this, unitType] { toolBox_->Refresh(unitType); });
    };

    MovieCommandHandler::Dependencies commands;
    commands.unit = [this] { return currentUnit(); };
    commands.unitType = [this] { return currentUnitType(); };
    commands.unitState = [this] { return lifeCycle_->state(); };
    commands.launcher = launcher_.get();
    commands.parts = this;
    commands.presenter = presenter_.get();
    commands.log = &log_;
    commands.dragDrop = [this](const QString& target) { devices_->DropDevice(target); };
    movieCommands_ = std::make_unique<MovieCommandHandler>(std::move(commands));

    // A movie is loaded before any unit is open, so the view has one to show at the start.
    // firstShown_ is still false, so this leaves the tool box alone; the device tables are opened
    // in the first show.
    loadSystemView(kUnitTypeQ47);
    connectHelp();
    DeleteTempSettings();
    version_ = std::make_unique<TrpVersionInfo>();

    const auto createUnit = [this](TANDUServeLib::eObjectType type) {
        if (!server_.createUnit) {
            throw client::ServerError(platform::com::E_FAIL,
                                      QStringLiteral("There is no device server."));
        }
        return server_.createUnit(type);
    };
    UnitLifeCycle::Dependencies life;
    life.createUnit = createUnit;
    life.locator = [this] { return locator_->object(); };
    life.presenter = presenter_.get();
    life.movie = [this]() -> IMovie* { return movie_.get(); };
    life.parts = this;
    life.log = &log_;
    life.passwordPrompt = [this](const QString& caption, QString& user, QString& password) {
        return ShowPasswordPrompt(caption, user, password, this);
    };
    life.productName = productName_;
    life.productVersion = productVersion();
    // Finds the type's name in the resources' list; when a type is listed twice the last entry
    // counts. A type without a name is shown by its number, so an unlisted type 99 reads as "99".
    life.unitTypeName = [](int unitType) {
        QString name;
        if (TDLLRes::installed()) {
            const TDLLRes& resources = TDLLRes::instance();
            for (int index = 0; index < resources.UnitTypeCount(); ++index) {
                if (resources.GetUnitType(index) == unitType)
                    name = resources.GetUnitTypeName(index);
            }
        }
        return name.isEmpty() ? QString::number(unitType) : name;
    };
    lifeCycle_ = std::make_unique<UnitLifeCycle>(std::move(life));

    connect(locator_, &client::TTANDULocator::AsyncFoundNetworkUnit, this,
            [this](const QString& address, TANDUServeLib::eObjectType unitType) {
                lifeCycle_->AsyncFoundNetworkUnit(address, unitType);
            });
    connectionList_->setConnectTo([this](const ConnectionList::Connection& connection) {
        return lifeCycle_->ConnectTo(connection);
    });

    importNotice_ = std::make_unique<ImportNotice>(this);
    lifeCycle_->setImportNotice([this](bool shown) { importNotice_->Set(shown); });
    ImportMonitor::Dependencies monitor;
    monitor.life = lifeCycle_.get();
    monitor.presenter = presenter_.get();
    monitor.log = &log_;
    monitor.showErrorLog = [this] {
        if (messageLog_ != nullptr) messageLog_->showLog();
    };
    monitor.hideNotice = [this] { importNotice_->Hide(); };
    importMonitor_ = std::make_unique<ImportMonitor>(std::move(monitor));

    fileChooser_ = std::make_unique<QtFileChooser>(this);
    // The documents keep a plain pointer to this forwarder, which stays in place when
    // setFileChooser puts another chooser into fileChooser_. Handing them the chooser itself would
    // leave them with a dangling pointer after such a change.
    chooserOfTheMoment_ = std::make_unique<ForwardingChooser>(fileChooser_);
    UnitDocuments::Dependencies documents;
    documents.life = lifeCycle_.get();
    documents.locator = [this] { return locator_->object(); };
    documents.presenter = presenter_.get();
    documents.log = &log_;
    documents.chooser = chooserOfTheMoment_.get();
    documents.parts = this;
    documents.import = importMonitor_.get();
    documents.scratchUnit = createUnit;
    if (TDLLRes::installed()) {
        documents.texts = DocumentDialogTexts::FromResources(TDLLRes::instance());
    }
    // The document dialogs start in the documents folder, which a first start makes
    // (a dialog given a missing folder opens wherever the process happens to be).
    QDir().mkpath(DocumentFolder());
    documents.documentFolder = DocumentFolder();
    documents_ = std::make_unique<UnitDocuments>(std::move(documents));

    presets_ = std::make_unique<PresetCommands>(
        *presenter_, [this](const Unit& unit) { ShowSavePreset(unit, *presenter_, this); });
    connectCommands();
}

// The creator keeps a pointer to the access and asks it for every unit, so it needs no renewal
// after a reconnect, and the access has to outlive it. The locator and clipboard are taken once
// and must be fetched again, as reconnectServer does.
MainServerObjects MainServerObjects::of(client::ServerAccess& access) {
    client::ServerAccess* server = &access;
    return MainServerObjects{
        access.locator(), access.clipBoard(),
        [server](TANDUServeLib::eObjectType type) { return server->createUnit(type); }, server};
}

// The life cycle hears of the loss first and only then is a new server sought, since a successful
// reconnectServer ends by asking the life cycle to reopen the lost unit.
void TfrmMain::serverLost() {
    lifeCycle_->ServerLost();
    reconnectServer();
}

// Gets a new server and puts the window back on it. False when there is no access object or the
// server cannot be reached; the second case shows a box. Called when the loss is reported, and
// again at later commands while the access still counts as lost.
bool TfrmMain::reconnectServer() {
    client::ServerAccess* access = server_.access;
    if (access == nullptr) return false;
    try {
        access->reconnect();
    } catch (const client::ServerError& error) {
        ShowMessageBox(client::ServerAccess::unreachableText(error), QStringLiteral("Error"),
                       kBoxFlagsError | kBoxFlagsOk);
        return false;
    }
    server_.locator = access->locator();
    server_.clipBoard = access->clipBoard();
    client::runServerCommand(*presenter_, [this] {
        locator_->bind(server_.locator);
        clipBoard_->bind(server_.clipBoard);
    });
    refreshConnectionList();
    // The life cycle reads the locator through the wrapper, so the reopening comes after the bind.
    lifeCycle_->ReopenLostUnit();
    return true;
}

void TfrmMain::setFileChooser(std::unique_ptr<FileChooser> chooser) {
    // A null chooser is ignored, because the forwarder calls through fileChooser_ without a check.
    if (chooser) fileChooser_ = std::move(chooser);
}

// What the commands do; a command whose dialog the program does not have does nothing.
void TfrmMain::connectCommands() {
    // Ties an action, found by name, to its effect. The action must exist already, as
    // createActions ensures. The commands connected in createActions itself, such as Exit and
    // Help, bypass this and so work without asking for the server.
    auto on = [this](const char* name, std::function<void()> effect) {
        connect(action(name), &QAction::triggered, this, [this, effect = std::move(effect)] {
            // A server that could not be had when the last one went is asked for again
            // at the user's next command, which then finds the unit back.
            if (server_.access != nullptr && server_.access->lost() && !reconnectServer()) return;
            effect();
        });
    };
    // Unless a connect or a disconnect is under way.
    auto settled = [this] { return unitState() != 3 && unitState() != 4; };
    // A unit offline or online.
    auto open = [this] { return unitState() == 1 || unitState() == 2; };
    // The current unit is closed before the type is asked for, so a type of 0, which opens
    // nothing, leaves no unit open. The label, status line and actions are therefore refreshed
    // whether or not a unit was opened.
    on(kNewFile, [this, settled] {
        if (!settled() || !closeCurrentUnit()) return;
        const int unitType = ShowNewUnit(this);
        if (unitType != 0 && lifeCycle_->OpenUnitOfType(unitType)) selectDeviceToolboxPage();
        updateConnectionLabel(currentUnit());
        showUnitStatus(currentUnit());
        updateActions();
        resetMicLeds();
    });
    on(kOpen, [this, settled] {
        if (settled()) documents_->OpenDocumentFile();
    });
    on(kSave, [this, open] {
        if (open()) documents_->SaveDocument();
    });
    on(kSaveAs, [this] { documents_->SaveDocumentAs(); });
    on(kImport, [this] { documents_->ImportDocument(); });
    on(kNetworkFind, [this] { ShowNetworkFind(locator_->object(), this, presenter_.get()); });
    on(kDialer, [this] { movieCommands_->ToggleDialer(); });

    // The Tools menu's dialogs, each under its condition.
    auto withUnit = [this](bool needsComm, std::function<void(const Unit&)> show) {
        // Builds the handler for one dialog. State and unit are read when the command runs, not
        // when it is connected. For the dialogs that need it, the unit must also report HasComm.
        return [this, needsComm, show = std::move(show)] {
            const int state = unitState();
            const Unit unit = currentUnit();
            if ((state != 1 && state != 2) || !unit) return;
            withServer([&] {
                platform::com::VariantBool comm{};
                if (needsComm) client::check(unit.get_HasComm(&comm));
                if (!needsComm || comm.isTrue()) show(unit);
            });
        };
    };
    on(kPhonebookEdit,
       withUnit(false, [this](const Unit& unit) { launcher_->ShowPhonebook(unit); }));
    on(kRegionalSettings,
       withUnit(false, [this](const Unit& unit) { launcher_->ShowRegionalSettings(unit); }));
    on(kEventLog, withUnit(false, [this](const Unit& unit) { launcher_->ShowEventLog(unit); }));
    on(kFirmwareLoader,
       withUnit(true, [this](const Unit& unit) { launcher_->ShowFirmwareLoader(unit); }));
    on(kSystemChecks,
       withUnit(true, [this](const Unit& unit) { launcher_->ShowSystemChecks(unit); }));
    on(kClearDevice, [this] {
        // menuTarget_ is what lay under the pointer when the popup menu was last opened, so the
        // command clears that target and not what the pointer is over by now.
        if (currentUnit()) devices_->ClearDevice(menuTarget_);
    });
    on(kEditDeviceList, [this] {
        const Unit unit = currentUnit();
        if (unit) withServer([&] { launcher_->ShowDeviceList(unit, currentUnitType()); });
    });

    // The preset menu: its items' states as it opens, and its commands.
    connect(mnuPreset_, &QMenu::aboutToShow, this, [this] {
        const Unit unit = currentUnit();
        // Default states stand when there is no unit or the server refuses the question, and the
        // items are set from them all the same.
        PresetCommands::MenuStates states;
        if (unit) withServer([&] { states = presets_->MenuOpening(unit); });
        action(kSavePreset)->setEnabled(states.saveCurrentEnabled);
        const char* runs[] = {kRunPreset1, kRunPreset2, kRunPreset3, kRunPreset4};
        for (int index = 0; index < PresetCommands::kPresetCount; ++index) {
            action(runs[index])->setEnabled(states.runEnabled[static_cast<std::size_t>(index)]);
        }
    });
    on(kSavePreset, [this] {
        const Unit unit = currentUnit();
        if (unit) withServer([&] { presets_->SaveCurrentAsPreset(unit); });
    });
    const char* runs[] = {kRunPreset1, kRunPreset2, kRunPreset3, kRunPreset4};
    for (int number = 1; number <= PresetCommands::kPresetCount; ++number) {
        // Presets count from 1 and the array from 0: runs[2] is kRunPreset3 and passes number 3.
        // The number is captured by value, since the loop variable is gone when the command runs.
        on(runs[number - 1], [this, number] {
            const Unit unit = currentUnit();
            if (unit) withServer([&] { presets_->RunPreset(unit, number); });
        });
    }
}

TfrmMain::~TfrmMain() {
    // The access may outlive the window, and its callback holds a pointer to the window, so it is
    // taken off before anything is torn down.
    if (server_.access != nullptr) server_.access->setOnLost({});
    // A docked dialer goes first, without telling a window that is going.
    if (dialer_) {
        // Without this the delete below would emit destroyed into the window's handler, which
        // calls movieCommands_. The handler's other task, taking the application filter off, is
        // done here instead.
        disconnect(dialer_, nullptr, this, nullptr);
        qApp->removeEventFilter(this);
        delete dialer_;
    }
    // The unit and its events go before the parts they reach, and what works on the
    // unit before the unit.
    presets_.reset();
    // The documents hold plain pointers to the import monitor and the life cycle, and the monitor
    // one to the life cycle, so each goes before what it points to.
    documents_.reset();
    importMonitor_.reset();
    movieCommands_.reset();
    devices_.reset();
    lifeCycle_.reset();
    // The listener touches only the error log button, a child widget that is still alive here, so
    // log entries made during the teardown above do no harm.
    log_.removeListener(listener_);
}

// ---- creation ---------------------------------------------------------------------

QAction* TfrmMain::addCommand(const char* name, const QString& caption) {
    // The object name is the command's key: action() finds it by this name, so each name must be
    // used once. The window owns the action.
    auto* command = new QAction(caption, this);
    command->setObjectName(QString::fromLatin1(name));
    return command;
}

// Looks among the window's direct children only, and gives null for an unknown name. The callers
// in this class use the result unchecked, so a new command needs its addCommand line in
// createActions before it is used.
QAction* TfrmMain::action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void TfrmMain::showErrorLogSign() {
    if (!TDLLRes::installed()) return;
    const unsigned picture = log_.holdsErrors() ? kErrorLogPicture : kNoteLogPicture;
    btnErrorLog_->setIcon(QIcon(TDLLRes::instance().LoadBitmap(picture)));
}

void TfrmMain::createActions() {
    addCommand(kNewFile, QStringLiteral("New File..."));
    addCommand(kOpen, QStringLiteral("Open File..."));
    addCommand(kSave, QStringLiteral("Save File"));
    addCommand(kSaveAs, QStringLiteral("Save File As..."));
    addCommand(kImport, QStringLiteral("Import File..."))->setEnabled(false);
    connect(addCommand(kExit, QStringLiteral("Exit")), &QAction::triggered, this,
            [this] { close(); });
    addCommand(kDeviceToolBox, QStringLiteral("Device Tool Box"))->setCheckable(true);
    addCommand(kToolBar, QStringLiteral("Tool Bar"));

    QAction* help = addCommand(kHelp, QStringLiteral("Help"));
    help->setIconText(QStringLiteral("ZOL Help"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, [this] { openHelp(); });
    connect(addCommand(kAbout, QStringLiteral("About")), &QAction::triggered, this,
            [this] { ShowAbout(this); });

    languages_ = new QActionGroup(this);
    languages_->setExclusive(true);
    QAction* english = addCommand(kEnglish, QStringLiteral("English"));
    QAction* chinese = addCommand(kChinese, QStringLiteral("Chinese"));
    for (QAction* language : {english, chinese}) {
        language->setCheckable(true);
        languages_->addAction(language);
    }
    english->setChecked(true);
    connect(english, &QAction::triggered, this, [this] { setHelpLanguage(QStringLiteral("en")); });
    connect(chinese, &QAction::triggered, this, [this] { setHelpLanguage(QStringLiteral("zh")); });

    addCommand(kDialer, QStringLiteral("Dialer..."));
    addCommand(kPhonebookEdit, QStringLiteral("Phonebook Edit..."));
    connect(addCommand(kErrorLog, QStringLiteral("Error Log...")), &QAction::triggered, this,
            [this] {
                if (messageLog_) messageLog_->showLog();
            });
    addCommand(kRegionalSettings, QStringLiteral("Regional Settings..."));
    addCommand(kNetworkFind, QStringLiteral("Network Find..."));
    addCommand(kEditDeviceList, QStringLiteral("Edit Device List..."));
    addCommand(kEventLog, QStringLiteral("Event Log..."))->setEnabled(false);
    addCommand(kFirmwareLoader, QStringLiteral("Firmware Loader..."));
    addCommand(kSystemChecks, QStringLiteral("System Checks..."));
    addCommand(kClearDevice, QStringLiteral("Clear Device"))->setEnabled(false);
    addCommand(kSavePreset, QStringLiteral("Save Current Configuration As Preset..."));
    addCommand(kRunPreset1, QStringLiteral("Run Preset 1"));
    addCommand(kRunPreset2, QStringLiteral("Run Preset 2"));
    addCommand(kRunPreset3, QStringLiteral("Run Preset 3"));
    addCommand(kRunPreset4, QStringLiteral("Run Preset 4"));
    connect(addCommand(kUpdater, QStringLiteral("Orvanta Duvuz Updater")), &QAction::triggered,
            this, [] { RunExternalProgram(ExeFolder() + QStringLiteral("Flashmere")); });
}

void TfrmMain::createMenus() {
    QMenuBar* bar = menuBar();
    mnuFile_ = bar->addMenu(QStringLiteral("File"));
    mnuFile_->setObjectName(QStringLiteral("mnuFile"));
    mnuFile_->addActions({action(kNewFile), action(kOpen), action(kSave), action(kSaveAs)});
    mnuFile_->addSeparator();
    mnuFile_->addAction(action(kImport));
    mnuFile_->addSeparator();
    mnuFile_->addAction(action(kExit));

    mnuPreset_ = bar->addMenu(QStringLiteral("Configuration Preset"));
    mnuPreset_->setObjectName(QStringLiteral("mnuPreset"));
    mnuPreset_->menuAction()->setObjectName(QString::fromLatin1(kConfigurationPreset));
    mnuPreset_->addActions({action(kSavePreset), action(kRunPreset1), action(kRunPreset2),
                            action(kRunPreset3), action(kRunPreset4)});
    // A menu's entry in the bar is an action of its own, and it is this one that is shown or
    // hidden. It stays hidden until setPresetMenuVisible shows it.
    mnuPreset_->menuAction()->setVisible(false);

    mnuTools_ = bar->addMenu(QStringLiteral("Tools"));
    mnuTools_->setObjectName(QStringLiteral("mnuTools"));
    mnuTools_->addActions(
        {action(kNetworkFind), action(kPhonebookEdit), action(kRegionalSettings)});
    mnuTools_->addSeparator();
    mnuTools_->addActions({action(kEventLog), action(kSystemChecks), action(kFirmwareLoader),
                           action(kEditDeviceList), action(kUpdater)});

    mnuView_ = bar->addMenu(QStringLiteral("View"));
    mnuView_->setObjectName(QStringLiteral("mnuView"));
    mnuView_->addActions({action(kDeviceToolBox), action(kToolBar)});
    mnuView_->menuAction()->setVisible(false);
    // The tool box can be shown only beside the system view.
    connect(mnuView_, &QMenu::aboutToShow, this,
            [this] { action(kDeviceToolBox)->setEnabled(movie_ && movie_->isVisible()); });

    mnuHelp_ = bar->addMenu(QStringLiteral("Help"));
    mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelp_->addActions({action(kHelp), action(kAbout)});
    mnuHelp_->addSeparator();
    mnuHelpLanguage_ = mnuHelp_->addMenu(QStringLiteral("Help Language"));
    mnuHelpLanguage_->setObjectName(QStringLiteral("mnuHelpLanguage"));
    mnuHelpLanguage_->menuAction()->setObjectName(QString::fromLatin1(kHelpLanguage));
    mnuHelpLanguage_->addActions({action(kEnglish), action(kChinese)});
    connect(mnuHelpLanguage_, &QMenu::aboutToShow, this, [this] { markHelpLanguage(); });

    popSystemView_ = new QMenu(this);
    popSystemView_->setObjectName(QStringLiteral("popSystemView"));
    popSystemView_->addActions({action(kClearDevice), action(kImport), action(kSave)});
}

void TfrmMain::createToolBar() {
    auto* toolBar = new BandToolBar(QStringLiteral("Tool Bar"), this);
    addToolBar(toolBar);
    toolBar_ = toolBar;
    toolBar_->setObjectName(QStringLiteral("tbMain"));
    toolBar_->setMovable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar_->addActions({action(kNewFile), action(kOpen), action(kSave)});
    toolBar_->addSeparator();
    toolBar_->addActions({action(kNetworkFind), action(kPhonebookEdit), action(kRegionalSettings)});
    toolBar_->addSeparator();
    toolBar_->addActions(
        {action(kEventLog), action(kSystemChecks), action(kFirmwareLoader), action(kUpdater)});
    toolBar_->addSeparator();
    toolBar_->addAction(action(kHelp));
    if (!TDLLRes::installed()) return;

    // Each button shows its picture of the three strips: normal, under the mouse and
    // disabled; the caption is its tip.
    const TDLLRes& resources = TDLLRes::instance();
    const QPixmap normal = resources.LoadBitmap(kToolBarNormal);
    const QPixmap hot = resources.LoadBitmap(kToolBarHot);
    const QPixmap disabled = resources.LoadBitmap(kToolBarDisabled);
    // A strip's height gives the side of its square pictures, so the strips need no list of
    // positions. A height of 0, from a null pixmap, leaves the buttons' icons unset.
    const int size = normal.height();
    int index = 0;
    for (QAction* each : toolBar_->actions()) {
        if (each->isSeparator() || size <= 0) continue;
        // Separators are skipped before the index moves on, so it counts buttons only. With
        // pictures 24 wide, Phonebook Edit, the fifth button, has index 4 and starts at x = 96
        // although a separator precedes it.
        const QRect cell(index++ * size, 0, size, size);
        QIcon icon;
        icon.addPixmap(normal.copy(cell), QIcon::Normal);
        icon.addPixmap(hot.copy(cell), QIcon::Active);
        icon.addPixmap(disabled.copy(cell), QIcon::Disabled);
        each->setIcon(icon);
        each->setIconVisibleInMenu(false);
    }
    toolBar_->setIconSize(QSize(size, size));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setPictures(resources.LoadBitmap(kToolBarBand), resources.LoadBitmap(kToolBarEmblem));
}

// Makes two picture buttons above a stack of two pages. The page number ties it all together: it
// is the button's id in the group, its place in pageButtons_ and the page's index in the stack, so
// pages must be added in the order of their numbers.
void TfrmMain::createLeftBar() {
    pnlLeft_ = new QWidget(this);
    pnlLeft_->setObjectName(QStringLiteral("pnlLeft"));
    pnlLeft_->setFixedWidth(kLeftBarWidth);
    auto* layout = new QVBoxLayout(pnlLeft_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(pnlLeft_);
    pages_->setObjectName(QStringLiteral("pgcLeft"));

    auto* pageGroup = new QButtonGroup(pnlLeft_);
    pageGroup->setExclusive(true);
    const QString captions[] = {QStringLiteral("Connections"), QStringLiteral("Device Toolbox")};
    const char* buttonNames[] = {"btnConnections", "btnDeviceToolbox"};
    const char* pageNames[] = {"tabConnections", "tabDeviceToolbox"};
    for (int page = 0; page < 2; ++page) {
        auto* button = new PictureButton(captions[page], pnlLeft_);
        button->setObjectName(QString::fromLatin1(buttonNames[page]));
        if (TDLLRes::installed()) LoadButtonPictures(*button, kPageButtonUp, kPageButtonDown);
        // The chosen page's button stays down.
        button->setCheckable(true);
        pageGroup->addButton(button, page);
        connect(button, &QPushButton::clicked, this, [this, page] { selectLeftPage(page); });
        pageButtons_[page] = button;
        auto* content = new QWidget(pages_);
        content->setObjectName(QString::fromLatin1(pageNames[page]));
        content->setLayout(new QVBoxLayout);
        content->layout()->setContentsMargins(0, 0, 0, 0);
        pages_->addWidget(content);
    }
    layout->addWidget(pageButtons_[kConnectionsPage]);
    layout->addWidget(pageButtons_[kDeviceToolboxPage]);
    layout->addWidget(pages_, 1);
    // Only possible now: selecting recolours both buttons, so both must exist.
    selectLeftPage(kConnectionsPage);
}

int TfrmMain::leftPage() const {
    return pages_->currentIndex();
}

void TfrmMain::selectLeftPage(int page) {
    if (page < 0 || page > 1) return;
    pages_->setCurrentIndex(page);
    // The chosen page's button reads white, the other black.
    pageButtons_[page]->setChecked(true);
    for (int each = 0; each < 2; ++each) {
        QPalette palette = pageButtons_[each]->palette();
        palette.setColor(QPalette::ButtonText, each == page ? Qt::white : Qt::black);
        pageButtons_[each]->setPalette(palette);
    }
}

QPushButton* TfrmMain::pageButton(int page) const {
    return page == 0 || page == 1 ? pageButtons_[page] : nullptr;
}

QWidget* TfrmMain::leftPageWidget(int page) const {
    return pages_->widget(page);
}

void TfrmMain::loadConnectionImages() {
    // The list's own pictures, its sign of an unsupported unit type among them.
    connectionImages_.clear();
    if (TDLLRes::installed()) connectionImages_ = ConnectionList::LoadImages(TDLLRes::instance());
}

void TfrmMain::connectHelp() {
    // An empty name is ruled out first: the path would then be the bare folder, and exists() says
    // yes to a folder too. The answer is kept for the first show's warning and for openHelp.
    helpAvailable_ = !helpFile_.isEmpty() && QFileInfo::exists(HelpFolder() + helpFile_);
}

// ---- first show -----------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window hidden and shown again gets further show events; the start is queued by the first
    // alone.
    if (firstShowQueued_) return;
    firstShowQueued_ = true;
    // The first show, with its boxes, runs once the window is up on the screen: a
    // modal box opened inside the show event runs before the window is there, and
    // left its menus and tool bar deaf to clicks afterwards.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    // Three triggers lead to the start: this timer, an Expose event seen in eventFilter, and the
    // timer below that does not wait for the screen. Whichever comes first wins, as startFirstShow
    // returns once firstShown_ is set.
    QTimer::singleShot(0, this, [this] { startFirstShowWhenUp(); });
    // A window the screen does not show (started minimised) starts all the same.
    QTimer::singleShot(kFirstShowAtTheLatest, this, [this] { startFirstShow(); });
}

void TfrmMain::startFirstShowWhenUp() {
    const QWindow* handle = windowHandle();
    if (handle != nullptr && handle->isExposed()) startFirstShow();
}

void TfrmMain::startFirstShow() {
    if (firstShown_) return;
    if (QWindow* handle = windowHandle()) handle->removeEventFilter(this);
    runFirstShow();
}

void TfrmMain::runFirstShow() {
    // Set before any box opens. A modal box runs its own event loop, in which the 2000 ms timer
    // can fire, and startFirstShow would then begin a second start inside the first.
    firstShown_ = true;
    if (!helpAvailable_) {
        ShowMessageBox(QStringLiteral("Html Help is Not Installed!"), QStringLiteral("Warning"),
                       kBoxFlagsWarning | kBoxFlagsOk);
    }
    ProgramRegistry settings(registry_);
    if (settings.readFirstRun()) {
        // The first-run flag is cleared only after a successful update. After a failure it stays
        // set, the window is closed and none of the steps below is run, so the next start tries
        // again.
        if (!runFirstRunUpdate()) {
            ShowMessageBox(QStringLiteral("Failed to update database"), QStringLiteral("Error"),
                           kBoxFlagsError | kBoxFlagsOk);
            close();
            return;
        }
        settings.writeFirstRun(false);
    }
    openExternalDevices();

    selectLeftPage(kConnectionsPage);
    toolBar_->show();
    setDeviceToolBoxChecked(false);
    setViewMode(Unit(), 0, 1);
    refreshConnectionList();
    updateActions();
    // Comes last, since the steps above set the window to its empty state and would undo what
    // opening a document shows.
    openCommandLineDocument();
}

bool TfrmMain::runFirstRunUpdate() {
    data::TdmMain* module = data::TdmMain::current();
    // No data module counts as a failure, as does an update that returns false; these two leave
    // the explanation to the caller's box. An exception shows its own text first, and the caller's
    // box follows.
    if (module == nullptr) return false;
    ProgramRegistry settings(registry_);
    try {
        if (!data::UpdateDatabaseOnFirstRun(
                *module, ProgramRegistry(registry_).ReadLastDataPath().toStdString())) {
            return false;
        }
    } catch (const std::exception& error) {
        // Nothing was changed (a table locked by another program, one that cannot be
        // read): the user learns why, and the update runs again at the next start.
        AddErrorLogLine(QString::fromStdString(error.what()));
        ShowMessageBox(QString::fromStdString(error.what()), QStringLiteral("Error"),
                       kBoxFlagsError | kBoxFlagsOk);
        return false;
    }
    // Reached only after a successful update. The present data folder is recorded as the last data
    // path, which is what a later update is given.
    QFile::remove(SettingsFilePath());
    settings.WriteLastDataPath(DataFolder());
    return true;
}

void TfrmMain::openExternalDevices() {
    data::TdmMain* module = data::TdmMain::current();
    if (module == nullptr) return;
    // A table that cannot be opened leaves its model's tool box empty; the rest of the
    // program, and the other model's tables, work without it.
    for (void (data::TdmMain::*open)() :
         {&data::TdmMain::OpenExternalDevices, &data::TdmMain::OpenProExternalDevices}) {
        try {
            (module->*open)();
        } catch (const std::exception& error) {
            ShowMessageBox(QString::fromStdString(error.what()), QStringLiteral("Error"),
                           kBoxFlagsError | kBoxFlagsOk);
        }
    }
}

// ---- commands -----------------------------------------------------------------------

void TfrmMain::openHelp() {
    if (!helpAvailable_) return;
    // fromLocalFile takes the whole string as a path, so the topic has to be added as a fragment
    // afterwards. With the dialer docked, view mode 3, the address ends in #13.
    QUrl url = QUrl::fromLocalFile(HelpFolder() + helpFile_);
    if (viewMode() == 3) url.setFragment(QString::number(kDialerHelpContext));
    openUrl_(url);
}

void TfrmMain::setHelpLanguage(const QString& language) {
    ProgramRegistry(registry_).writeHelpLanguage(language);
    helpFile_ = language == u"zh" ? chineseHelpFile_ : englishHelpFile_;
}

void TfrmMain::markHelpLanguage() {
    const bool chinese = ProgramRegistry(registry_).readHelpLanguage() == u"zh";
    action(chinese ? kChinese : kEnglish)->setChecked(true);
}

void TfrmMain::bringToFront() {
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// ---- closing ------------------------------------------------------------------------

void TfrmMain::endSession() {
    sessionEnding_ = true;
    endSessionWhenFree(0);
}

// Dismisses the box on show and tries the close after the given wait. While a close or a box is
// still in progress it asks again every 20 ms, dismissing again each time, because one box may be
// followed by another.
void TfrmMain::endSessionWhenFree(int afterMs) {
    messagePresenter().dismiss();
    // The close waits until the code that showed the box, or a close already running,
    // has unwound.
    QTimer::singleShot(afterMs, this, [this] {
        // Two calls of endSession start two rounds of timers; the one that reaches the close
        // clears the flag, and the other stops here.
        if (!sessionEnding_) return;
        if (closing_ || lifeCycle_->closing() || messagePresenter().boxVisible()) {
            endSessionWhenFree(20);
            return;
        }
        // Cleared before the close, so a close that is refused ends the matter and is not tried
        // again by itself.
        sessionEnding_ = false;
        close();
    });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A close query while an earlier one (or any other close of the unit) is still
    // running is refused; the first one decides.
    if (closing_ || lifeCycle_->closing()) {
        event->ignore();
        return;
    }
    closing_ = true;
    // If this shows a box, the box's event loop can deliver another close event; closing_ is true
    // during the call so that such an event is refused above. A false result keeps the window open
    // too.
    const bool closed = lifeCycle_->CloseCurrentUnit();
    closing_ = false;
    if (!closed) {
        event->ignore();
        return;
    }
    SaveFormPosition(*this);
    event->accept();
    if (onClosed_) onClosed_();
}

// ---- the window's parts ---------------------------------------------------------------

void TfrmMain::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

void TfrmMain::applyActions(const MainActionStates& states) {
    if (states.switchToConnectionsPage && leftPage() == kDeviceToolboxPage) {
        selectLeftPage(kConnectionsPage);
    }
    action(kDialer)->setEnabled(states.dialer);
    action(kFirmwareLoader)->setEnabled(states.firmwareLoader);
    action(kSystemChecks)->setEnabled(states.systemChecks);
    // Three-valued: 1 enables, 0 disables, and a negative value leaves the action as it is.
    if (states.importEnabled >= 0) action(kImport)->setEnabled(states.importEnabled == 1);
    for (const char* name :
         {kPhonebookEdit, kSave, kSaveAs, kRegionalSettings, kEventLog, kEditDeviceList}) {
        action(name)->setEnabled(states.unitCommands);
    }
    pageButtons_[kDeviceToolboxPage]->setEnabled(states.unitCommands);
}

void TfrmMain::setPresetMenuVisible(bool visible) {
    mnuPreset_->menuAction()->setVisible(visible);
}

void TfrmMain::setDeviceToolBoxChecked(bool checked) {
    action(kDeviceToolBox)->setChecked(checked);
}

void TfrmMain::selectDeviceToolboxPage() {
    selectLeftPage(kDeviceToolboxPage);
}

void TfrmMain::closeOtherWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden top-level windows are in the list too and are passed over, as are menus. close()
        // only asks: a window may refuse and stay.
        if (window != this && window->isVisible() && !window->inherits("QMenu")) window->close();
    }
}

// ---- the status bar, the connection list and the system view -------------------------

void TfrmMain::setCommLed(LedColour colour) {
    statusBar_->setCommLed(colour);
}

void TfrmMain::updateConnectionLabel(const Unit& unit) {
    // Here and below, methods that are handed a unit go through withServer, since the call may end
    // in a ServerError; those that touch only widgets call the status bar directly.
    withServer([&] { statusBar_->updateConnectionLabel(unit); });
}

void TfrmMain::setCallState(const Unit& unit, int kind) {
    withServer([&] { statusBar_->setCallState(unit, kind); });
}

void TfrmMain::layoutMuteGatingPanel(int unitType) {
    statusBar_->layoutMuteGatingPanel(unitType);
}

void TfrmMain::updateMuteGatingLeds(const Unit& unit, int unitType) {
    withServer([&] { statusBar_->updateMuteGatingLeds(unit, unitType); });
}

void TfrmMain::resetMicLeds() {
    statusBar_->resetMicLeds();
}

void TfrmMain::updateLastPresetLabel(const Unit& unit, int unitType) {
    withServer([&] { statusBar_->updateLastPresetLabel(unit, unitType); });
}

void TfrmMain::setLastPresetVisible(bool visible) {
    statusBar_->setLastPresetVisible(visible);
}

void TfrmMain::refreshConnectionList() {
    connectionList_->refreshConnectionList();
}

void TfrmMain::updateConnectionImages() {
    connectionList_->updateConnectionImages();
}

void TfrmMain::loadSystemView(int unitType) {
    // Every type but kUnitTypeQ45 gets the Q47 movie, 0 included. The movie already loaded is kept
    // when the type needs the same one, so opening a second unit of the same model does not load
    // it again.
    const unsigned id =
        unitType == kUnitTypeQ45 ? MovieCatalog::kQ45SystemMovie : MovieCatalog::kQ47SystemMovie;
    // The tool box offers the devices of the model opened.
    if (firstShown_) toolBox_->Refresh(unitType);
    if ((movie_ && movie_->movieId() == id) || !TDLLRes::installed()) return;
    std::unique_ptr<MovieView> movie = TDLLRes::instance().LoadMovie(id);
    if (!movie) return;
    movie->setObjectName(QStringLiteral("Flash"));
    movieCommands_->Attach(*movie);
    // The right button opens the window's popup menu; the movie never sees it.
    movie->installEventFilter(this);
    movie->setAcceptDrops(true);
    // Into its place before it is shown: shown without a parent, it would open as a
    // window of its own, and keep that window's size in the layout after.
    systemViewArea_->layout()->addWidget(movie.get());
    movie->setVisible(movieVisible_);
    // Order matters: the system view gets the new movie before the assignment to movie_ below
    // destroys the old one, so it never holds a pointer to a deleted movie.
    systemView_.setMovie(movie.get());
    movie_ = std::move(movie);
}

void TfrmMain::setViewMode(const Unit& unit, int unitType, int mode) {
    withServer([&] { systemView_.setViewMode(unit, unitType, mode); });
    // Read back from the system view instead of testing the argument: the mode stays as it was
    // when no dialer could be docked, and the hint must match the mode in force.
    lblOpenHint_->setVisible(viewMode() == 1);
}

int TfrmMain::viewMode() const {
    return systemView_.viewMode();
}

void TfrmMain::showUnitStatus(const Unit& unit) {
    withServer([&] { systemView_.showUnitStatus(unit); });
}

IMovie* TfrmMain::dockedDialerMovie() const {
    return dialer_ ? dialer_->Movie() : nullptr;
}

void TfrmMain::sendChannelLabels(const Unit& unit, int group) {
    withServer([&] { systemView_.sendChannelLabels(unit, group); });
}

void TfrmMain::updatePodIcons(const Unit& unit, int unitType) {
    withServer([&] { systemView_.updatePodIcons(unit, unitType); });
}

void TfrmMain::editToolBoxDevice(const devices::DeviceRow& row) {
    // The type comes from the tool box and not from the open unit, as the row belongs to the tool
    // box's list. It selects the tables whose columns then pick the fields out of the row.
    const int unitType = toolBox_->unitType();
    data::TdmMain* module = data::TdmMain::current();
    data::ExternalDeviceTables* tables =
        module != nullptr ? module->tablesForUnitType(unitType) : nullptr;
    if (tables == nullptr) return;
    const data::DeviceSchemaSet& columns = tables->set();
    dialogs::EditToolBoxDevice(*tables, unitType, row.field(columns.typeColumn),
                               row.field(columns.makeColumn), row.field(columns.nameColumn),
                               *presenter_, this,
                               [this, unitType] { toolBox_->Refresh(unitType); });
}

bool TfrmMain::dockDialer(const Unit& unit, int unitType) {
    if (dialer_) return false;
    dialogs::TfrmDialer* dialer =
        dialogs::CreateDockedDialer(unit, unitType, *presenter_, systemViewArea_);
    if (dialer == nullptr) return false;
    dialer_ = dialer;
    // The window sees keys before its controls while the dialer is docked.
    qApp->installEventFilter(this);
    connect(dialer, &QObject::destroyed, this, [this] {
        // QWidget's destructor says so before the guard lets go: what goes is no dialer
        // any more, so the guard is dropped untouched (reading it casts to a dialer).
        dialer_.clear();
        qApp->removeEventFilter(this);
        // Hangs on the destruction itself, so the command handler is told however the dialer went,
        // unless the window's destructor has cut the connection.
        movieCommands_->DockedDialerDestroyed();
    });
    return true;
}

// Lets the user dial from the keyboard while a dialer is docked, whichever control of the window
// has the focus. True means the key went to the dialer and the focused control will not see it; a
// key that is no dial key passes on as usual.
bool TfrmMain::forwardDialKey(QObject* watched, QEvent* event) {
    // Only key presses look at the dialer: other events also come while it is being
    // destroyed.
    if (event->type() != QEvent::KeyPress || !dialer_ || !watched->isWidgetType()) return false;
    // The filter sits on the application and sees the keys of other windows too; a dialog open
    // over this one keeps its own. The widget test above also drops the press that Qt first sends
    // to the QWindow, which is no widget and must not reach this cast.
    if (static_cast<QWidget*>(watched)->window() != this) return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.size() != 1 || !dialogs::TfrmDialer::IsDialKey(text[0])) return false;
    dialer_->FormKeyPress(text[0]);
    return true;
}

// Serves three watched objects: the window handle until the first show, the whole application
// while a dialer is docked, and the movie. Dial keys are tried first, then drags, then the right
// button.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && !firstShown_) {
        // After the exposure has been taken in.
        QTimer::singleShot(0, this, [this] { startFirstShowWhenUp(); });
    }
    if (forwardDialKey(watched, event)) return true;
    if (movie_ && watched == movie_.get() && systemViewDrag(event)) return true;
    if (movie_ && watched == movie_.get() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            if (currentUnit())
                popupSystemView(press->position(), press->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Finds the target before showing the menu, since Clear Device is shown, greyed or hidden by what
// lies there. The position is scaled to fractions: 150 across a movie 600 wide gives 0.25. A movie
// without width or height gives 0 and no division by zero.
void TfrmMain::popupSystemView(QPointF position, QPoint globalPosition) {
    // The movie names what lies under the pointer, as fractions of its size written
    // with a decimal point whatever the locale.
    const double x = movie_->width() > 0 ? position.x() / movie_->width() : 0.0;
    const double y = movie_->height() > 0 ? position.y() / movie_->height() : 0.0;
    // No device is being dragged while the menu is up.
    movie_->SetVariable(QStringLiteral("DragType"), QString());
    // Kept in a member because popup() below returns at once and the user chooses Clear Device
    // later.
    menuTarget_ = devices_->FindTarget(x, y, QStringLiteral("OnFind"));
    // The answer when the server refuses the question: the item is then hidden.
    devices::ClearDeviceState clear = devices::ClearDeviceState::Hidden;
    withServer([&] { clear = devices_->ClearDeviceMenuState(menuTarget_); });
    action(kClearDevice)->setVisible(clear != devices::ClearDeviceState::Hidden);
    action(kClearDevice)->setEnabled(clear == devices::ClearDeviceState::Enabled);
    popSystemView_->popup(globalPosition);
}

bool TfrmMain::systemViewDrag(QEvent* event) {
    const QEvent::Type type = event->type();
    // True means the event was dealt with here, which holds for every enter, move and drop over
    // the movie, wanted or not. Other events, a leaving drag among them, are not handled here.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasFormat(QString::fromLatin1(DeviceToolBox::kMimeType))) {
        drop->ignore();
        return true;
    }
    // The movie is asked with the pointer as fractions of its size.
    const double x = movie_->width() > 0 ? drop->position().x() / movie_->width() : 0.0;
    const double y = movie_->height() > 0 ? drop->position().y() / movie_->height() : 0.0;
    if (type == QEvent::Drop) {
        drop->acceptProposedAction();
        devices_->Drop(x, y);
        return true;
    }
    if (type == QEvent::DragEnter) {
        // Entered anywhere; whether it may fall where it is, each move decides.
        drop->acceptProposedAction();
    }
    const bool accepted = devices_->DragOver(x, y);
    // An enter event is also a QDragMoveEvent by inheritance, so the cast alone would not tell
    // them apart; the type test keeps the answer of DragOver to real moves.
    if (auto* move = dynamic_cast<QDragMoveEvent*>(event);
        move != nullptr && type == QEvent::DragMove) {
        move->setAccepted(accepted);
        if (accepted) move->setDropAction(Qt::CopyAction);
    }
    return true;
}

void TfrmMain::refreshDeviceLabels(const Unit& unit) {
    withServer([&] { devices_->UpdateDeviceLabels(unit); });
}

// Runs a call to the server under runServerCommand with the window's presenter. Callers pass
// lambdas that capture locals by reference and read results from them right after, so the call has
// to be finished when this returns.
void TfrmMain::withServer(const std::function<void()>& call) {
    client::runServerCommand(*presenter_, call);
}

int TfrmMain::unitState() const {
    // The numbers are compared in connectCommands: 1 and 2 mean an open unit, 3 and 4 a connect or
    // disconnect under way. Reordering the state enumeration would change what those tests mean.
    return static_cast<int>(lifeCycle_->state());
}

MainWindowParts::Unit TfrmMain::currentUnit() const {
    return lifeCycle_->currentUnit();
}

int TfrmMain::currentUnitType() const {
    return lifeCycle_->unitType();
}

bool TfrmMain::closeCurrentUnit() {
    // False means the close did not go through; callers must then give up what they were about to
    // do, as New File does.
    return lifeCycle_->CloseCurrentUnit();
}

void TfrmMain::updateActions() {
    lifeCycle_->UpdateActions();
}

void TfrmMain::openCommandLineDocument() {
    lifeCycle_->OpenCommandLineDocument(arguments_);
}

}  // namespace shell
