/*
 * Draws a system view from named layers and areas of an SVG drawing and turns clicks, label edits
 * and program commands into state changes and replies. Commands arrive split into parts in
 * runCommand, change the stored labels, icons and flags and schedule a repaint; paintEvent then
 * rebuilds the picture, and the tip list with it, from that state. Geometry stays in the drawing's
 * 800 by 560 units, and conversion to widget pixels happens only at the edges: mouse points, tips,
 * the editor's place and areaOf. One label editor at most is open, and closeEditor is the single
 * way it ends during normal use.
 */
#include "program/shell/SystemMovieView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>

#include "program/shell/Conversions.h"
#include "program/shell/TakenCharacters.h"

namespace shell {

namespace {

const QColor kText(0xE6, 0xF1, 0xFB);
const QColor kDimText(0x7F, 0xA6, 0xC9);
const QColor kDeviceText(0x9F, 0xD0, 0xF5);
const QColor kBadge(0xF0, 0xB4, 0x29);
const QColor kButton(0x2D, 0x6A, 0xA3);
const QColor kButtonEdge(0x9F, 0xD0, 0xF5);
// The fourth value is the alpha, 180 of 255, so a tile covered with this colour stays faintly
// readable.
const QColor kUnavailable(0x0B, 0x1D, 0x33, 0xB4);
// The status bar's light colours.
const QColor kOnlineLight(0, 255, 0);
const QColor kOfflineLight(255, 0, 0);

// A channel label holds what a unit's name edit allows: 16 of letters, digits,
// spaces and "-".
constexpr int kLabelLength = 16;

// Short names of the device tags on their badges.
QString badgeText(const QString& tag) {
    if (tag == u"VCODEC") return QStringLiteral("CODEC");
    if (tag == u"SCARD") return QStringLiteral("CARD");
    if (tag == u"PTTMIC") return QStringLiteral("PTT");
    // Other tags are cut to five characters, because the badge has a fixed width and its text is
    // not elided.
    return tag.left(5);
}

QFont pixelFont(const QFont& base, double size, bool bold = false) {
    QFont font = base;
    // Qt takes only pixel sizes above zero, hence the floor of 1 for very small areas. The
    // fraction is dropped: 12.6 gives 12.
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    font.setBold(bold);
    return font;
}

// The height `text` takes in `font` wrapped at `width`; a word wider than that counts
// as not fitting (infinite).
double WrappedHeight(double width, const QString& text, const QFont& font) {
    // An absent device name thus adds nothing to the sum in NamesFit.
    if (text.isEmpty()) return 0;
    const QRectF wrapped =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text);
    // Word wrap does not break inside a word, so a long word shows up as a box wider than asked.
    // The huge height then fails the comparison with a tile's height; the 0.01 absorbs rounding.
    return wrapped.width() > width + 0.01 ? 1e6 : wrapped.height();
}

// Whether a tile's name and device name stand whole in `room`, each on the lines it
// needs.
bool NamesFit(const QRectF& room, const QString& name, const QFont& nameFont, const QString& device,
              const QFont& deviceFont) {
    // The width can be negative here: a text area 40 wide less the 45 kept for a badge gives -5.
    if (room.width() <= 0) return false;
    return WrappedHeight(room.width(), name, nameFont) +
               WrappedHeight(room.width(), device, deviceFont) <=
           room.height() + 0.01;
}

void drawText(QPainter& painter, const QRectF& area, const QString& text, int flags) {
    // Measured with the painter's current font, so callers must set the font before they call
    // this.
    const QString shown =
        QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, area.width());
    painter.drawText(area, flags, shown);
}

}  // namespace

// The drawing is parsed into a renderer of the view's own, so that single layers can be painted
// and measured by id. The virtual resetIcons called here is this class's version, since a derived
// part does not exist yet; a model's override does not run at this point.
SystemMovieView::SystemMovieView(unsigned id, const QByteArray& drawing, QWidget* parent)
    : MovieView(id, drawing, parent), layers_(std::make_unique<QSvgRenderer>(drawing)) {
    resetIcons();
}

