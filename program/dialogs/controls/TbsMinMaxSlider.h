/*
 * Offers a slider control whose state is split three ways: positions_ holds the values, scale and
 * steps, input_ the measures that the geometry is built from, and look_ the colours, font and
 * flags that painting uses. Simple setters go through setLayout or setLook, which ignore an
 * unchanged value; the first also marks the geometry dirty. Setters that check a range or have
 * further effects are defined in the source file. Owners listen by filling the std::function
 * members, and an empty one is skipped.
 */
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/controls/MinMaxSliderLayout.h"
#include "program/dialogs/controls/MinMaxSliderPainter.h"
#include "program/dialogs/controls/MinMaxSliderPositions.h"

namespace controls {

class TbsMinMaxHint;

// Only under bmcsGoto does the mouse move a pointer. Under the other two a press still takes the
// focus and can count as a click, and band hints still appear on hover.
enum TbMouseControlStyle { bmcsSlideOnly, bmcsSlidePage, bmcsGoto };

// The slider for gains, levels, bands, thresholds and times: a track with a pointer,
// ticks and labels, horizontal or vertical, in real units with a step; and a second
// band with a minimum and a maximum pointer, which every dialog switches off. It
// paints into its own back buffer; the layout is redone only when a property or the
// size changed.
class TbsMinMaxSlider final : public QWidget {
  public:
    // How long a band hint stays after the arrow key is released; a new key press within that time
    // cancels the hide.
    static constexpr std::chrono::milliseconds kHintDelay{1000};

    explicit TbsMinMaxSlider(QWidget* parent = nullptr);
    ~TbsMinMaxSlider() override;

    double Position() const { return positions_.Position(); }
    // Calls OnPositionChange when positions_ reports a change, even though the call came from
    // code.
    void SetPosition(double value);
    double PositionMin() const { return positions_.PositionMin(); }
    // Redoes the geometry if the end changed, but calls no handler, unlike SetPosition.
    void SetPositionMin(double value);
    double PositionMax() const { return positions_.PositionMax(); }
    void SetPositionMax(double value);
    double Increment() const { return positions_.Increment(); }
    // Neither step size affects the geometry or the picture, so setting one causes no repaint.
    void SetIncrement(double value);
    double MinMaxIncrement() const { return positions_.MinMaxIncrement(); }
    void SetMinMaxIncrement(double value);

    TbOrientation Orientation() const { return input_.orientation; }
    // Also swaps the pointer sizes and the widget's width and height, so set the orientation
    // before sizes that are meant for the new direction.
    void SetOrientation(TbOrientation orientation);
    TbOrientationTicks OrientationTickMarks() const { return input_.tickSide; }
    void SetOrientationTickMarks(TbOrientationTicks side) { setLayout(input_.tickSide, side); }
    bool ReverseScale() const { return input_.reverseScale; }
    // The flag goes into the geometry and is also passed along with each arrow key step, so it
    // concerns the keys as well as the drawing.
    void SetReverseScale(bool on) { setLayout(input_.reverseScale, on); }
    TbPointerStyle PointerStyle() const { return input_.pointerStyle; }
    void SetPointerStyle(TbPointerStyle style) { setLayout(input_.pointerStyle, style); }
    int PointerWidth() const { return input_.pointerWidth; }
    // Values below 1 are ignored, for the height as well.
    void SetPointerWidth(int value);
    int PointerHeight() const { return input_.pointerHeight; }
    void SetPointerHeight(int value);
    TbTrackStyle TrackStyle() const { return input_.trackStyle; }
    void SetTrackStyle(TbTrackStyle style) { setLayout(input_.trackStyle, style); }
    bool FitTrackToPointer() const { return input_.fitTrackToPointer; }
    void SetFitTrackToPointer(bool on) { setLayout(input_.fitTrackToPointer, on); }
    int EndsMargin() const { return input_.endsMargin; }
    // Passed on to the layout as given, with no range check here; the same holds for the tick
    // lengths and the other margins.
    void SetEndsMargin(int value) { setLayout(input_.endsMargin, value); }
    bool ShowMajorTicks() const { return input_.showMajorTicks; }
    void SetShowMajorTicks(bool on) { setLayout(input_.showMajorTicks, on); }
    bool ShowMinorTicks() const { return input_.showMinorTicks; }
    void SetShowMinorTicks(bool on) { setLayout(input_.showMinorTicks, on); }
    int MajorTickCount() const { return input_.majorTickCount; }
    // Needs at least 2, while the minor count needs at least 1; smaller values leave the old count
    // in place.
    void SetMajorTickCount(int value);
    int MinorTickCount() const { return input_.minorTickCount; }
    void SetMinorTickCount(int value);
    int MajorTickLength() const { return input_.majorTickLength; }
    void SetMajorTickLength(int value) { setLayout(input_.majorTickLength, value); }
    int MinorTickLength() const { return input_.minorTickLength; }
    void SetMinorTickLength(int value) { setLayout(input_.minorTickLength, value); }
    TbMinorTickAlignment MinorTickAlignment() const { return input_.minorTickAlignment; }
    void SetMinorTickAlignment(TbMinorTickAlignment a) { setLayout(input_.minorTickAlignment, a); }
    int TickMargin() const { return input_.tickMargin; }
    void SetTickMargin(int value) { setLayout(input_.tickMargin, value); }
    int LabelMargin() const { return input_.labelMargin; }
    void SetLabelMargin(int value) { setLayout(input_.labelMargin, value); }
    bool ShowMinMax() const { return input_.showMinMax; }
    // Switching the band off also moves the key selection back to the main pointer.
    void SetShowMinMax(bool on);
    int MinMaxPointerWidth() const { return input_.minMaxPointerWidth; }
    // Values below 2 are ignored, for the height as well.
    void SetMinMaxPointerWidth(int value);
    int MinMaxPointerHeight() const { return input_.minMaxPointerHeight; }
    void SetMinMaxPointerHeight(int value);
    TbMinMaxTrackStyle MinMaxTrackStyle() const { return input_.minMaxTrackStyle; }
    void SetMinMaxTrackStyle(TbMinMaxTrackStyle s) { setLayout(input_.minMaxTrackStyle, s); }
    int MinMaxMargin() const { return input_.minMaxMargin; }
    void SetMinMaxMargin(int value) { setLayout(input_.minMaxMargin, value); }

