// The caption button by pixel colour: which picture each state draws, the caption and
// the sunken frame when pressed, and the mask that lets the parent show through.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "updater/controls/ACaptionButton.h"
#include "updater/skin/SkinPictures.h"

namespace {

using updater::controls::ACaptionButton;

constexpr QRgb kNormal = qRgb(40, 60, 200);
constexpr QRgb kPressed = qRgb(40, 160, 60);
constexpr QRgb kFocus = qRgb(220, 200, 40);
constexpr QRgb kDisabled = qRgb(120, 120, 120);
constexpr QRgb kParent = qRgb(255, 0, 0);

QPixmap Solid(QRgb colour, QSize size = {100, 30}) {
    QPixmap picture(size);
    picture.fill(QColor(colour));
    return picture;
}

// A red parent holding one button at (10, 10).
struct Fixture {
    QWidget parent;
    ACaptionButton* button;

    Fixture() : button(new ACaptionButton(&parent)) {
        parent.resize(200, 80);
        QPalette red = parent.palette();
        red.setColor(QPalette::Window, QColor(kParent));
        parent.setPalette(red);
        parent.setAutoFillBackground(true);
        button->SetBitmaps(Solid(kNormal), Solid(kPressed), Solid(kFocus), Solid(kDisabled));
        button->move(10, 10);
        button->SizeToContent();
        button->setFocusPolicy(Qt::NoFocus);
    }
    // The button's area as the user sees it.
    QImage Shown() {
        return parent.grab(QRect(10, 10, 100, 30)).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

void Enter(QWidget& widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&widget, &enter);
}

void Leave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// The points whose colour differs from the background colour, inside the frame.
std::vector<QPoint> Caption(const QImage& image, QRgb background) {
    std::vector<QPoint> points;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (image.pixel(x, y) != background) points.emplace_back(x, y);
        }
    }
    return points;
}

TEST(ACaptionButton, EachStateDrawsItsPicture) {
    Fixture f;
    EXPECT_EQ(f.button->size(), QSize(100, 30));
    const QPoint inside(5, 5);
    EXPECT_EQ(f.Shown().pixel(inside), kNormal);

    Enter(*f.button);
    EXPECT_TRUE(f.button->IsHover());
    EXPECT_EQ(f.Shown().pixel(inside), kFocus);
    f.button->setDown(true);
    EXPECT_EQ(f.Shown().pixel(inside), kPressed);
    f.button->setDown(false);
    // The owner's pressed state draws the same and outlasts a loss of focus.
    f.button->SetPressed(true);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(f.button, &focusOut);
    EXPECT_TRUE(f.button->IsPressed());
    EXPECT_EQ(f.Shown().pixel(inside), kPressed);
    f.button->SetPressed(false);
    Leave(*f.button);
    EXPECT_FALSE(f.button->IsHover());
    EXPECT_EQ(f.Shown().pixel(inside), kNormal);

    f.button->setEnabled(false);
    EXPECT_EQ(f.Shown().pixel(inside), kDisabled);
    // A disabled button takes no mouse, so it does not light up.
    Enter(*f.button);
    EXPECT_FALSE(f.button->IsHover());

    // Without a disabled picture a disabled button is drawn from the normal one greyed:
    // it does not look usable.
    f.button->SetBitmaps(Solid(kNormal), Solid(kPressed), Solid(kFocus));
    const QRgb greyed = f.Shown().pixel(inside);
    EXPECT_NE(greyed, kNormal);
    EXPECT_EQ(qRed(greyed), qGreen(greyed));
    EXPECT_EQ(qGreen(greyed), qBlue(greyed));
    EXPECT_GT(qGray(greyed), qGray(kNormal));

    // Enabled under the resting mouse, it lights up at the next move.
    f.button->setEnabled(true);
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), f.button->mapToGlobal(QPointF(6, 6)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.button, &move);
    EXPECT_EQ(f.Shown().pixel(inside), kFocus);
}

// A disabled button writes its caption in grey, not in the black of a usable one,
// with or without a disabled picture of its own.
TEST(ACaptionButton, ADisabledCaptionIsGrey) {
    for (const bool ownPicture : {true, false}) {
        SCOPED_TRACE(ownPicture);
        Fixture f;
        f.button->SetBitmaps(Solid(kNormal), Solid(kPressed), Solid(kFocus),
                             ownPicture ? Solid(kDisabled) : QPixmap());
        f.button->setText(QStringLiteral("Update"));
        const auto darkest = [&] {
            const QImage shown = f.Shown();
            int least = 255;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    least = std::min(least, qGray(shown.pixel(x, y)));
            return least;
        };
        EXPECT_LT(darkest(), 40);  // the black caption
        f.button->setEnabled(false);
        EXPECT_GT(darkest(), 60);
    }
}

TEST(ACaptionButton, PressedDrawsASunkenFrameAndMovesTheBoldCaption) {
    Fixture f;
    // The pressed picture is the normal one here, so only caption and frame differ.
    f.button->SetBitmaps(Solid(kNormal), Solid(kNormal), Solid(kFocus));
    f.button->setText(QStringLiteral("Update"));
    QFont bold = f.button->font();
    bold.setBold(true);
    f.button->setFont(bold);

    const QImage up = f.Shown();
    f.button->setDown(true);
    const QImage down = f.Shown();

    for (int y = 1; y < 28; ++y) {
        EXPECT_EQ(down.pixel(99, y), qRgb(255, 255, 255)) << y;
        EXPECT_EQ(down.pixel(0, y), qRgb(0, 0, 0)) << y;
    }
    EXPECT_EQ(down.pixel(50, 28), qRgb(255, 255, 255));  // bottom: light
    EXPECT_EQ(down.pixel(50, 0), qRgb(0, 0, 0));         // top: dark
    EXPECT_EQ(up.pixel(99, 10), kNormal);
    EXPECT_EQ(up.pixel(0, 10), kNormal);

    const std::vector<QPoint> upCaption = Caption(up, kNormal);
    ASSERT_GT(upCaption.size(), 20U);
    std::vector<QPoint> moved;
    for (const QPoint p : upCaption) moved.push_back(p + QPoint(1, 1));
    EXPECT_EQ(Caption(down, kNormal), moved);
}