SystemMovieView::~SystemMovieView() {
    // An editor still open loses its focus while the widgets go: it must not call
    // back into a view that is half gone.
    if (editor_ != nullptr) {
        editor_->removeEventFilter(this);
        QObject::disconnect(editor_, nullptr, this, nullptr);
    }
}

void SystemMovieView::GotoLabel(const QString& label) {
    // A half-typed label is dropped rather than sent, as the tile under the editor may not exist
    // at the new label.
    closeEditor(false);
    MovieView::GotoLabel(label);
}

void SystemMovieView::Play() {
    MovieView::Play();
    if (!showsUnit()) return;
    // The intro has played once the program is back in its loop, as a movie's
    // intro ends after the call that started it.
    QTimer::singleShot(0, this, [this] {
        // Checked again because GotoLabel may have left the unit before the timer ran. With the
        // view as its context, the timer does not call into a destroyed view.
        if (showsUnit()) sendCommand(QStringLiteral("IntroShown"), QStringLiteral("True"));
    });
}

QRectF SystemMovieView::area(const QString& id) const {
    // An empty rectangle is the sign for "not in this drawing"; the painting helpers test for it
    // and leave the part out.
    if (!layers_->isValid() || !layers_->elementExists(id)) return QRectF();
    return layers_->boundsOnElement(id);
}

QRectF SystemMovieView::areaOf(const QString& id) const {
    return toView(area(id));
}

QRectF SystemMovieView::symbolOf(const QRectF& tile) {
    // The symbol square takes its side from the tile's height: a tile 120 by 30 has a symbol of 30
    // by 30 and leaves 90 units of width for the text.
    return QRectF(tile.topLeft(), QSizeF(tile.height(), tile.height()));
}

QRectF SystemMovieView::textOf(const QRectF& tile) {
    return tile.adjusted(tile.height(), 0, 0, 0);
}

QPointF SystemMovieView::toDrawing(QPointF point) const {
    // A view without size would divide by zero; the point returned instead lies outside the
    // drawing's 0 to 800 and 0 to 560.
    if (width() <= 0 || height() <= 0) return QPointF(-1, -1);
    return QPointF(point.x() * kDrawingWidth / width(), point.y() * kDrawingHeight / height());
}

QRectF SystemMovieView::toView(const QRectF& area) const {
    if (area.isEmpty()) return QRectF();
    // Each axis has its own scale, so the drawing is stretched to the view and its proportions may
    // change. toDrawing is the inverse and must keep the same two factors.
    const double sx = width() / kDrawingWidth;
    const double sy = height() / kDrawingHeight;
    return QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
}

void SystemMovieView::setDeviceLabel(const QString& target, const QString& label) {
    // The virtual function only forwards. The map and the repaint belong to the non-virtual store
    // function, which an override can call, perhaps with another target, without coming back to
    // itself.
    storeDeviceLabel(target, label);
}

void SystemMovieView::setDeviceIcon(const QString& target, const QString& tag) {
    storeDeviceIcon(target, tag);
}

void SystemMovieView::resetIcons() {
    // Channel labels are kept. No repaint is scheduled here; for "ResetIcon" runCommand does that
    // at its end.
    deviceLabels_.clear();
    deviceIcons_.clear();
}

void SystemMovieView::storeDeviceLabel(const QString& target, const QString& label) {
    deviceLabels_.insert(target, label);
    update();
}

void SystemMovieView::storeDeviceIcon(const QString& target, const QString& tag) {
    deviceIcons_.insert(target, tag);
    update();
}

void SystemMovieView::setChannelLabel(const QString& code, const QString& text) {
    channelLabels_.insert(code, text);
    update();
}

