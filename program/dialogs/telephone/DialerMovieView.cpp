/*
 * Draws the state of the dialer's keypad over its drawing and turns mouse presses into commands.
 * Named elements of the drawing give the places of keys, display lines, meter and child widgets,
 * all scaled from drawing units to the view's size. Input travels out through sendCommand, from a
 * key press, the phone book list or the output selector. State travels in through runCommand,
 * which stores it in members and asks for a repaint, and paintOverlay then draws from those
 * members. A key press changes no state here; the look follows only the commands that come back.
 */
#include "program/dialogs/telephone/DialerMovieView.h"

#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>

#include "program/shell/TDLLRes.h"

namespace dialogs {

namespace {

// Each name is both the id of an element in the drawing and the argument sent with "click". Where
// two areas overlap, the earlier name wins, because buttonAt stops at its first hit.
const char* const kButtons[] = {
    "btn1",         "btn2",     "btn3",    "btn4",     "btn5",       "btn6",           "btn7",
    "btn8",         "btn9",     "btn0",    "btnStar",  "btnPound",   "btnOnOff",       "btnRedial",
    "btnFlashHook", "btnClear", "btnMute", "btnVolUp", "btnVolDown", "btnControlMode", "btnSwitch"};

// The outputs whose level the unit's volume may follow: outputs 1 to 8 and the three
// processing blocks.
const char* const kVolumeOutputs[] = {"O1", "O2", "O3", "O4", "O5", "O6",
                                      "O7", "O8", "P1", "P2", "P3"};

// Shared by the display lines and the volume meter.
const QColor kLedColour(120, 235, 140);

}  // namespace

// The drawing goes to the base class and also to a renderer of the view's own, which is asked only
// where the named elements lie. The list and the selector are children of the view, so Qt deletes
// them with it.
DialerMovieView::DialerMovieView(const QByteArray& drawing, QWidget* parent)
    : shell::MovieView(kMovieId, drawing, parent),
      layout_(std::make_unique<QSvgRenderer>(drawing)),
      list_(new QListWidget(this)),
      outputs_(new QComboBox(this)) {
    setObjectName(QStringLiteral("DialerMovie"));
    list_->setObjectName(QStringLiteral("lstPhoneBook"));
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: #0f2d4d; color: #e6f1fb; border: none; }"));
    outputs_->setObjectName(QStringLiteral("cmbOutputSel"));
    for (const char* code : kVolumeOutputs) outputs_->addItem(QString::fromLatin1(code));
    // The selector stays hidden until "ShowOutputSel" arrives with "true".
    outputs_->setVisible(false);
    // In a double click, Qt reports the first click before the double click, so "PhoneBookSelect"
    // goes out ahead of "PhoneBookCall" for the same line.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        sendCommand(QStringLiteral("PhoneBookSelect"), item->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        sendCommand(QStringLiteral("PhoneBookCall"), item->text());
    });
    // Qt emits activated only for a choice of the user, so the index set by "ShowOutputSel" is not
    // sent back as a command.
    connect(outputs_, &QComboBox::activated, this, [this](int index) {
        sendCommand(QStringLiteral("cmbOutputSel"), outputs_->itemText(index));
    });
    // The right button belongs to no control of the keypad.
    list_->setContextMenuPolicy(Qt::PreventContextMenu);
    outputs_->setContextMenuPolicy(Qt::PreventContextMenu);
    // Mouse events of a scrolling widget arrive at its viewport, so a filter on the list itself
    // would miss them.
    list_->viewport()->installEventFilter(this);
    outputs_->installEventFilter(this);
    placeChildren();
}

// Defined here because the header only forward-declares QSvgRenderer, and unique_ptr needs the
// complete type to delete it.
DialerMovieView::~DialerMovieView() = default;

QByteArray DialerMovieView::LoadDrawing() {
    if (!shell::TDLLRes::installed()) return QByteArray();
    return shell::TDLLRes::instance().LoadMovieDrawing(kMovieId);
}

