#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QString>

#include "platform/text/UString.h"

namespace updater::controls {
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

// Small helpers the updater's pages share when they lay out their controls.
namespace updater::pages {

inline constexpr QColor kWhite{255, 255, 255};
inline constexpr QColor kOrange{255, 133, 32};

// Text `id` of the updater's string table, for a widget.
QString ResText(unsigned id);
QString ToQString(const platform::UString& text);

// A caption button drawn from the skin's pictures (0 for a picture the button has
// none of), with its caption, at `geometry`.
struct CaptionPictures {
    int normal = 0;
    int pressed = 0;
    int focus = 0;
    int mask = 0;
};
controls::ACaptionButton* MakeCaptionButton(QWidget* parent, const QString& caption,
                                            const CaptionPictures& pictures, const QRect& geometry);

// A coloured label with its text, colour and place; `taller` pixels added to its font
// and then made bold when asked.
controls::AStaticColor* MakeLabel(QWidget* parent, const QString& text, const QColor& colour,
                                  int taller, bool bold, const QRect& geometry);

// A page's title: at the page's top right (kPageTitle), in the one size every page's
// title has, with the room the longest of them needs.
inline constexpr QRect kPageTitle{140, 4, 300, 26};
controls::AStaticColor* MakePageTitle(QWidget* parent, const QString& text);

}  // namespace updater::pages