void SystemMovieView::runCommand(const QStringList& parts) {
    // value() gives an empty string for a part that was not sent, so a short command cannot read
    // past the list.
    const QString command = parts.value(0);
    if (command == u"ResetIcon") {
        resetIcons();
    } else if (command == u"ShowStatus") {
        // The text is stored even when the flag turns the line off, and "HideStatus" leaves it
        // stored too; statusText gives it out only while it is shown.
        status_ = parts.value(1);
        statusShown_ = IsTrueText(parts.value(2));
    } else if (command == u"HideStatus") {
        statusShown_ = false;
    } else if (command == u"DialerVisible") {
        dialerVisible_ = IsTrueText(parts.value(1));
    } else if (command == u"TelcoEnable") {
        telcoEnabled_ = IsTrueText(parts.value(1));
    } else if (command == u"Online") {
        online_ = IsTrueText(parts.value(1));
    } else if (command == u"SetLabels") {
        // Every channel of the group gets what was sent, the others of it nothing.
        const QString letter = parts.value(1);
        // Every key starts with an empty string, so without this return the loop would erase the
        // labels of all groups.
        if (letter.isEmpty()) return;
        for (auto it = channelLabels_.begin(); it != channelLabels_.end();) {
            // The digit test limits the match to codes made of the letter and a number: for "M"
            // the key "M3" goes, while one such as "MA" stays.
            if (it.key().startsWith(letter) && it.key().size() > 1 && it.key()[1].isDigit()) {
                // erase returns the entry after the removed one, so the iterator is advanced only
                // in the other branch.
                it = channelLabels_.erase(it);
            } else {
                ++it;
            }
        }
        for (qsizetype n = 2; n < parts.size(); ++n) {
            // Channels count from 1 while the labels start at part 2: the parts SetLabels, M,
            // Left, Right store "Left" under M1 and "Right" under M2.
            channelLabels_.insert(letter + QString::number(n - 1), parts[n]);
        }
    } else if (command == u"FindTarget") {
        findTarget(parts);
    } else if (command == u"DropTarget") {
        // Goes through the virtual function, so a model can treat the target in its own way before
        // it is stored.
        setDeviceLabel(parts.value(1), parts.value(2));
    } else if (command == u"DropIcon") {
        setDeviceIcon(parts.value(1), parts.value(2));
    } else {
        runModelCommand(parts);
    }
    update();
}

void SystemMovieView::findTarget(const QStringList& parts) {
    bool xRead = false;
    bool yRead = false;
    // Fractions of the view, written with a decimal point whatever the locale.
    const double x = parts.value(1).toDouble(&xRead);
    const double y = parts.value(2).toDouble(&yRead);
    QString target;
    if (showsUnit() && xRead && yRead) {
        // For example 0.25 and 0.5 become the point (200, 280) of the drawing, whatever size the
        // view has.
        target = targetAt(QPointF(x * kDrawingWidth, y * kDrawingHeight));
    }
    // Written even when nothing was hit, so an earlier target does not remain as the answer, and
    // before the reply, so its receiver can already read it.
    SetVariable(QStringLiteral("OutArg"), target);
    // The answer the program named, with the target (a drop waits for it).
    const QString reply = GetVariable(QStringLiteral("OutCmd"));
    if (!reply.isEmpty() && !target.isEmpty()) sendCommand(reply, target);
}

void SystemMovieView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on everything is painted in the drawing's units, the same ones area() returns; pen
    // widths and font sizes scale along.
    painter.scale(width() / kDrawingWidth, height() / kDrawingHeight);
    // Cleared before the early return below, so the empty start offers no tips. paintTile fills
    // the list again while the model paints its unit.
    tips_.clear();
    const QRectF blank = area(QStringLiteral("blank"));
    if (blank.isEmpty()) {
        painter.fillRect(QRectF(0, 0, kDrawingWidth, kDrawingHeight), QColor(22, 58, 99));
    } else {
        layers_->render(&painter, QStringLiteral("blank"), blank);
    }
    if (!showsUnit()) return;
    const QRectF unit = area(QStringLiteral("unit"));
    if (!unit.isEmpty()) layers_->render(&painter, QStringLiteral("unit"), unit);
    // The model's parts go over the unit layer but under the light and the status line, which are
    // painted afterwards and stay visible where they overlap.
    paintUnit(painter);

    const QRectF light = area(QStringLiteral("online"));
    if (!light.isEmpty()) {
        painter.setPen(QPen(kButtonEdge, 1));
        painter.setBrush(online_ ? kOnlineLight : kOfflineLight);
        // One unit less than half the shorter side keeps the outline inside the area: 20 by 16
        // gives a radius of 7.
        const double radius = std::min(light.width(), light.height()) / 2 - 1;
        painter.drawEllipse(light.center(), radius, radius);
    }
    const QRectF status = area(QStringLiteral("status"));
    if (statusShown_ && !status_.isEmpty() && !status.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x07, 0x14, 0x24, 0xC0));
        painter.drawRoundedRect(status, 6, 6);
        painter.setPen(kText);
        painter.setFont(pixelFont(font(), status.height() * 0.45, true));
        drawText(painter, status.adjusted(8, 0, -8, 0), status_, Qt::AlignCenter);
    }
}

