#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

class QVBoxLayout;
class QStackedWidget;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class PageButtonGroup;
}

namespace client {
class TTANDUBlock;
}

namespace dialogs {

class ChannelRow;

// What "Input Settings", "Output Settings" and "Processing Settings" share: a row per
// channel of one group on pages chosen by page buttons, "Apply to all" for the rows, and
// the rows' meters switched off when the form closes.
class ChannelSettingsForm : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    struct Kind {
        QString name;       // the form's object name
        QString className;  // section of its page in "TempSettings.ini"
        QString caption;
        int helpContext;
        unsigned flowPicture;
        TANDUServeLib::EGroup group;
        TANDUServeLib::EMeterType meterType;  // switched off at close
        bool remembersPage;
    };
    struct PageSpec {
        QString button;
        QString caption;
    };

    ~ChannelSettingsForm() override;

    // Binds the unit and builds a row (or two) per channel. Throws std::invalid_argument
    // "Unit interface is nil" for none, ServerError when the server refuses.
    void SetUnit(const Unit& unit);

    const Kind& FormKind() const { return kind_; }
    controls::PageButtonGroup* PageButtons() const { return buttons_; }
    QStackedWidget* Pages() const { return pages_; }
    const std::vector<ChannelRow*>& Rows() const { return rows_; }

    // Switches the rows' meters off at the unit before the form goes.
    void done(int result) override;

    // Opens `form` modally: at its place of this run, bound to `unit`, on its remembered
    // page. A refusal is shown through the form's presenter and opens nothing.
    static void Run(ChannelSettingsForm& form, const Unit& unit);

  protected:
    ChannelSettingsForm(Kind kind, const std::vector<PageSpec>& pages,
                        shell::MessageBoxPresenter& presenter, QWidget* parent);

    // Builds the row(s) of channel n through AddRow; `unitType` is the unit's TypeID.
    virtual void BuildChannel(const Unit& unit, int n, int unitType) = 0;
    // Puts `row` at the bottom of page `page`, wired to the form's apply-to-all.
    void AddRow(ChannelRow* row, int page);
    // The channel n's object, for apply to all and the meters at close.
    void AddChannel(const TANDUServeLib::ITANDUChannelProxy& channel);
    shell::MessageBoxPresenter& Presenter() const { return presenter_; }

  private:
    void ApplyToAll(client::TTANDUBlock& source);

    Kind kind_;
    shell::MessageBoxPresenter& presenter_;
    Unit unit_;
    controls::PageButtonGroup* buttons_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<QVBoxLayout*> pageColumns_;
    std::vector<ChannelRow*> rows_;
    std::vector<TANDUServeLib::ITANDUChannelProxy> channels_;
    bool closed_ = false;
};

}  // namespace dialogs