    QColor PointerActiveColor() const { return look_.pointerActive; }
    void SetPointerActiveColor(const QColor& c) { setLook(look_.pointerActive, c); }
    QColor PointerInactiveColor() const { return look_.pointerInactive; }
    void SetPointerInactiveColor(const QColor& c) { setLook(look_.pointerInactive, c); }
    bool ShowIndicator() const { return look_.showIndicator; }
    void SetShowIndicator(bool on) { setLook(look_.showIndicator, on); }
    QColor TrackColor() const { return look_.track; }
    void SetTrackColor(const QColor& c) { setLook(look_.track, c); }
    QColor MajorTickColor() const { return look_.majorTick; }
    void SetMajorTickColor(const QColor& c) { setLook(look_.majorTick, c); }
    QColor MinorTickColor() const { return look_.minorTick; }
    void SetMinorTickColor(const QColor& c) { setLook(look_.minorTick, c); }
    bool ShowLabels() const { return look_.showLabels; }
    // The major ticks' labels as drawn now: text and box, in the control's pixels.
    std::vector<std::pair<QString, QRect>> LabelBoxes();
    // Changes only the drawing. The room for labels is measured when the slider is next shown or
    // its minimum size hint is asked for.
    void SetShowLabels(bool on) { setLook(look_.showLabels, on); }
    QFont LabelFont() const { return look_.labelFont; }
    void SetLabelFont(const QFont& font) { setLook(look_.labelFont, font); }
    int LabelPrecision() const { return look_.labelPrecision; }
    void SetLabelPrecision(int value) { setLook(look_.labelPrecision, value); }
    bool ShowFocusRect() const { return look_.showFocusRect; }
    void SetShowFocusRect(bool on) { setLook(look_.showFocusRect, on); }
    // Writing it also sets the control's colour.
    QColor BackGroundColor() const { return look_.background; }
    void SetBackGroundColor(const QColor& colour);
    QColor MinMaxMinColor() const { return look_.minMaxMin; }
    void SetMinMaxMinColor(const QColor& c) { setLook(look_.minMaxMin, c); }
    QColor MinMaxMaxColor() const { return look_.minMaxMax; }
    void SetMinMaxMaxColor(const QColor& c) { setLook(look_.minMaxMax, c); }
    QColor MinMaxTrackColor() const { return look_.minMaxTrack; }
    void SetMinMaxTrackColor(const QColor& c) { setLook(look_.minMaxTrack, c); }
    bool MinMaxSolidFill() const { return look_.minMaxSolidFill; }
    void SetMinMaxSolidFill(bool on) { setLook(look_.minMaxSolidFill, on); }
    QColor MinMaxSolidFillColor() const { return look_.minMaxSolidFillColor; }
    void SetMinMaxSolidFillColor(const QColor& c) { setLook(look_.minMaxSolidFillColor, c); }
    TbMinMaxPointerStyle MinMaxPointerStyle() const { return look_.minMaxPointerStyle; }
    void SetMinMaxPointerStyle(TbMinMaxPointerStyle s) { setLook(look_.minMaxPointerStyle, s); }