TEST(ACaptionButton, PressedCaptionIsBold) {
    Fixture f;
    f.button->SetBitmaps(Solid(kNormal), Solid(kNormal), Solid(kFocus));
    f.button->setText(QStringLiteral("Update"));
    const size_t upInk = Caption(f.Shown(), kNormal).size();
    f.button->setDown(true);
    EXPECT_GT(Caption(f.Shown(), kNormal).size(), upInk);
}

TEST(ACaptionButton, TheCaptionIsDrawnWholeAroundItsUnderlinedLetter) {
    // Shaped apart from its neighbours, the underlined letter makes the caption wider
    // than the text measures when it stands in a kerned pair ("Ta").
    Fixture f;
    const QString caption = QStringLiteral("Apply to &Talvo");
    f.button->setText(caption);
    const auto width = [](const std::vector<QPoint>& ink) {
        const auto [left, right] = std::minmax_element(
            ink.begin(), ink.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
        return right->x() - left->x();
    };
    const std::vector<QPoint> drawn = Caption(f.Shown(), kNormal);
    ASSERT_FALSE(drawn.empty());

    // The same caption drawn where nothing cuts it, in the button's caption font.
    QImage free(300, 30, QImage::Format_RGB32);
    free.fill(kNormal);
    {
        QPainter painter(&free);
        painter.setFont(f.button->CaptionFont(false));
        painter.setPen(Qt::black);
        painter.drawText(QRect(10, 0, 280, 30),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
    }
    EXPECT_EQ(width(drawn), width(Caption(free, kNormal)));
}

TEST(ACaptionButton, WithTheFocusTheNormalPictureGetsAFrameAroundTheCaption) {
    Fixture f;
    f.button->setText(QStringLiteral("Update"));
    f.parent.show();
    f.parent.activateWindow();
    QApplication::processEvents();
    const QImage plain = f.Shown();
    f.button->setFocusPolicy(Qt::StrongFocus);
    f.button->setFocus();
    ASSERT_TRUE(f.button->hasFocus());
    Enter(*f.button);  // the focus wins over the mouse
    const QImage focused = f.Shown();
    EXPECT_EQ(focused.pixel(1, 1), kNormal);

    // The caption's ink, and the pixels the focus adds: black, around it.
    QRect ink;
    QRect frame;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (plain.pixel(x, y) != kNormal) ink |= QRect(x, y, 1, 1);
            if (focused.pixel(x, y) != plain.pixel(x, y)) {
                EXPECT_EQ(focused.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
                frame |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(frame.contains(ink));
    EXPECT_GE(ink.left() - frame.left(), 3);
    EXPECT_GE(frame.right() - ink.right(), 3);
    EXPECT_GE(ink.top() - frame.top(), 3);
    EXPECT_GE(frame.bottom() - ink.bottom(), 3);
    EXPECT_LE(ink.left() - frame.left(), 6);
    EXPECT_LE(frame.right() - ink.right(), 6);
}

TEST(ACaptionButton, MaskedPixelsShowWhatLiesBehind) {
    Fixture f;
    // Light pixels of a mask keep what is behind: here the left 20 columns.
    QImage keep(100, 30, QImage::Format_RGB32);
    keep.fill(Qt::black);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) keep.setPixel(x, y, qRgb(255, 255, 255));

    EXPECT_EQ(f.Shown().pixel(5, 5), kNormal);  // no mask: the whole picture
    f.button->SetMaskBits(keep);
    ASSERT_TRUE(f.button->HasMask());
    EXPECT_EQ(f.Shown().pixel(5, 5), kParent);
    EXPECT_EQ(f.Shown().pixel(19, 29), kParent);
    EXPECT_EQ(f.Shown().pixel(20, 5), kNormal);
    f.button->setDown(true);
    EXPECT_EQ(f.Shown().pixel(0, 10), kParent);  // the frame too stays behind the mask
    EXPECT_EQ(f.Shown().pixel(50, 10), kPressed);
}

TEST(ACaptionButton, LoadsSkinPicturesAndMask) {
    Fixture f;
    EXPECT_TRUE(f.button->LoadBitmaps(303, 0, 301));
    EXPECT_FALSE(f.button->LoadMask(999));  // no such picture: no mask flag
    EXPECT_FALSE(f.button->HasMask());
    EXPECT_TRUE(f.button->LoadMask(302));
    f.button->SizeToContent();
    EXPECT_EQ(f.button->size(), QSize(150, 28));
    // The wide button's mask rounds its corners off.
    EXPECT_EQ(f.parent.grab(QRect(10, 10, 1, 1)).toImage().pixel(0, 0), kParent);
    EXPECT_EQ(f.parent.grab(QRect(85, 12, 1, 1)).toImage().pixel(0, 0),
              updater::skin::SkinPictures::Image(303).pixel(75, 2));
}

}  // namespace
