#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace platform::widgets::testing {

// One text as a window paints it: where (in the window's coordinates), how large and
// over which widget.
struct DrawnText {
    QString text;
    QRectF box;
    double pixels = 0;
    QString widget;
    QRectF place;              // of that widget, in the window's coordinates
    bool scrolled = false;     // that widget lies in a scroll area
    bool overControl = false;  // it lies over a control, not the bare window
};

// Every text `top` paints, as a person would see it: the widgets render through a
// paint engine that keeps what is drawn instead of pixels.
std::vector<DrawnText> DrawnTexts(QWidget& top);

// The smallest size a text of `top` may be drawn at: the window's own font less one
// point, and never under 8 pixels.
double ReadablePixels(const QWidget& top);

// A control that lays its caption beside a picture of its own tells where each goes;
// the audit asks the control through this (empty rectangles: nothing to tell).
struct CaptionAndPicture {
    QRectF caption;
    QRectF picture;
};
using CaptionPictureProbe = std::function<CaptionAndPicture(const QWidget&)>;

// What a person would find wrong with `top` as it stands, one line each, prefixed
// with `where`: texts drawn under the readable size or past their widget, visible
// controls lying over one another or cut by the edge of what holds them (outside a
// scroll area), captions lying over their own pictures (as `probe` tells them), a
// window too large for a laptop's screen or off its screen (OffScreen) or narrower
// than its title (NarrowerThanTitle).
QStringList LayoutFaults(const QString& where, QWidget& top, const CaptionPictureProbe& probe = {});

// The largest a window may be (the window itself, without the frame the window
// system draws around it), in the screen's pixels: what a 1366 by 768 laptop screen
// leaves beside a desktop panel and a window's frame.
inline constexpr int kLargestWindowWidth = 1346;
inline constexpr int kLargestWindowHeight = 700;

// A window (`top`, when it is one) larger than the largest size above, or whose frame
// does not lie on the available area of its screen.
QStringList OffScreen(const QString& where, QWidget& top);

// A window (`top`, when it is one with a title strip) too narrow for its title strip to
// show its whole title, in bold, beside an icon and three boxes of 30 pixels.
QStringList NarrowerThanTitle(const QString& where, QWidget& top);

// For a person to look at what was audited: `top` as drawn, saved as a PNG named after
// `where` in the folder the environment's LAYOUT_PICTURES names (nothing when unset).
void SavePicture(const QString& where, QWidget& top);

// `top` shown and laid out, its picture saved (SavePicture), its LayoutFaults.
QStringList AuditShown(const QString& where, QWidget& top, const CaptionPictureProbe& probe = {});

// The parts of LayoutFaults, on their own.
QStringList SmallTexts(const QString& where, QWidget& top);
// Texts that run past the widget they are drawn on, where a person sees them cut.
QStringList CutTexts(const QString& where, QWidget& top);
QStringList OverlappingControls(const QString& where, QWidget& top);
QStringList CaptionsOverPictures(const QString& where, QWidget& top,
                                 const CaptionPictureProbe& probe);

}  // namespace platform::widgets::testing