    TbMouseControlStyle MouseControlStyle() const { return mouseStyle_; }
    // Read afresh at each mouse event, so a change in the middle of a drag stops the pointer from
    // following.
    void SetMouseControlStyle(TbMouseControlStyle style) { mouseStyle_ = style; }
    QString MinMaxMinLabel() const { return minLabel_; }
    // Used when the hint is next shown; one already on screen keeps its text until then.
    void SetMinMaxMinLabel(const QString& text) { minLabel_ = text; }
    QString MinMaxMaxLabel() const { return maxLabel_; }
    void SetMinMaxMaxLabel(const QString& text) { maxLabel_ = text; }
    // Set only to skip asking for the background to be erased; the buffer fills it.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) { transparent_ = on; }
    bool TabStop() const { return tabStop_; }
    // Decides whether Tab can reach the slider; a click gives it the focus either way.
    void SetTabStop(bool on);
    // Kept for the forms that set them; they change nothing.
    bool ShowMinMaxHint = false;
    QCursor MinMaxCursor;
    bool MinMaxUserCanMove = true;

    std::function<void()> OnPositionChange;
    // Called on the release of any mouse button inside the slider, even at the end of a drag.
    std::function<void()> OnClick;
    // Receives both band values, whichever of the two pointers moved. They are read after the
    // change has been made.
    std::function<void(double minPos, double maxPos)> OnMinMaxPositionChange;
    // Called after OnClick for the same release, when both press and release lay on the band
    // outside the track.
    std::function<void()> OnMinMaxClick;
    std::function<void()> OnMinMaxMinDblClick;
    std::function<void()> OnMinMaxMaxDblClick;
    // Published for the forms; never raised.
    std::function<void()> OnMinMaxChange;

    // The band's pointers and the part the keys move.
    double BandMin() const { return positions_.BandMin(); }
    double BandMax() const { return positions_.BandMax(); }
    // Arrow keys move this part; a mouse press on a pointer, the Tab key and some setters change
    // it.
    SliderPart SelectedPart() const { return positions_.Selected(); }
    bool draggingMain() const { return dragMain_; }
    // The geometry as the next paint uses it.
    const MinMaxSliderLayout& Layout();
    // Across the track, the room its figures take (from the slider's font), so that a
    // layout leaves it before the slider is shown.
    QSize minimumSizeHint() const override;
    // The hint window while it is shown.
    TbsMinMaxHint* Hint() const { return hint_.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Grows the slider across its track until its labels lie inside it: they keep
    // their font, the slider takes the room.
    void MakeRoomForLabels();
    // Stores a value that the geometry depends on; `field` has to be a member of input_. The
    // layout is only marked dirty, so a form that sets ten properties in a row pays for one
    // rebuild at the next use. Both arguments share T, so their types must match exactly.
    template <typename T>
    void setLayout(T& field, const T& value) {
        if (field == value) return;
        field = value;
        layoutDirty_ = true;
        update();
    }
    // Stores a value used for drawing only. It leaves the layout as it is, so anything the
    // geometry is built from must go through setLayout instead.
    template <typename T>
    void setLook(T& field, const T& value) {
        if (field == value) return;
        field = value;
        update();
    }
    // The argument is the answer from positions_; false means neither a repaint nor a handler
    // call.
    void positionChanged(bool fire);
    void bandChanged(bool fire);
    void scaleChanged();
    // Picks the coordinate that runs along the track, x when horizontal and y when vertical, as
    // PixelToValue expects.
    int along(const QPoint& point) const;
    // Not const, because asking for the layout may rebuild it.
    std::optional<SliderPart> bandPointerAt(const QPoint& point);
    void showHint(SliderPart part);
    void hideHint();

    MinMaxSliderPositions positions_;
    // Holds copies of the scale's ends from positions_ and of the widget's size. scaleChanged
    // refreshes the former, Layout() the latter.
    SliderLayoutInput input_;
    SliderLook look_;
    // Null until the first call of Layout(), so go through that method rather than reading this
    // directly.
    std::unique_ptr<MinMaxSliderLayout> layout_;
    bool layoutDirty_ = true;
    // Kept between paints to save allocating it each time; its size is in device pixels, not
    // logical ones.
    QImage buffer_;
    TbMouseControlStyle mouseStyle_ = bmcsGoto;
    QString minLabel_ = QStringLiteral("Min: ");
    QString maxLabel_ = QStringLiteral("Max: ");
    bool transparent_ = false;
    bool tabStop_ = true;
    // The three drag flags are set by a left press under bmcsGoto. The release of any button
    // clears them, as does a move without the left button.
    bool dragMain_ = false;
    bool dragMin_ = false;
    bool dragMax_ = false;
    // Remembers between press and release that the press lay on the band and off the track.
    bool pressOnBand_ = false;
    // While true, moving or leaving with the mouse does not hide the hint that the keys brought
    // up.
    bool keyHeld_ = false;
    std::unique_ptr<TbsMinMaxHint> hint_;
    // Declared after hint_ so that it is destroyed first, since its callback touches hint_.
    ClockTimer hintTimer_;
};

}  // namespace controls
