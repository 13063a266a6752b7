/*
 * Audits a window's layout by drawing it without a screen and by walking its widgets. For texts,
 * DrawnTexts renders the window into a RecordingDevice whose engine notes each text's box and
 * size, then finds the widget under it; SmallTexts and CutTexts judge that list. For controls,
 * Collect gathers the visible leaves with their clipped places, which OverlappingControls
 * compares. LayoutFaults joins the results of all checks, and AuditShown first shows the window
 * and settles its layout. Faults are returned as lines of text that begin with the caller's
 * `where`.
 */
#include "platform/widgets/testing/LayoutAudit.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace platform::widgets::testing {

namespace {

// Keeps the texts drawn through it; pictures and shapes go nowhere.
class RecordingEngine final : public QPaintEngine {
  public:
    // Claims all features so that QPainter passes operations on with their transform instead of
    // emulating them by other means.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& now) override {
        // The transform is kept here because text items arrive in the painter's own coordinates;
        // without it, each widget's texts would be recorded as if it sat at the window's corner.
        if ((now.state() & QPaintEngine::DirtyTransform) != 0) transform_ = now.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QString text = item.text().trimmed();
        if (text.isEmpty()) return;
        const QFont font = item.font();
        // For upright text the vertical scale is in m22, for text turned by a quarter it is in
        // m12, so the larger of the two serves both.
        const double scale = std::max(std::abs(transform_.m22()), std::abs(transform_.m12()));
        // A font set in points has no pixel size and is converted: 9 points at 96 dpi are 12
        // pixels, or 24 under a scale of 2.
        const double pixels =
            (font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi_ / 72.0) * scale;
        // The position given is on the baseline, so the box starts one ascent above it.
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        // The remaining fields need the widget tree and are filled in by DrawnTexts.
        texts_.push_back({text, transform_.mapRect(box), pixels, {}, {}, false, false});
    }

    void SetDpi(int dpi) { dpi_ = dpi; }
    std::vector<DrawnText>& Texts() { return texts_; }

  private:
    QTransform transform_;
    int dpi_ = 96;
    std::vector<DrawnText> texts_;
};

// Gives QPainter a surface with the window's size and resolution but no pixels. The resolution
// must be the window's own, or fonts set in points would be measured at another size than on
// screen.
class RecordingDevice final : public QPaintDevice {
  public:
    RecordingDevice(QSize size, int dpiX, int dpiY) : size_(size), dpiX_(dpiX), dpiY_(dpiY) {
        engine_.SetDpi(dpiY);
    }
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<DrawnText>& Texts() { return engine_.Texts(); }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                // Pixels times 25.4 over dpi, kept in integers: 960 pixels at 96 dpi are 254 mm.
                return size_.width() * 254 / (10 * dpiX_);
            case PdmHeightMM:
                return size_.height() * 254 / (10 * dpiY_);
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return dpiX_;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return dpiY_;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

  private:
    QSize size_;
    int dpiX_;
    int dpiY_;
    // Mutable because paintEngine() is const yet must hand out an engine that can be written to.
    mutable RecordingEngine engine_;
};

// A widget with an object name reads like "saveButton (QPushButton)", one without by its class
// alone.
QString Name(const QWidget& widget) {
    const QString name = widget.objectName();
    const QString kind = QString::fromLatin1(widget.metaObject()->className());
    return name.isEmpty() ? kind : name + " (" + kind + ")";
}

