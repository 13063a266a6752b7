/*
 * Shows the firmware loader's state as a window and passes the user's clicks to it. The
 * FirmwareLoader member holds the state: the buttons call into it, it calls OnChanged, and Render
 * copies its current Look into the widgets. The unit must be set before the form is shown, because
 * the first show event starts the loader. Closing, whether by button, Escape or title bar, asks
 * CanClose first.
 */
#include "program/dialogs/admin/TfrmEZFirmware.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "program/client/RunServerCommand.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/PathDisplay.h"
#include "program/shell/PictureButton.h"
#include "program/shell/QtFileChooser.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {
namespace {

// A label whose text never widens the window: what does not fit is cut short on the
// left, so the end of a path (the file) stays in view; the whole text is in the tip.
class ElidedPathLabel final : public QLabel {
  public:
    explicit ElidedPathLabel(QWidget* parent) : QLabel(parent) {
        // Ignored makes the layout disregard the text's width, so a long path cannot push the
        // window wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }
    void setWholeText(const QString& text) {
        // Kept apart from text(), which holds only the shortened form; widening the label later
        // needs the full path again.
        whole_ = text;
        setToolTip(text);
        Elide();
    }
    const QString& wholeText() const { return whole_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

  private:
    void Elide() {
        const QString shown =
            fontMetrics().elidedText(whole_, Qt::ElideLeft, contentsRect().width());
        // Setting a text makes the layout be worked out again, which may resize the label and lead
        // back here, so an unchanged text is left alone.
        if (shown != text()) setText(shown);
    }

    QString whole_;
};

// The width `list` needs to show its headers and `rows` whole, every column beside the
// others, with room for its vertical scroll bar: no column is cut and nothing scrolls
// sideways.
int WholeColumnsWidth(const QTreeWidget& list, const std::vector<QStringList>& rows) {
    const QFontMetrics metrics(list.font());
    // The margin a view item keeps on each side of its text.
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    int width = 0;
    for (int column = 0; column < list.columnCount(); ++column) {
        // The header sets the lower limit: with a hint of 120, a text of 90 and a margin of 3, the
        // row needs 96 and the column stays at 120.
        int widest = list.header()->sectionSizeHint(column);
        // A row may have fewer cells than there are columns, like the "Configuration" one below;
        // value() gives an empty string for a missing cell.
        for (const QStringList& row : rows)
            widest = std::max(widest, metrics.horizontalAdvance(row.value(column)) + 2 * margin);
        width += widest;
    }
    // The scroll bar's width is added even while the bar is hidden, so its appearing later does
    // not squeeze the columns.
    return width + 2 * list.frameWidth() + list.verticalScrollBar()->sizeHint().width();
}

// Rows as wide as an archive's can be: the longest module names, a full version and
// dates of every month, late in the day.
std::vector<QStringList> WidestRows() {
    std::vector<QStringList> rows;
    // Which month gives the widest text depends on the font, so all twelve are measured.
    for (int month = 1; month <= 12; ++month)
        rows.push_back({QStringLiteral("M4X Firmware"), QStringLiteral("255.255.255.255"),
                        FirmwareLoader::DateText({2026, month, 28, 23, 58})});
    rows.push_back({QStringLiteral("Configuration")});
    return rows;
}

}  // namespace

TfrmEZFirmware::TfrmEZFirmware(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      loader_(presenter, chooser) {
    setObjectName(QStringLiteral("frmEZFirmware"));
    setWindowTitle(QStringLiteral("Firmware Loader"));
    setProperty("helpContext", FirmwareLoader::kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    auto* panels = new QHBoxLayout;
    grpUnit_ = new QGroupBox(this);
    grpUnit_->setObjectName(QStringLiteral("grpUnit"));
    lblUnitVersions_ = new QLabel(grpUnit_);
    lblUnitVersions_->setObjectName(QStringLiteral("lblUnitVersions"));
    (new QVBoxLayout(grpUnit_))->addWidget(lblUnitVersions_);
    grpM4X_ = new QGroupBox(this);
    grpM4X_->setObjectName(QStringLiteral("grpM4X"));
    lblM4XVersions_ = new QLabel(grpM4X_);
    lblM4XVersions_->setObjectName(QStringLiteral("lblM4XVersions"));
    (new QVBoxLayout(grpM4X_))->addWidget(lblM4XVersions_);
    panels->addWidget(grpUnit_);
    panels->addWidget(grpM4X_);
    column->addLayout(panels);

    auto* fileRow = new QHBoxLayout;
    lblFileCaption_ = new QLabel(QStringLiteral("File:"), this);
    lblFileCaption_->setObjectName(QStringLiteral("lblFileCaption"));
    lblFile_ = new ElidedPathLabel(this);
    lblFile_->setObjectName(QStringLiteral("lblFile"));
    fileRow->addWidget(lblFileCaption_);
    fileRow->addWidget(lblFile_, 1);
    column->addLayout(fileRow);

    lstImages_ = new QTreeWidget(this);
    lstImages_->setObjectName(QStringLiteral("lstImages"));
    lstImages_->setRootIsDecorated(false);
    // The labels come before the width is measured below, since they create the columns that
    // WholeColumnsWidth counts.
    lstImages_->setHeaderLabels({QStringLiteral("Firmware Module"), QStringLiteral("Version"),
                                 QStringLiteral("File Date/Time (GMT)")});
    lstImages_->header()->setStretchLastSection(true);
    // Each header reads whole, however narrow the rows below it are.
    lstImages_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lstImages_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The window opens wide enough for any archive's rows, so choosing one neither cuts
    // a column nor widens the window.
    lstImages_->setMinimumWidth(WholeColumnsWidth(*lstImages_, WidestRows()));
    column->addWidget(lstImages_);

    auto* progressRow = new QHBoxLayout;
    lblElapsedCaption_ = new QLabel(QStringLiteral("Elapsed Time"), this);
    lblElapsedCaption_->setObjectName(QStringLiteral("lblElapsedCaption"));
    lblElapsed_ = new QLabel(this);
    lblElapsed_->setObjectName(QStringLiteral("lblElapsed"));
    prgUpload_ = new QProgressBar(this);
    prgUpload_->setObjectName(QStringLiteral("prgUpload"));
    prgUpload_->setRange(0, 100);
    prgUpload_->setTextVisible(false);
    lblPercent_ = new QLabel(this);
    lblPercent_->setObjectName(QStringLiteral("lblPercent"));
    progressRow->addWidget(lblElapsedCaption_);
    progressRow->addWidget(lblElapsed_);
    progressRow->addWidget(prgUpload_, 1);
    progressRow->addWidget(lblPercent_);
    column->addLayout(progressRow);

    auto* buttons = new QHBoxLayout;
    btnFile_ = new QPushButton(QStringLiteral("File"), this);
    btnFile_->setObjectName(QStringLiteral("btnFile"));
    btnUpdate_ = new QPushButton(QStringLiteral("Update"), this);
    btnUpdate_->setObjectName(QStringLiteral("btnUpdate"));
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    shell::LoadStandardButtonPictures(*close);
    btnClose_ = close;
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* button : {btnFile_, btnUpdate_, btnClose_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(btnFile_, &QPushButton::clicked, this, [this] { loader_.FileClicked(); });
    connect(btnUpdate_, &QPushButton::clicked, this, [this] { loader_.UpdateClicked(); });
    // The reject slot ends in the virtual done, so Close, Escape and the loader's OnClose all meet
    // the CanClose check there.
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);

    loader_.OnChanged = [this] { Render(); };
    loader_.OnClose = [this] { reject(); };
    // Brings the widgets to the loader's initial state; from here on OnChanged does it.
    Render();
}

TfrmEZFirmware::~TfrmEZFirmware() = default;

void TfrmEZFirmware::SetUnit(const Unit& unit) {
    loader_.SetUnit(unit);
}

void TfrmEZFirmware::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event comes again when the window is hidden and shown once more, but the loader is
    // started only the first time.
    if (shown_) return;
    shown_ = true;
    loader_.Show();
}

void TfrmEZFirmware::done(int result) {
    // Returning without the base call keeps the window open and exec running. Both accept and
    // reject pass through here.
    if (!loader_.CanClose()) return;
    QDialog::done(result);
}

void TfrmEZFirmware::closeEvent(QCloseEvent* event) {
    // The title bar's close button arrives here. The event has to be ignored explicitly, or Qt
    // goes on to close the window; the base method called below leads to reject, so done asks
    // CanClose once more.
    if (!loader_.CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Copies the whole Look each time, so a caller need not know what has changed. Only the image list
// is compared first, because refilling it replaces its items.
void TfrmEZFirmware::Render() {
    const FirmwareLoader::Look& look = loader_.CurrentLook();
    grpUnit_->setTitle(look.unitVersions.title);
    lblUnitVersions_->setText(look.unitVersions.lines.join(QLatin1Char('\n')));
    grpM4X_->setVisible(look.m4xVersions.visible);
    grpM4X_->setTitle(look.m4xVersions.title);
    lblM4XVersions_->setText(look.m4xVersions.lines.join(QLatin1Char('\n')));
    lblFileCaption_->setVisible(look.fileCaptionsVisible);
    lblElapsedCaption_->setVisible(look.fileCaptionsVisible);
    // The constructor creates this label as an ElidedPathLabel, a class local to this source file,
    // hence the cast from the header's QLabel pointer.
    static_cast<ElidedPathLabel*>(lblFile_)->setWholeText(shell::DisplayPath(look.fileLabel));
    lblElapsed_->setText(look.elapsedText);
    lblPercent_->setText(look.percentText);
    prgUpload_->setValue(look.progress);
    btnFile_->setEnabled(look.fileEnabled);
    btnUpdate_->setEnabled(look.updateEnabled);
    btnClose_->setEnabled(look.closeEnabled);
    // The list is filled again only when its rows change, not with every second shown.
    QStringList rows;
    // The cells of a row are joined by tabs into one string, so a change in any column makes the
    // comparison below differ and the list refill.
    for (const FirmwareLoader::Row& row : look.rows)
        rows << row.module + QLatin1Char('\t') + row.version + QLatin1Char('\t') + row.date;
    if (rows != shownRows_) {
        shownRows_ = rows;
        lstImages_->clear();
        // Starting from the widest foreseen rows keeps the minimum width from dropping below what
        // they need.
        std::vector<QStringList> texts = WidestRows();
        for (const FirmwareLoader::Row& row : look.rows) {
            lstImages_->addTopLevelItem(
                new QTreeWidgetItem(QStringList{row.module, row.version, row.date}));
            texts.push_back({row.module, row.version, row.date});
        }
        // A row wider than foreseen still stands whole.
        lstImages_->setMinimumWidth(WholeColumnsWidth(*lstImages_, texts));
    }
}

void ShowFirmwareLoader(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter, QWidget* parent,
                        shell::FileChooser* chooser) {
    if (NilUnit::Refused(unit, presenter)) return;
    // Made even when a chooser is given, and declared before the form so that it outlives it.
    shell::QtFileChooser fileDialog(parent);
    TfrmEZFirmware form(presenter, chooser != nullptr ? *chooser : fileDialog, parent);
    // The unit has to be bound before exec, whose show event starts the loader. A refusal ends
    // here without a window.
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