void DialerMovieView::Play() {
    shell::MovieView::Play();
    // The base class plays on each call, but "endintro" is sent for the first one only.
    if (introSent_) return;
    introSent_ = true;
    // The intro ends once the program is back in its loop, after the call that started it.
    QTimer::singleShot(
        0, this, [this] { sendCommand(QStringLiteral("player"), QStringLiteral("endintro")); });
}

// Works in the drawing's own units. An invalid drawing or an unknown id gives an empty rectangle,
// which callers take as "not there".
QRectF DialerMovieView::area(const QString& id) const {
    if (!layout_->isValid() || !layout_->elementExists(id)) return QRectF();
    return layout_->boundsOnElement(id);
}

// Width and height scale separately, so a stretched view stretches the areas too. In a view of
// 1280 by 340, x doubles and y stays: an area at (10, 20) of 30 by 40 becomes (20, 20) of 60 by
// 40.
QRectF DialerMovieView::toView(const QRectF& area) const {
    if (area.isEmpty()) return QRectF();
    const double sx = width() / kDrawingWidth;
    const double sy = height() / kDrawingHeight;
    return QRectF(area.x() * sx, area.y() * sy, area.width() * sx, area.height() * sy);
}

QRectF DialerMovieView::areaOf(const QString& id) const {
    return toView(area(id));
}

QString DialerMovieView::buttonAt(QPointF point) const {
    for (const char* name : kButtons) {
        const QString id = QString::fromLatin1(name);
        // Without a control mode the key is shaded, and a press on it must find nothing.
        if (id == u"btnControlMode" && controlMode_ < 0) continue;
        if (areaOf(id).contains(point)) return id;
    }
    return QString();
}

// parts holds the command's name and then its arguments. value() gives an empty string for an
// absent argument, so a short command is read without a range check.
void DialerMovieView::runCommand(const QStringList& parts) {
    const QString command = parts.value(0);
    const QString first = parts.value(1);
    if (command == u"ShowStatus") {
        status_ = first;
        statusShown_ = parts.value(2) == u"true";
    } else if (command == u"SetOnOff") {
        offHook_ = first == u"ON";
    } else if (command == u"SetMute") {
        muted_ = first == u"ON";
    } else if (command == u"SetMeter") {
        // Text that is no number counts as 0, and 150 becomes 100, so the meter is never drawn
        // taller than its bar.
        meter_ = std::clamp(first.toInt(), 0, 100);
    } else if (command == u"ClearPhoneBook") {
        lines_.clear();
        list_->clear();
    } else if (command == u"AddPhoneBook") {
        lines_ << first;
        list_->addItem(first);
    } else if (command == u"DeviceType") {
        deviceType_ = first;
    } else if (command == u"SetControlMode") {
        bool number = false;
        const int mode = first.toInt(&number);
        // Text that is no number, including an empty argument, gives -1, which disables and shades
        // the control mode key.
        controlMode_ = number ? mode : -1;
    } else if (command == u"ShowOutputSel") {
        const bool shown = first == u"true";
        outputs_->setVisible(shown);
        if (shown) {
            // A code that is not in the list gives -1, which leaves the selector with no choice
            // shown.
            const int index = outputs_->findText(parts.value(2));
            outputs_->setCurrentIndex(index);
        }
    }
    // Runs for unknown commands as well; they change nothing but still cause a repaint.
    update();
}

void DialerMovieView::mousePressEvent(QMouseEvent* event) {
    // Accepted for each button, so that a press does not travel on to the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QString button = buttonAt(event->position());
    if (!button.isEmpty()) sendCommand(QStringLiteral("click"), button);
}

bool DialerMovieView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Returning true swallows the right button before the list or the selector sees it.
            // Other events go on to the base class.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
            break;
        default:
            break;
    }
    return shell::MovieView::eventFilter(watched, event);
}

