#include "program/main/ConnectionList.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <array>

#include "platform/com/ErrorInfo.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDULocator.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/TDLLRes.h"

namespace shell {
namespace {

using namespace TANDUServeLib;

constexpr int kUnitTypeQ47 = 2;
constexpr int kUnitTypeQ45 = 13;
constexpr std::uint16_t kLockFailedCode = 7;
// The error sign: a unit the program cannot open.
constexpr unsigned kUnsupportedPicture = 240;

// The pictures of the list in table order: Q47 network, serial, USB (free, in use),
// then the same for the Q45.
constexpr std::array<unsigned, ConnectionList::kImageCount> kImagePictures = {
    219, 220, 221, 222, 217, 218, 227, 216, 224, 225, 228, 226};

// Gives the locator's list back on every way out of a rebuild.
class LockRelease {
  public:
    explicit LockRelease(const ITANDULocatorProxy& locator) : locator_(locator) {}
    ~LockRelease() {
        if (platform::com::failed(locator_.put_Lock(platform::com::VARIANT_FALSE))) {
            // Nothing to tell: a server that has gone holds no list either.
            (void)platform::com::takeErrorInfo();
        }
    }
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;

  private:
    const ITANDULocatorProxy& locator_;
};

bool readInUse(const ConnectionList::Connection& connection) {
    platform::com::VariantBool inUse;
    client::check(connection.get_InUse(&inUse));
    return inUse.isTrue();
}

}  // namespace

// Raises the hold count for its life; the end of the last hold runs a rebuild that
// was asked for meanwhile.
class ConnectionList::Hold {
  public:
    explicit Hold(ConnectionList& list) : list_(list) { ++list_.hold_; }
    ~Hold() { list_.endHold(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    ConnectionList& list_;
};

ConnectionList::ConnectionList(client::TTANDULocator& locator, MessageBoxPresenter& presenter,
                               ErrorLog& log, QList<QIcon> images, QWidget* parent)
    : QWidget(parent),
      locator_(locator),
      presenter_(presenter),
      log_(log),
      images_(std::move(images)) {
    setObjectName(QStringLiteral("ConnectionList"));
    olstLocator_ = new QListWidget(this);
    olstLocator_->setObjectName(QStringLiteral("olstLocator"));
    olstLocator_->setIconSize(QSize(16, 16));
    olstLocator_->setSelectionMode(QAbstractItemView::SingleSelection);
    olstLocator_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(olstLocator_);
    connect(olstLocator_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onItemClicked(item); });
}

ConnectionList::~ConnectionList() = default;

int ConnectionList::ImageIndex(EVTConnectionType type, eObjectType unitType, bool inUse) {
    int row = 0;
    switch (type) {
        case CONN_TCP:
            row = 0;
            break;
        case CONN_SERIAL:
            row = 1;
            break;
        case CONN_USB:
            row = 2;
            break;
        default:
            return -1;
    }
    int first = 0;
    if (unitType == kUnitTypeQ47) {
        first = 0;
    } else if (unitType == kUnitTypeQ45) {
        first = 6;
    } else {
        return -1;
    }
    return first + row * 2 + (inUse ? 1 : 0);
}

QList<QIcon> ConnectionList::LoadImages(const TDLLRes& resources) {
    QList<QIcon> images;
    for (std::size_t index = 0; index < kImagePictures.size(); ++index) {
        const int unitType = index < 6 ? kUnitTypeQ47 : kUnitTypeQ45;
        const unsigned picture =
            resources.IsUnitTypeEnabled(unitType) ? kImagePictures[index] : kImagePictures[0];
        images.append(QIcon(resources.LoadBitmap(picture)));
    }
    images.append(QIcon(resources.LoadBitmap(kUnsupportedPicture)));
    return images;
}

ConnectionList::Connection ConnectionList::connectionAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return {};
    return entries_[static_cast<std::size_t>(row)].connection;
}

void ConnectionList::setImage(QListWidgetItem* item, const Entry& entry, bool inUse) const {
    const int index = ImageIndex(entry.type, entry.unitType, inUse);
    item->setData(kImageIndexRole, index);
    item->setIcon(index >= 0 && index < images_.size() ? images_[index] : QIcon());
    // A unit of a model the program does not open says so before it is clicked.
    if (entry.unitType != kUnitTypeQ47 && entry.unitType != kUnitTypeQ45) {
        item->setToolTip(unsupportedText());
        if (kUnsupportedImage < images_.size()) item->setIcon(images_[kUnsupportedImage]);
    }
}

void ConnectionList::refreshConnectionList() {
    if (hold_ > 0 || refreshing_) {
        refreshWanted_ = true;
        return;
    }
    // A change announced while a refusal's box was up is read once the box is gone.
    do {
        refreshWanted_ = false;
        refreshing_ = true;
        client::runServerCommand(presenter_, [this] { rebuild(); });
        refreshing_ = false;
    } while (refreshWanted_ && hold_ == 0);
}

void ConnectionList::rebuild() {
    const ITANDULocatorProxy locator = locator_.object();
    if (!locator) return;
    const LockRelease release(locator);
    const platform::com::HRESULT locked = locator.put_Lock(platform::com::VARIANT_TRUE);
    if (platform::com::failed(locked)) {
        client::ServerError error = client::ServerError::fromResult(locked);
        if (error.serverCode() != kLockFailedCode) throw error;
        // Another party holds the list: the one shown stays until the next change.
        log_.addLine(error.text());
        return;
    }

    // The new list is read whole before the old one goes, so a failure keeps the old.
    std::vector<Entry> fresh;
    QStringList names;
    std::vector<bool> uses;
    for (const EVTConnectionType type : {CONN_SERIAL, CONN_USB, CONN_TCP}) {
        Connection connection;
        client::check(locator.get_GetFirstConnection(type, &connection));
        while (connection) {
            Entry entry;
            entry.connection = connection;
            client::check(connection.get_ConnectionType(&entry.type));
            client::check(connection.get_TypeID(&entry.unitType));
            platform::UString name;
            client::check(connection.get_Name(&name));
            names.append(QString::fromStdU16String(name));
            uses.push_back(readInUse(connection));
            fresh.push_back(std::move(entry));
            Connection next;
            client::check(locator.get_GetNextConnection(type, connection.dispatch(), &next));
            connection = std::move(next);
        }
    }

    olstLocator_->clear();
    entries_ = std::move(fresh);
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        auto* item = new QListWidgetItem(names[static_cast<int>(row)]);
        setImage(item, entries_[row], uses[row]);
        olstLocator_->addItem(item);
    }
}

void ConnectionList::updateConnectionImages() {
    const Hold hold(*this);
    client::runServerCommand(presenter_, [this] {
        for (std::size_t row = 0; row < entries_.size(); ++row) {
            QListWidgetItem* item = olstLocator_->item(static_cast<int>(row));
            if (item == nullptr) continue;
            setImage(item, entries_[row], readInUse(entries_[row].connection));
        }
    });
}

void ConnectionList::onItemClicked(QListWidgetItem* item) {
    const Hold hold(*this);
    // A copy: the connection stays referenced while the connect runs.
    const Connection connection = connectionAt(olstLocator_->row(item));
    if (!connection) return;
    client::runServerCommand(presenter_, [&] {
        if (readInUse(connection)) return;
        if (connectTo_) connectTo_(connection);
    });
}

void ConnectionList::endHold() {
    if (hold_ > 0) --hold_;
    if (hold_ == 0 && refreshWanted_) refreshConnectionList();
}

}  // namespace shell