QString Text(const QRectF& box) {
    // Rounds outwards to whole pixels: a box at 1.5,2 of 10x4 is printed as 1,2 11x4.
    const QRect r = box.toAlignedRect();
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A control Qt builds of parts of its own (a spin box and its edit): one control.
bool IsWhole(const QWidget& widget) {
    // QScrollArea is also a QAbstractScrollArea and would match below. It is refused first because
    // the page inside it has controls of its own to collect.
    if (qobject_cast<const QScrollArea*>(&widget) != nullptr) return false;
    return qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QTabBar*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(&widget) != nullptr ||
           qobject_cast<const QLineEdit*>(&widget) != nullptr ||
           qobject_cast<const QAbstractScrollArea*>(&widget) != nullptr;
}

// A leaf that paints nothing a person could see: a bare widget or frame, a label
// with no text and no picture.
bool ShowsNothing(const QWidget& widget) {
    // A filled background is visible even without content.
    if (widget.autoFillBackground()) return false;
    // The exact type is compared, since a subclass may paint something of its own.
    if (typeid(widget) == typeid(QWidget)) return true;
    // Labels are frames too, so an empty label with a border still counts as showing something.
    if (const auto* frame = qobject_cast<const QFrame*>(&widget);
        frame != nullptr && frame->frameShape() != QFrame::NoFrame)
        return false;
    if (typeid(widget) == typeid(QFrame)) return true;
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text().trimmed().isEmpty() && label->pixmap().isNull() &&
               label->picture().isNull() && label->movie() == nullptr;
    // Any other kind is taken to paint something, so it is audited rather than passed over.
    return false;
}

// Borrows its widget from the window's tree, so a list of these holds only while that tree is
// unchanged.
struct Control {
    const QWidget* widget;
    QRect place;  // in the window, cut by every parent's bounds
    bool cut;     // part of it lies outside them, where no scroll bar brings it
};

// Walks depth first and adds leaves and whole controls to `out`. `clip` is what the parents leave
// visible, in the window's coordinates; `scrolled` stays true for everything below a scroll area's
// page.
void Collect(const QWidget& parent, const QWidget& top, const QRect& clip,
             std::vector<Control>& out, bool scrolled = false) {
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || child->isHidden()) continue;
        // In a clip 100 wide, a child of 30x20 at 90,0 gets the place 90,0 10x20 and counts as
        // cut. One that lies wholly outside the clip is left out and not reported.
        const QRect whole(child->mapTo(&top, QPoint(0, 0)), child->size());
        const QRect place = whole & clip;
        if (place.isEmpty()) continue;
        const bool cut = !scrolled && place != whole;
        if (auto* area = qobject_cast<QScrollArea*>(child)) {
            const QWidget* viewport = area->viewport();
            // The page is clipped to the viewport, so controls scrolled out of sight cannot seem
            // to overlap those around the area. They are not called cut either, since scrolling
            // can bring them into view.
            const QRect seen = QRect(viewport->mapTo(&top, QPoint(0, 0)), viewport->size()) & place;
            if (area->widget() != nullptr && !area->widget()->isHidden()) {
                const QWidget& inner = *area->widget();
                const QRect innerPlace =
                    QRect(inner.mapTo(&top, QPoint(0, 0)), inner.size()) & seen;
                if (!innerPlace.isEmpty()) Collect(inner, top, innerPlace, out, true);
            }
            continue;
        }
        if (IsWhole(*child)) {
            out.push_back({child, place, cut});
            continue;
        }
        const bool container = std::any_of(
            child->children().begin(), child->children().end(), [](const QObject* grand) {
                const auto* w = qobject_cast<const QWidget*>(grand);
                return w != nullptr && !w->isWindow() && !w->isHidden();
            });
        // A container is not listed itself, or it would overlap each of its own children. Its
        // place becomes their clip, so a control that sticks out of it is found as cut.
        if (container) {
            Collect(*child, top, place, out, scrolled);
        } else if (!ShowsNothing(*child)) {
            out.push_back({child, place, cut});
        }
    }
}

}  // namespace

