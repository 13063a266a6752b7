#pragma once

#include <QLineEdit>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <utility>
#include <vector>

#include "program/shell/MovieView.h"

class QSvgRenderer;

namespace shell {

// What the two system views share: the drawing's layers (the empty start at
// "BlankStart", the unit from "IntroStart"), its named areas, the status line, the
// online light, channel labels edited in place, device labels and icons, and the
// commands every model understands. Each model places its own parts and answers its
// own targets.
class SystemMovieView : public MovieView {
  public:
    // The drawing's own size; areas and targets are in its units.
    static constexpr double kDrawingWidth = 800;
    static constexpr double kDrawingHeight = 560;

    ~SystemMovieView() override;

    void GotoLabel(const QString& label) override;
    void Play() override;

    // An area the drawing names, in the view's coordinates; empty when it has none.
    QRectF areaOf(const QString& id) const;
    // Whether the unit is shown (from "IntroStart") rather than the empty start.
    bool showsUnit() const { return label() == u"IntroStart"; }

    QString statusText() const { return statusShown_ ? status_ : QString(); }
    bool online() const { return online_; }
    bool dialerVisible() const { return dialerVisible_; }
    bool telcoEnabled() const { return telcoEnabled_; }
    // The label of a channel ("M3") as the program last sent it.
    QString channelLabel(const QString& code) const { return channelLabels_.value(code); }
    // The external device on a target: its label and its tag.
    QString deviceLabel(const QString& target) const { return deviceLabels_.value(target); }
    QString deviceIcon(const QString& target) const { return deviceIcons_.value(target); }
    // The editor of a channel label while one is edited, else null.
    QLineEdit* labelEditor() const { return editor_; }
    // What the tile under a point of the view says in whole (its title, label, device
    // and the device's kind, one a line), as its tip shows it; "" off the tiles.
    QString tipAt(QPointF point) const;

  protected:
    SystemMovieView(unsigned id, const QByteArray& drawing, QWidget* parent);

    // What lies under a point of the drawing: the model's target name or channel
    // code, "" where there is none.
    virtual QString targetAt(QPointF point) const = 0;
    // A left click at a point of the drawing.
    virtual void clickAt(QPointF point) = 0;
    // The model's own parts, over the drawing's unit layer.
    virtual void paintUnit(QPainter& painter) = 0;
    // Commands only one model knows; the others are ignored.
    virtual void runModelCommand(const QStringList& parts) { (void)parts; }
    // "DropTarget" and "DropIcon": the device label and tag of a target.
    virtual void setDeviceLabel(const QString& target, const QString& label);
    virtual void setDeviceIcon(const QString& target, const QString& tag);
    // "ResetIcon": no device on any channel.
    virtual void resetIcons();
    void storeDeviceLabel(const QString& target, const QString& label);
    void storeDeviceIcon(const QString& target, const QString& tag);

    // The named area in the drawing's units; empty when the drawing lacks it.
    QRectF area(const QString& id) const;
    bool hits(const QString& id, QPointF point) const { return area(id).contains(point); }
    // A channel tile: the square at its left (its symbol) and the text beside it.
    static QRectF symbolOf(const QRectF& tile);
    static QRectF textOf(const QRectF& tile);

    // Painting aids, all in the drawing's units.
    struct Tile {
        QString area;
        QString symbol;  // short text in the symbol square
        QString title;   // shown dimmed while the channel has no label
        QString channelLabel;
        QString deviceTarget;  // whose device label and icon it shows, or ""
        bool enabled = true;
    };
    void paintTile(QPainter& painter, const Tile& tile) const;
    void paintCheck(QPainter& painter, const QString& area, const QString& caption,
                    bool checked) const;
    void paintButton(QPainter& painter, const QString& area, const QString& caption) const;
    void paintChoice(QPainter& painter, const QString& area, bool chosen) const;

    void setChannelLabel(const QString& code, const QString& text);
    // Edits the label of channel `number` of group `letter` in place over `area`'s
    // text; Return sends "SetLabel" with "letter|number|label", Escape drops it.
    void editLabel(const QString& letter, int number, const QString& area);

    void runCommand(const QStringList& parts) final;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointF toDrawing(QPointF point) const;
    QRectF toView(const QRectF& area) const;
    void findTarget(const QStringList& parts);
    void closeEditor(bool commit);

    std::unique_ptr<QSvgRenderer> layers_;
    QString status_;
    bool statusShown_ = false;
    bool online_ = false;
    bool dialerVisible_ = false;
    bool telcoEnabled_ = true;
    QMap<QString, QString> channelLabels_;
    QMap<QString, QString> deviceLabels_;
    QMap<QString, QString> deviceIcons_;
    QPointer<QLineEdit> editor_;
    // The tiles last painted and their tips, in the drawing's units.
    mutable std::vector<std::pair<QRectF, QString>> tips_;
    QString editedLetter_;
    int editedNumber_ = 0;
};

}  // namespace shell
