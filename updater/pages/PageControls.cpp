/*
 * Builds the labels and picture buttons of the pages and turns string-table texts into QString.
 * Each maker creates its control as a child of `parent`, which then owns it, and returns it for
 * further settings; MakePageTitle goes through MakeLabel with fixed values.
 */
#include "updater/pages/PageControls.h"

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/UpdaterHelpers.h"

namespace updater::pages {

QString ResText(unsigned id) {
    return ToQString(LoadResString(id));
}

QString ToQString(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

controls::ACaptionButton* MakeCaptionButton(QWidget* parent, const QString& caption,
                                            const CaptionPictures& pictures,
                                            const QRect& geometry) {
    auto* button = new controls::ACaptionButton(parent);
    button->setText(caption);
    button->LoadBitmaps(pictures.normal, pictures.pressed, pictures.focus);
    // Here 0 means that there is no mask to load, while the other three numbers are passed on even
    // when 0.
    if (pictures.mask != 0) button->LoadMask(pictures.mask);
    // The page's own layout places and sizes it, whatever the picture's size.
    button->setGeometry(geometry);
    return button;
}

controls::AStaticColor* MakeLabel(QWidget* parent, const QString& text, const QColor& colour,
                                  int taller, bool bold, const QRect& geometry) {
    auto* label = new controls::AStaticColor(parent);
    label->SetTextColor(colour);
    if (taller != 0) label->SetFontSize(taller);
    if (bold) {
        // The font is read back from the label after SetFontSize, so the bold copy keeps the added
        // pixels.
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}

controls::AStaticColor* MakePageTitle(QWidget* parent, const QString& text) {
    controls::AStaticColor* title = MakeLabel(parent, text, kWhite, 4, true, kPageTitle);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return title;
}

}  // namespace updater::pages