std::vector<DrawnText> DrawnTexts(QWidget& top) {
    // Applies styles and fonts first, so that the sizes recorded are those of the styled window.
    top.ensurePolished();
    RecordingDevice device(top.size(), top.logicalDpiX(), top.logicalDpiY());
    {
        // The inner block ends the painter before the device's texts are moved out.
        QPainter painter(&device);
        top.render(&painter, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    std::vector<DrawnText> texts = std::move(device.Texts());
    for (DrawnText& text : texts) {
        // The middle of the text decides whose it is. A text that runs far out of its control may
        // therefore be assigned to a neighbour, or to the window itself when no child lies there.
        const QWidget* under = top.childAt(text.box.center().toPoint());
        text.widget = Name(under != nullptr ? *under : top);
        text.overControl = under != nullptr;
        if (under != nullptr)
            text.place = QRectF(QRect(under->mapTo(&top, QPoint(0, 0)), under->size()));
        else
            text.place = QRectF(top.rect());
        // Looks through all parents up to the window, since a label may sit several levels inside
        // a scrolling page.
        for (const QWidget* w = under; w != nullptr && w != &top; w = w->parentWidget())
            text.scrolled = text.scrolled || qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
    }
    return texts;
}

// The same sum as the int version in TextFit.cpp, but not rounded up. A 9 point font at 96 dpi
// gives 10.67 here and 11 there, so a font kept at that limit passes SmallTexts.
double ReadablePixels(const QWidget& top) {
    const QFont font = top.font();
    const double dpi = top.logicalDpiY();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
    return std::max(8.0, pixels - dpi / 72.0);
}

QStringList SmallTexts(const QString& where, QWidget& top) {
    const double readable = ReadablePixels(top);
    QStringList found;
    for (const DrawnText& text : DrawnTexts(top)) {
        // The 0.01 absorbs rounding in scaled sizes, so a text exactly at the limit is not
        // reported.
        if (text.pixels + 0.01 >= readable) continue;
        found << QStringLiteral("%1: \"%2\" on %3 drawn at %4 px, under %5 px")
                     .arg(where, text.text, text.widget)
                     .arg(text.pixels, 0, 'f', 1)
                     .arg(readable, 0, 'f', 1);
    }
    // A widget may draw the same text more than once, which gives identical lines.
    found.removeDuplicates();
    return found;
}

QStringList CutTexts(const QString& where, QWidget& top) {
    QStringList found;
    for (const DrawnText& text : DrawnTexts(top)) {
        // A pixel of slack: glyphs' advances run a little past their ink. What a scroll
        // area holds, or what lies outside the window, is not cut but out of sight.
        // What lies over no control at all is a control's text its control cuts off.
        if (text.place.adjusted(-1, -1, 1, 1).contains(text.box) || text.scrolled ||
            !text.overControl)
            continue;
        found << QStringLiteral("%1: \"%2\" runs past %3 (%4 in %5)")
                     .arg(where, text.text, text.widget, Text(text.box), Text(text.place));
    }
    found.removeDuplicates();
    return found;
}

QStringList OverlappingControls(const QString& where, QWidget& top) {
    std::vector<Control> controls;
    // Starting from the window's own rectangle makes a control that crosses the window's edge
    // count as cut.
    Collect(top, top, top.rect(), controls);
    QStringList found;
    for (const Control& control : controls)
        if (control.cut)
            found << QStringLiteral("%1: %2 is cut by the edge of what holds it, seen %3")
                         .arg(where, Name(*control.widget), Text(control.place));
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            // Each pair is compared once, by the parts that can be seen. Controls that only touch
            // share no pixel: columns 0 to 9 and 10 to 19 have an empty intersection.
            const QRect common = controls[i].place & controls[j].place;
            if (common.isEmpty()) continue;
            found << QStringLiteral("%1: %2 and %3 lie over each other at %4")
                         .arg(where, Name(*controls[i].widget), Name(*controls[j].widget),
                              Text(common));
        }
    return found;
}

QStringList CaptionsOverPictures(const QString& where, QWidget& top,
                                 const CaptionPictureProbe& probe) {
    QStringList found;
    // Without a probe there is no way to tell where a widget draws its caption and picture, so
    // nothing is checked.
    if (!probe) return found;
    for (const QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top)) continue;
        const CaptionAndPicture parts = probe(*widget);
        // An empty rectangle means the widget lacks one of the two, so nothing can collide. The
        // probe must give both in the same coordinates, since they are compared only with each
        // other.
        if (parts.caption.isEmpty() || parts.picture.isEmpty()) continue;
        if (!parts.caption.intersects(parts.picture)) continue;
        found << QStringLiteral("%1: the caption of %2 (%3) lies over its picture (%4)")
                     .arg(where, Name(*widget), Text(parts.caption), Text(parts.picture));
    }
    return found;
}