void SystemMovieView::paintTile(QPainter& painter, const Tile& tile) const {
    const QRectF whole = area(tile.area);
    if (whole.isEmpty()) return;
    const QRectF symbol = symbolOf(whole);
    painter.setPen(kText);
    // Symbols of three or more characters get a smaller font to stay within the square: at a
    // height of 40, 12 pixels instead of 16.
    painter.setFont(
        pixelFont(font(), symbol.height() * (tile.symbol.size() > 2 ? 0.3 : 0.4), true));
    painter.drawText(symbol, Qt::AlignCenter, tile.symbol);

    // Trimmed, so a label of blanks counts as no device and takes no line in the tile or its tip.
    const QString device =
        tile.deviceTarget.isEmpty() ? QString() : deviceLabels_.value(tile.deviceTarget).trimmed();
    const QString icon =
        tile.deviceTarget.isEmpty() ? QString() : deviceIcons_.value(tile.deviceTarget);
    const bool named = !tile.channelLabel.isEmpty();
    const QString name = named ? tile.channelLabel : tile.title;
    // The size follows the tile's height up to 13: a tile 30 high gives 12.6, which pixelFont cuts
    // to 12 for the name and 10 for the device.
    const double size = std::min(13.0, whole.height() * 0.42);
    const QFont nameFont = pixelFont(font(), size);
    const QFont deviceFont = pixelFont(font(), size - 2);

    QRectF text = textOf(whole).adjusted(4, 0, -3, 0);
    // The badge of the device's kind stands beside the names where they still fit
    // whole; a narrow tile keeps the room for the names, and its tip tells the kind.
    if (!icon.isEmpty()) {
        // The 45 units are the badge's 42 and a gap of 3.
        const QRectF beside(text.left(), text.top(), text.width() - 45, text.height());
        if (NamesFit(beside, name, nameFont, device, deviceFont)) {
            const QRectF badge(text.right() - 42, whole.center().y() - 8, 42, 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kBadge);
            painter.drawRoundedRect(badge, 3, 3);
            painter.setPen(QColor(0x1B, 0x1B, 0x1B));
            painter.setFont(pixelFont(font(), 9, true));
            painter.drawText(badge, Qt::AlignCenter, badgeText(icon));
            // Only a painted badge narrows the room for the names; otherwise they keep the full
            // width in the layout below.
            text = beside;
        }
    }
    QStringList tip{tile.title};
    if (named) tip << tile.channelLabel;
    if (!device.isEmpty()) tip << device;
    if (!icon.isEmpty()) tip << badgeText(icon);
    // Recorded before the layout is chosen, so the tip holds the full texts even where the tile
    // cuts them or leaves out the badge. The list is mutable because painting is const.
    tips_.push_back({whole, tip.join(u'\n')});

    const QColor nameColour = named ? kText : kDimText;
    if (NamesFit(text, name, nameFont, device, deviceFont)) {
        // Whole, on as many lines as each name needs, the block centred in the tile.
        const double nameHigh = WrappedHeight(text.width(), name, nameFont);
        const double deviceHigh =
            device.isEmpty() ? 0 : WrappedHeight(text.width(), device, deviceFont);
        // Half of the unused height goes above the block: in a room 40 high, a name of 15 and a
        // device of 13 start 6 units down.
        const double top = text.top() + (text.height() - nameHigh - deviceHigh) / 2;
        painter.setPen(nameColour);
        painter.setFont(nameFont);
        painter.drawText(QRectF(text.left(), top, text.width(), nameHigh),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
        if (!device.isEmpty()) {
            painter.setPen(kDeviceText);
            painter.setFont(deviceFont);
            painter.drawText(QRectF(text.left(), top + nameHigh, text.width(), deviceHigh),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, device);
        }
    } else if (!device.isEmpty() && WrappedHeight(text.width(), name, nameFont) <= text.height()) {
        // The name whole first; the device's name on the line left under it, cut where
        // it must be (whole in the tip), or only in the tip where no line is left.
        const double nameHigh = WrappedHeight(text.width(), name, nameFont);
        const double deviceLine = QFontMetricsF(deviceFont).height();
        // In a room 30 high, a name of 15 leaves 15, enough for a device line of 13, and the block
        // starts 1 unit down. A name that wraps to 30 leaves nothing, so it stands alone.
        const bool deviceShown = text.height() - nameHigh >= deviceLine;
        const double top =
            text.top() + (text.height() - nameHigh - (deviceShown ? deviceLine : 0)) / 2;
        painter.setPen(nameColour);
        painter.setFont(nameFont);
        painter.drawText(QRectF(text.left(), top, text.width(), nameHigh),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
        if (deviceShown) {
            painter.setPen(kDeviceText);
            painter.setFont(deviceFont);
            drawText(painter, QRectF(text.left(), top + nameHigh, text.width(), deviceLine), device,
                     Qt::AlignLeft | Qt::AlignVCenter);
        }
    } else if (device.isEmpty()) {
        // Too narrow for the whole name: cut, and whole in the tile's tip.
        painter.setPen(nameColour);
        painter.setFont(nameFont);
        drawText(painter, text, name, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        // Here the name does not fit even when wrapped, so each text gets one cut line in its half
        // of the tile. The upper is aligned to the bottom and the lower to the top, so that they
        // meet in the middle.
        const QRectF top(text.left(), text.top(), text.width(), text.height() / 2);
        const QRectF bottom(text.left(), top.bottom(), text.width(), text.height() / 2);
        painter.setPen(nameColour);
        painter.setFont(nameFont);
        drawText(painter, top, name, Qt::AlignLeft | Qt::AlignBottom);
        painter.setPen(kDeviceText);
        painter.setFont(deviceFont);
        drawText(painter, bottom, device, Qt::AlignLeft | Qt::AlignTop);
    }
    // Laid on last, so the shade dims symbol, badge and names alike. The tile keeps its tip.
    if (!tile.enabled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kUnavailable);
        painter.drawRoundedRect(whole, 4, 4);
    }
}

QString SystemMovieView::tipAt(QPointF point) const {
    // The tips are stored in drawing units, so the widget's point is converted first. The answer
    // reflects the last paint: before the first one there is none, and where tiles overlap the one
    // painted first wins.
    const QPointF at = toDrawing(point);
    for (const auto& [place, tip] : tips_)
        if (place.contains(at)) return tip;
    return {};
}

bool SystemMovieView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // An ignored tip request goes on to the parent widget, even though this function
            // returns true.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return MovieView::event(event);
}

void SystemMovieView::paintCheck(QPainter& painter, const QString& areaId, const QString& caption,
                                 bool checked) const {
    const QRectF whole = area(areaId);
    if (whole.isEmpty()) return;
    // The box keeps 4 units free above and below. In an area 24 high it is 16 wide and starts at
    // 5, so the caption, starting at 28, has a gap of 7 after it.
    const double side = whole.height() - 8;
    const QRectF box(whole.left() + 5, whole.top() + 4, side, side);
    painter.setPen(QPen(kButtonEdge, 1.2));
    painter.setBrush(checked ? kButton : Qt::transparent);
    painter.drawRect(box);
    if (checked) {
        painter.setPen(QPen(kText, 2));
        painter.drawPolyline(QPolygonF({QPointF(box.left() + 2.5, box.center().y()),
                                        QPointF(box.left() + side * 0.42, box.bottom() - 3),
                                        QPointF(box.right() - 2, box.top() + 2.5)}));
    }
    painter.setPen(kText);
    painter.setFont(pixelFont(font(), 12));
    drawText(painter, whole.adjusted(side + 12, 0, -4, 0), caption,
             Qt::AlignLeft | Qt::AlignVCenter);
}

void SystemMovieView::paintButton(QPainter& painter, const QString& areaId,
                                  const QString& caption) const {
    const QRectF whole = area(areaId);
    if (whole.isEmpty()) return;
    painter.setPen(QPen(kButtonEdge, 1));
    painter.setBrush(kButton);
    painter.drawRoundedRect(whole, 4, 4);
    painter.setPen(kText);
    painter.setFont(pixelFont(font(), 13));
    drawText(painter, whole.adjusted(4, 0, -4, 0), caption, Qt::AlignCenter);
}

void SystemMovieView::paintChoice(QPainter& painter, const QString& areaId, bool chosen) const {
    const QRectF whole = area(areaId);
    // A choice not taken paints nothing and leaves the drawing's own look; the fill for a chosen
    // one is translucent, so the drawing shows through.
    if (whole.isEmpty() || !chosen) return;
    painter.setPen(QPen(kText, 1.5));
    painter.setBrush(QColor(0x4F, 0xA3, 0xE3, 0x70));
    painter.drawRoundedRect(whole, 4, 4);
}

void SystemMovieView::editLabel(const QString& letter, int number, const QString& areaId) {
    // Must come before the letter and number change: closeEditor builds the code of the label it
    // commits from them, and would otherwise store the old text under the new channel.
    closeEditor(true);
    const QRectF place = toView(textOf(area(areaId)));
    if (place.isEmpty()) return;
    editedLetter_ = letter;
    editedNumber_ = number;
    auto* editor = new QLineEdit(this);
    editor->setMaxLength(kLabelLength);
    // The pattern also matches an empty text, so a label can be cleared. The validator is a child
    // of the editor and is deleted with it.
    editor->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9 \\-]*")), editor));
    TakeTypedCharacters(
        *editor, [](QChar c) { return !FilterNameKey(c).isNull(); }, NameCharacters());
    editor->setText(channelLabel(letter + QString::number(number)));
    editor->setGeometry(place.toRect());
    editor->selectAll();
    // The filter lets the view see Escape before the editor does.
    editor->installEventFilter(this);
    // Qt emits this on Return and also when the editor loses focus, so leaving the field commits
    // as well; Escape is the key that drops the text.
    connect(editor, &QLineEdit::editingFinished, this, [this] { closeEditor(true); });
    editor_ = editor;
    editor->show();
    editor->setFocus();
}