void DialerMovieView::resizeEvent(QResizeEvent* event) {
    shell::MovieView::resizeEvent(event);
    placeChildren();
}

// Must run again whenever the size changes, since the child widgets hold pixel positions and do
// not follow the drawing by themselves.
void DialerMovieView::placeChildren() {
    list_->setGeometry(areaOf(QStringLiteral("lstPhoneBook")).toRect().adjusted(1, 1, -1, -1));
    outputs_->setGeometry(areaOf(QStringLiteral("cmbOutputSel")).toRect());
}

// The id names both the place in the drawing and the movie variable that holds the text.
void DialerMovieView::paintLed(QPainter& painter, const QString& id, int pixelSize) const {
    const QRectF place = areaOf(id);
    if (place.isEmpty()) return;
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    // Sizes are given for a view 340 high. At a height of 170, size 22 becomes 11, while 15 would
    // become 7 and is held at 8.
    font.setPixelSize(std::max(8, static_cast<int>(pixelSize * height() / kDrawingHeight)));
    painter.setFont(font);
    painter.setPen(kLedColour);
    const QString text = GetVariable(id);
    painter.drawText(
        place, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(place.width())));
}

void DialerMovieView::paintLabel(QPainter& painter, const QString& id, const QString& text) const {
    const QRectF place = areaOf(id);
    if (place.isEmpty()) return;
    painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void DialerMovieView::paintOverlay(QPainter& painter) {
    paintLed(painter, QStringLiteral("LEDText1"), 22);
    paintLed(painter, QStringLiteral("LEDText2"), 15);
    paintLed(painter, QStringLiteral("LEDText3"), 15);

    painter.setPen(QColor(0xe6, 0xf1, 0xfb));
    QFont font = painter.font();
    font.setFamily(QStringLiteral("sans-serif"));
    font.setPixelSize(std::max(8, static_cast<int>(13 * height() / kDrawingHeight)));
    painter.setFont(font);
    QString status = statusText();
    if (offHook_) status += QStringLiteral("   Off Hook");
    if (muted_) status += QStringLiteral("   Muted");
    if (controlMode_ == 1) status += QStringLiteral("   USB");
    paintLabel(painter, QStringLiteral("txtStatus"), status);

    // The volume fills the meter from the bottom.
    const QRectF bar = areaOf(QStringLiteral("barMeter"));
    if (!bar.isEmpty() && meter_ > 0) {
        const double filled = bar.height() * meter_ / 100.0;
        painter.fillRect(QRectF(bar.left() + 1, bar.bottom() - filled, bar.width() - 2, filled),
                         kLedColour);
    }
    // The call key hangs up while the line is in use; the mute key shows the mute.
    auto lit = [&](const char* id, const QColor& colour, const QString& caption) {
        // A key that the drawing lacks is passed over.
        const QRectF key = areaOf(QString::fromLatin1(id));
        if (key.isEmpty()) return;
        painter.setBrush(colour);
        painter.setPen(QColor(0x9f, 0xd0, 0xf5));
        const double radius = 6 * height() / kDrawingHeight;
        painter.drawRoundedRect(key, radius, radius);
        painter.setPen(QColor(0xe6, 0xf1, 0xfb));
        QFont bold = painter.font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(key, Qt::AlignCenter, caption);
    };
    if (offHook_) lit("btnOnOff", QColor(0xa3, 0x3a, 0x2d), QStringLiteral("Hang Up"));
    if (muted_) lit("btnMute", QColor(0xc0, 0x7a, 0x1e), QStringLiteral("Muted"));
    // Buttons that are not there for this unit are shaded.
    if (controlMode_ < 0) {
        // The same test as in buttonAt, so the key looks dead exactly when it is dead. The shade
        // is partly transparent and leaves the drawing visible below.
        const QRectF mode = areaOf(QStringLiteral("btnControlMode"));
        if (!mode.isEmpty()) painter.fillRect(mode, QColor(13, 34, 56, 200));
    }
}

}  // namespace dialogs
