/*
 * Keeps the log twice: in entries_, from which the saved text is built, and as rows of a tree
 * widget for viewing. AddLine and OnClear change both together and then call EnableButtons, which
 * judges by entries_ alone. OnSave builds the text, encodes it and replaces the chosen file,
 * leaving the log itself unchanged.
 */
#include "updater/pages/ALogDialog.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/text/Cp1252.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/core/AtomicFileWriter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/pages/PageControls.h"
#include "updater/pages/SaveFileChooser.h"

namespace updater::pages {

namespace {
constexpr CaptionPictures kButtonPictures{.normal = 306, .pressed = 0, .focus = 304, .mask = 305};
}  // namespace

ALogDialog::ALogDialog(QWidget* parent)
    : ABackgroundDialog(parent),
      list_(new QTreeWidget(this)),
      clear_(MakeCaptionButton(this, ResText(kStrClear), kButtonPictures, QRect(58, 290, 128, 28))),
      save_(MakeCaptionButton(this, ResText(kStrSave), kButtonPictures, QRect(234, 290, 128, 28))) {
    setObjectName(QStringLiteral("ALogDialog"));
    list_->setObjectName(QStringLiteral("1099"));
    clear_->setObjectName(QStringLiteral("1100"));
    save_->setObjectName(QStringLiteral("1064"));

    // A report list without column titles: the time, then the message.
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnWidth(0, 100);
    list_->setColumnWidth(1, 300);
    list_->setGeometry(10, 10, 400, 275);

    connect(clear_, &QAbstractButton::clicked, this, [this] { OnClear(); });
    connect(save_, &QAbstractButton::clicked, this, [this] { OnSave(); });
    // The log starts empty, so both buttons start disabled.
    EnableButtons();
}

QString ALogDialog::TimeText(platform::Clock::WallTime wall) {
    using namespace std::chrono;
    const auto sinceEpoch = wall.time_since_epoch();
    // Rounding down, not towards zero, keeps the remainder within 0 to 999 ms even before the
    // epoch: -0.25 s becomes -1 s and 750 ms, where truncation would give 0 s and -250 ms.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millisecond = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    // localtime_r fills the caller's own struct, not a shared static one. If it fails, the time
    // reads 00:00:00 with the real milliseconds.
    if (::localtime_r(&seconds, &local) == nullptr) local = std::tm{};
    return QString::asprintf("%02u:%02u:%02u.%03u", static_cast<unsigned>(local.tm_hour),
                             static_cast<unsigned>(local.tm_min),
                             static_cast<unsigned>(local.tm_sec),
                             static_cast<unsigned>(millisecond));
}

void ALogDialog::AddLine(const QString& message) {
    Entry entry{TimeText(platform::Clock::current().wallNow()), message};
    // Passing list_ as the parent appends the row and makes the tree its owner, so OnClear has no
    // rows to delete by hand.
    auto* row = new QTreeWidgetItem(list_, QStringList{entry.time, entry.message});
    list_->scrollToItem(row);
    // Moved only now, after the row has taken its texts from the entry.
    entries_.push_back(std::move(entry));
    EnableButtons();
}

QString ALogDialog::BuildText() const {
    QString text;
    for (const Entry& entry : entries_) {
        // An entry stamped 09:05:07.042 with the message Ready becomes "09:05:07.042 Ready" and CR
        // LF; the last line gets its line end too, and an empty log gives an empty text.
        text += entry.time + u' ' + entry.message + QStringLiteral("\r\n");
    }
    return text;
}

void ALogDialog::OnClear() {
    entries_.clear();
    list_->clear();
    EnableButtons();
}

void ALogDialog::OnSave() {
    // The shared log folder when it exists; otherwise the dialog's own default.
    const QString logFolder = QString::fromStdString(GetCommonDataFolder("log/"));
    SaveFileChooser::Request request;
    request.parent = this;
    request.startFolder = QDir(logFolder).exists() ? logFolder : QString();
    request.filter = QStringLiteral("Text File (*.txt)");
    request.defaultSuffix = QStringLiteral("txt");
    const QString chosen = SaveFileChooser::Choose(request);
    // Without a chosen path nothing is encoded or written.
    if (chosen.isEmpty()) return;

    const std::string bytes = platform::encodeCp1252(BuildText().toStdU16String());
    // A log saved through a link replaces the file the link names, not the link.
    std::filesystem::path target(QFile::encodeName(chosen).toStdString());
    std::error_code error;
    // canonical fails for a file that does not exist yet. The error_code form reports that without
    // throwing, and the path is then used as chosen.
    const std::filesystem::path resolved = std::filesystem::canonical(target, error);
    if (!error) target = resolved;
    // Written beside the file and renamed over it, so a failed save keeps the old one.
    if (!AtomicFileWriter::Replace(target, bytes)) {
        ShowMessage(LoadResString(kStrError), LoadResString(kStrFailedToWriteFile), kBoxIconError);
    }
}

void ALogDialog::EnableButtons() {
    const bool any = !entries_.empty();
    clear_->setEnabled(any);
    save_->setEnabled(any);
}

}  // namespace updater::pages