QStringList OffScreen(const QString& where, QWidget& top) {
    QStringList found;
    // A widget embedded in another has no size limit or frame of its own to judge.
    if (!top.isWindow()) return found;
    const double ratio = top.devicePixelRatioF();
    // The limits are in device pixels, so the size is scaled and rounded up: 1000 at a ratio of
    // 1.25 is 1250. The 0.01 keeps floating-point noise from adding a pixel.
    const QSize pixels(static_cast<int>(std::ceil(top.width() * ratio - 0.01)),
                       static_cast<int>(std::ceil(top.height() * ratio - 0.01)));
    if (pixels.width() > kLargestWindowWidth || pixels.height() > kLargestWindowHeight)
        found << QStringLiteral("%1: the window is %2x%3 pixels, larger than %4x%5")
                     .arg(where)
                     .arg(pixels.width())
                     .arg(pixels.height())
                     .arg(kLargestWindowWidth)
                     .arg(kLargestWindowHeight);
    // The frame has a meaningful place only once the window is shown. This comparison stays in
    // Qt's own units on both sides, unlike the one above.
    if (top.isVisible()) {
        const QScreen* screen = top.screen();
        const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
        if (!available.isEmpty() && !available.contains(top.frameGeometry()))
            found << QStringLiteral("%1: the window's frame %2 leaves its screen's %3")
                         .arg(where, Text(top.frameGeometry()), Text(available));
    }
    return found;
}

QStringList NarrowerThanTitle(const QString& where, QWidget& top) {
    QStringList found;
    const QString title = top.windowTitle();
    // Windows without a title text or a title bar have nothing that could be cut short.
    if (!top.isWindow() || title.isEmpty() || (top.windowFlags() & Qt::FramelessWindowHint) != 0 ||
        (top.windowFlags() & Qt::WindowTitleHint) == 0)
        return found;
    QFont font = QApplication::font();
    font.setBold(true);
    const double scale = top.logicalDpiX() / 96.0;
    // The allowance beside the title grows with the resolution: 128 pixels at 96 dpi, 160 at 120
    // dpi. The title is measured in bold, which is usually the wider form.
    const int needed = QFontMetrics(font).horizontalAdvance(title) +
                       static_cast<int>(std::lround((4 * 30 + 8) * scale));
    if (top.width() < needed)
        found << QStringLiteral("%1: the window is %2 wide, its title \"%3\" needs %4")
                     .arg(where)
                     .arg(top.width())
                     .arg(title)
                     .arg(needed);
    return found;
}

void SavePicture(const QString& where, QWidget& top) {
    // Pictures are written only when the variable names a folder. The folder must already exist,
    // since saving does not create it and its result is not looked at.
    const QString folder = qEnvironmentVariable("LAYOUT_PICTURES");
    if (folder.isEmpty()) return;
    QString file = where;
    // Each run of other characters becomes one dash, so "main / page 2" is saved as
    // main-page-2.png. Names that differ only in such characters overwrite each other.
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    top.grab().save(folder + "/" + file + ".png");
}

// Runs the checks on the window as it stands, without showing it or settling its layout;
// AuditShown does that first. The window is rendered twice, once for each text check.
QStringList LayoutFaults(const QString& where, QWidget& top, const CaptionPictureProbe& probe) {
    return SmallTexts(where, top) + CutTexts(where, top) + OverlappingControls(where, top) +
           CaptionsOverPictures(where, top, probe) + OffScreen(where, top) +
           NarrowerThanTitle(where, top);
}

QStringList AuditShown(const QString& where, QWidget& top, const CaptionPictureProbe& probe) {
    top.show();
    // Layouts react to showing through posted requests, so these are delivered now; otherwise the
    // checks could measure places from before the layout ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Saved before the checks, so the picture shows the state they judge. The window is left shown
    // afterwards.
    SavePicture(where, top);
    return LayoutFaults(where, top, probe);
}

}  // namespace platform::widgets::testing
