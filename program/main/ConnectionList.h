#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

class QListWidget;
class QListWidgetItem;

namespace client {
class TTANDULocator;
}

namespace shell {

class ErrorLog;
class MessageBoxPresenter;
class TDLLRes;

// The "Connections" page's list `olstLocator`: one item per connection the device
// server's locator knows, serial ones first, then USB, then network, each showing the
// connection's name and a picture of its unit type, link and use. A click on a free
// connection connects to it through the window.
//
// While the hold count is above zero (a click is being handled or the pictures are
// being set) the list is not rebuilt: a change announced meanwhile is remembered and
// the list is rebuilt when the hold ends. Refusals of the server are shown in the error
// box; a locator whose list another party holds ("Lock Failed") leaves the list as it
// was and adds an error-log line.
class ConnectionList final : public QWidget {
  public:
    using Connection = TANDUServeLib::ITANDUConnectionProxy;
    using ConnectTo = std::function<bool(const Connection&)>;

    static constexpr int kImageCount = 12;
    // After the table's pictures, `images` may hold the sign of a unit type the program
    // does not support (LoadImages gives it).
    static constexpr int kUnsupportedImage = kImageCount;
    // The tip of such a connection, which says so before it is clicked.
    static QString unsupportedText() { return QStringLiteral("This unit type is not supported."); }
    // The item role holding the index of the item's picture (-1: none).
    static constexpr int kImageIndexRole = Qt::UserRole + 1;

    // `images` are the pictures of LoadImages: the table's twelve, then the sign of an
    // unsupported unit type; `locator` is the window's locator wrapper, read when the
    // list is rebuilt.
    ConnectionList(client::TTANDULocator& locator, MessageBoxPresenter& presenter, ErrorLog& log,
                   QList<QIcon> images, QWidget* parent = nullptr);
    ~ConnectionList() override;

    // What a click on a free connection calls (the window's ConnectTo).
    void setConnectTo(ConnectTo connectTo) { connectTo_ = std::move(connectTo); }

    // Rebuilds the list from the locator (or, during a hold, once the hold ends).
    void refreshConnectionList();
    // Sets each item's picture again from its connection's current use.
    void updateConnectionImages();

    int holdCount() const { return hold_; }
    QListWidget* olstLocator() const { return olstLocator_; }
    // The connection of row `row`, null outside the list.
    Connection connectionAt(int row) const;

    // The picture of a connection: by link kind (CONN_TCP, CONN_SERIAL, CONN_USB), unit
    // type (2 or 13) and use; -1 for any other link or unit type.
    static int ImageIndex(TANDUServeLib::EVTConnectionType type,
                          TANDUServeLib::eObjectType unitType, bool inUse);
    // The twelve pictures from the resource library; those of a unit type it does not
    // enable are all the first one. Then the sign of an unsupported unit type.
    static QList<QIcon> LoadImages(const TDLLRes& resources);

  private:
    struct Entry {
        Connection connection;
        TANDUServeLib::EVTConnectionType type = TANDUServeLib::CONN_NONE;
        TANDUServeLib::eObjectType unitType = TANDUServeLib::ID_TANDUNone;
    };
    class Hold;

    void onItemClicked(QListWidgetItem* item);
    void rebuild();
    void endHold();
    void setImage(QListWidgetItem* item, const Entry& entry, bool inUse) const;

    client::TTANDULocator& locator_;
    MessageBoxPresenter& presenter_;
    ErrorLog& log_;
    QList<QIcon> images_;
    QListWidget* olstLocator_;
    // Row i of the list is entries_[i]; holds the items' connection references.
    std::vector<Entry> entries_;
    ConnectTo connectTo_;
    int hold_ = 0;
    bool refreshing_ = false;
    bool refreshWanted_ = false;
};

}  // namespace shell
