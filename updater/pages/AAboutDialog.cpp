/*
 * Builds a fixed-size modal box from a table of label rows, naming each label with its numeric id
 * so that Label() can find it again. Two of the labels act as links: the dialog is installed as
 * their event filter, and a left-button release on one leads to OnWebLink or OnMailLink, which
 * hand a URL to LinkOpener. The firmware text is read from ADeviceManager once, while the table is
 * built, and does not follow later device changes. OK, Return and Enter all end the box through
 * Finish(1).
 */
#include "updater/pages/AAboutDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <exception>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/LinkOpener.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {

constexpr CaptionPictures kOkPictures{.normal = 309, .pressed = 0, .focus = 307, .mask = 308};

// One row of the constructor's table. `id` becomes the label's object name, the key that Label()
// searches by; the other fields go to MakeLabel unchanged.
struct LabelRow {
    int id;
    QString text;
    QColor colour;
    int taller;
    bool bold;
    QRect geometry;
};

}  // namespace

AAboutDialog::AAboutDialog(QWidget* parent)
    : AModalDialog(parent),
      ok_(MakeCaptionButton(this, ResText(kStrOk), kOkPictures, QRect(350, 330, 80, 28))) {
    setObjectName(QStringLiteral("AAboutDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(ResText(kStrAbout));

    const LabelRow rows[] = {
        // The title takes the width of the box: at its larger size it needs more than
        // the labels under it.
        {1042, ResText(kStrAppTitle), kOrange, 4, false, {10, 8, 430, 26}},
        {1043, ResText(kStrSoftwareVersion), kWhite, 1, true, {10, 40, 130, 20}},
        {1044, ResText(kStrFirmwareVersion), kWhite, 1, true, {10, 60, 130, 20}},
        {1045, ResText(kStrContactInformation), kWhite, 1, true, {10, 160, 130, 20}},
        {1046, ResText(kStrWebSiteLabel), kWhite, 1, true, {20, 180, 130, 20}},
        {1047, ResText(kStrPhoneLabel), kWhite, 1, true, {20, 200, 130, 20}},
        {1048, ResText(kStrFaxLabel), kWhite, 1, true, {20, 220, 130, 20}},
        {1049, ResText(kStrEmailLabel), kWhite, 1, true, {20, 240, 130, 20}},
        {1050, ToQString(GetProductVersion()), kWhite, 1, false, {150, 40, 200, 20}},
        {1051, FirmwareVersionText(), kWhite, 1, false, {150, 60, 200, 20}},
        {1052, ResText(kStrHomePage), kWhite, 1, false, {150, 180, 200, 20}},
        {1054, ResText(kStrPhoneNumber), kWhite, 1, false, {150, 200, 200, 20}},
        {1055, ResText(kStrFaxNumber), kWhite, 1, false, {150, 220, 200, 20}},
        {1053, ResText(kStrSupportEmail), kWhite, 1, false, {150, 240, 200, 20}},
        // Two lines the box keeps free, without text of their own.
        {1058, QString(), kWhite, 0, false, {10, 300, 150, 20}},
        {1057, QString(), kWhite, 0, false, {10, 315, 150, 20}},
    };
    for (const LabelRow& row : rows) {
        auto* label = MakeLabel(this, row.text, row.colour, row.taller, row.bold, row.geometry);
        label->setObjectName(QString::number(row.id));
    }
    // These lookups go by object name, so they must follow the loop that sets the names. Run
    // earlier, both would give null and the loop below would dereference it.
    webLink_ = Label(1052);
    mailLink_ = Label(1053);
    for (controls::AStaticColor* link : {webLink_, mailLink_}) {
        // Labels let clicks through to what lies under them; these two take their own.
        link->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    ok_->setObjectName(QStringLiteral("1056"));
    connect(ok_, &QAbstractButton::clicked, this, [this] { Finish(1); });

    // The size of page bitmap 322.
    resize(453, 403);
}

QString AAboutDialog::FirmwareVersionText() {
    // The order matters: the current device is asked for only once the library is known to be
    // loaded.
    if (!ADeviceManager::IsLoaded() || ADeviceManager::CurrentDevice() == nullptr) {
        return QStringLiteral("0");
    }
    // A failed read becomes a text here, so the constructor, which calls this while filling its
    // table, still completes.
    try {
        return QString::number(ADeviceManager::GetDeviceVersion());
    } catch (const std::exception&) {
        return ResText(kStrUnknown);
    }
}

void AAboutDialog::OnWebLink() {
    // fromUserInput adds a scheme when the text has none, so the same string can serve as the
    // label's short text and as the address to open.
    LinkOpener::Open(QUrl::fromUserInput(ResText(kStrHomePage)));
}

void AAboutDialog::OnMailLink() {
    LinkOpener::Open(QUrl(QStringLiteral("mailto:") + ResText(kStrSupportEmail)));
}

controls::AStaticColor* AAboutDialog::Label(int id) const {
    return findChild<controls::AStaticColor*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

bool AAboutDialog::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, which is valid only for mouse events. Releases of other
    // buttons go on to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == webLink_) {
            OnWebLink();
            // Returning true ends the event here; the label itself does not get it.
            return true;
        }
        if (watched == mailLink_) {
            OnMailLink();
            return true;
        }
    }
    return ABackgroundDialog::eventFilter(watched, event);
}

void AAboutDialog::keyPressEvent(QKeyEvent* event) {
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Finish(1);
        return;
    }
    AModalDialog::keyPressEvent(event);
}

}  // namespace updater::pages
