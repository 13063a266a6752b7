#pragma once

#include <QByteArray>
#include <QMap>
#include <QWidget>
#include <memory>

#include "program/shell/IMovie.h"

class QSvgRenderer;

namespace shell {

// The base of the native views that stand for the resource library's movies: keeps
// the movie variables, draws the movie's drawing as its background, and passes the
// movie's own commands to the host. A view acts on InCmd as soon as it is set, so
// the host can read OutArg right after.
class MovieView : public QWidget, public IMovie {
  public:
    MovieView(unsigned id, const QByteArray& drawing, QWidget* parent = nullptr);
    ~MovieView() override;

    unsigned movieId() const { return id_; }

    void SetVariable(const QString& name, const QString& value) override;
    QString GetVariable(const QString& name) const override;
    void GotoLabel(const QString& label) override;
    void Play() override;
    void SetCommandHandler(CommandHandler handler) override { handler_ = std::move(handler); }
    QWidget* Widget() override { return this; }

    QSize sizeHint() const override;

  protected:
    // Called when InCmd is set, with the command and its arguments split at "|".
    virtual void runCommand(const QStringList& parts) { (void)parts; }
    // Called after any variable changed; the default repaints.
    virtual void variableChanged(const QString& name) {
        (void)name;
        update();
    }
    // Passes one of the movie's own commands to the host.
    void sendCommand(const QString& command, const QString& args = QString());

    void paintEvent(QPaintEvent* event) override;
    // Draws what lies over the drawing.
    virtual void paintOverlay(QPainter& painter) { (void)painter; }

    QString label() const { return label_; }
    bool playing() const { return playing_; }

  private:
    unsigned id_;
    std::unique_ptr<QSvgRenderer> drawing_;
    QMap<QString, QString> variables_;
    CommandHandler handler_;
    QString label_;
    bool playing_ = false;
};

}  // namespace shell