void SystemMovieView::closeEditor(bool commit) {
    QLineEdit* editor = editor_;
    if (editor == nullptr) return;
    // Cleared first: hiding the editor takes its focus, which finishes it again.
    editor_ = nullptr;
    editor->removeEventFilter(this);
    // Together with removing the filter this cuts the editor off from the view, so the focus
    // change caused by hide() cannot commit a second time.
    QObject::disconnect(editor, nullptr, this, nullptr);
    const QString code = editedLetter_ + QString::number(editedNumber_);
    const QString text = editor->text();
    editor->hide();
    // Deleted later, not at once, because this function may be running inside a signal or event of
    // that same editor.
    editor->deleteLater();
    // An unchanged label sends nothing, so opening and leaving the editor has no effect on the
    // program.
    if (!commit || text == channelLabel(code)) return;
    // Stored before sending, so whoever handles the command already finds the new text in
    // channelLabel. Channel 3 of group M named "Guest" is sent as "M|3|Guest".
    setChannelLabel(code, text);
    sendCommand(QStringLiteral("SetLabel"),
                editedLetter_ + u'|' + QString::number(editedNumber_) + u'|' + text);
}

bool SystemMovieView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeEditor(false);
        // Reported as handled, so the key reaches neither the editor nor a parent that might act
        // on Escape.
        return true;
    }
    return MovieView::eventFilter(watched, event);
}

void SystemMovieView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !showsUnit()) return;
    // Commits a pending label before the click acts, so its "SetLabel" precedes whatever the click
    // sends. A click alone would end the edit only if it moved the focus.
    closeEditor(true);
    clickAt(toDrawing(event->position()));
}

void SystemMovieView::resizeEvent(QResizeEvent* event) {
    // The editor's place was computed once for the old size and would no longer lie on its tile;
    // the typed text is dropped.
    closeEditor(false);
    MovieView::resizeEvent(event);
}

}  // namespace shell
