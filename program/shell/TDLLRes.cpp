/*
 * Opens the resource library, looks up its exported functions and serves strings, pictures and
 * movies through them by number. Create hands out an object only after the string function is
 * found and string 10 has given the unit-type mask, from which it builds the list of enabled
 * types. Each load calls the library twice, first for the length and then for the bytes. The
 * object passed to install() is the one instance() returns, so install() has to come first.
 */
#include "program/shell/TDLLRes.h"

#include <dlfcn.h>

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <limits>

#include "program/shell/MovieCatalog.h"
#include "program/shell/MovieView.h"
#include "resources/quoril/Quoril.h"

namespace shell {
namespace {

// Both bits of the table below lie inside these 20 bits; the higher one, 0x80000, is the topmost
// bit kept.
constexpr std::uint32_t kMaskBits = 0xFFFFF;

struct KnownUnitType {
    int code;
    std::uint32_t bit;
};
// The order here becomes the order of unitTypes_, and so the meaning of the indexes GetUnitType
// takes. A code that is not in this table counts as disabled.
constexpr KnownUnitType kKnownUnitTypes[] = {
    {TDLLRes::kUnitTypeQ47, 0x40000},
    {TDLLRes::kUnitTypeQ45, 0x80000},
};

// A whole decimal number of the 32-bit range, with an optional sign and spaces
// around it.
bool parseDecimal(const QString& text, std::int64_t& value) {
    // Ten digits fit 64 bits but not always 32, so 9999999999 passes this pattern and is turned
    // down by the range check below.
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]{1,10}\\s*$"));
    if (!decimal.match(text).hasMatch()) return false;
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok && value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

std::unique_ptr<TDLLRes>& installedInstance() {
    static std::unique_ptr<TDLLRes> resources;
    return resources;
}

}  // namespace

std::unique_ptr<TDLLRes> TDLLRes::Create(const QString& path, Failure& failure) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<TDLLRes> resources(new TDLLRes);
    resources->path_ = path;

    // Loaded for the whole run: never closed.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        resources->loadString_ =
            reinterpret_cast<LoadStringFunction>(::dlsym(handle, "QuorilLoadString"));
        resources->loadPicture_ =
            reinterpret_cast<LoadFunction>(::dlsym(handle, "QuorilLoadPicture"));
        resources->loadMovie_ = reinterpret_cast<LoadFunction>(::dlsym(handle, "QuorilLoadMovie"));
    }
    // Only the string function is required. Without the picture or movie function the object is
    // still made, and loadData returns empty data for that kind.
    if (!handle || !resources->loadString_) {
        failure = {Failure::Kind::LibraryNotLoaded,
                   QStringLiteral("DLL %1 failed to load").arg(path)};
        return nullptr;
    }

    const QString maskText = resources->GetLongString(10);
    std::int64_t mask = 0;
    if (!parseDecimal(maskText, mask)) {
        failure = {Failure::Kind::BadUnitTypeMask,
                   QStringLiteral("The resource library %1 gives no unit-type mask: string 10 "
                                  "is \"%2\", not a decimal number.")
                       .arg(path, maskText)};
        return nullptr;
    }
    // 262144 (0x40000) enables only the Q47 type and 786432 (0xC0000) both; a negative number such
    // as -1 becomes 0xFFFFF and also enables both.
    resources->mask_ = static_cast<std::uint32_t>(mask) & kMaskBits;
    // IsUnitTypeEnabled reads mask_, so the mask has to be stored before this loop.
    for (const KnownUnitType& type : kKnownUnitTypes) {
        if (resources->IsUnitTypeEnabled(type.code)) resources->unitTypes_.push_back(type.code);
    }
    return resources;
}

QString TDLLRes::loadString(unsigned id, int maxCharacters) const {
    // A null buffer of size 0 asks for the length alone. The real buffer is one byte longer, and
    // that byte is left out of the decoded text.
    const int length = loadString_(QuorilProgramTable, id, nullptr, 0);
    if (length <= 0) return QString();
    QByteArray buffer(length + 1, '\0');
    loadString_(QuorilProgramTable, id, buffer.data(), length + 1);
    QString text = QString::fromUtf8(buffer.constData(), length);
    // The limit counts UTF-16 units after decoding, not bytes: 255 letters of two bytes each still
    // fit GetString.
    if (text.size() > maxCharacters) {
        qsizetype keep = maxCharacters;
        // Never keep half of a character that takes two units.
        if (text.at(keep - 1).isHighSurrogate()) --keep;
        text.truncate(keep);
    }
    return text;
}

QString TDLLRes::GetString(unsigned id) const {
    return loadString(id, 255);
}
QString TDLLRes::GetLongString(unsigned id) const {
    return loadString(id, 1024);
}

QByteArray TDLLRes::loadData(LoadFunction function, unsigned id) {
    if (!function) return QByteArray();
    const int length = function(id, nullptr, 0);
    if (length <= 0) return QByteArray();
    QByteArray data(length + 1, '\0');
    function(id, data.data(), length + 1);
    // Drops the extra byte, so the size is that of the drawing itself.
    data.truncate(length);
    return data;
}

QByteArray TDLLRes::LoadPictureSvg(unsigned id) const {
    return loadData(loadPicture_, id);
}

QPixmap TDLLRes::LoadBitmap(unsigned id) const {
    QSvgRenderer renderer(LoadPictureSvg(id));
    // A missing picture arrives here as empty data, which makes the renderer invalid just as an
    // unreadable drawing does.
    if (!renderer.isValid()) return QPixmap();
    QPixmap pixmap(renderer.defaultSize());
    // A new pixmap has undefined contents, so without this the places the drawing leaves free
    // would show random pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QByteArray TDLLRes::LoadMovieDrawing(unsigned id) const {
    return loadData(loadMovie_, id);
}

std::unique_ptr<MovieView> TDLLRes::LoadMovie(unsigned id) const {
    const QByteArray drawing = LoadMovieDrawing(id);
    if (drawing.isEmpty()) return nullptr;
    return MovieCatalog::create(id, drawing);
}

int TDLLRes::GetUnitType(int index) const {
    return index >= 0 && index < UnitTypeCount() ? unitTypes_[static_cast<std::size_t>(index)] : 0;
}

QString TDLLRes::GetUnitTypeName(int index) const {
    // An index outside the list gives code 0, which finds a name only if one was set for 0.
    auto name = unitTypeNames_.find(GetUnitType(index));
    return name == unitTypeNames_.end() ? QString() : name->second;
}

bool TDLLRes::IsUnitTypeEnabled(int unitType) const {
    for (const KnownUnitType& type : kKnownUnitTypes) {
        if (type.code == unitType) return (mask_ & type.bit) != 0;
    }
    return false;
}

void TDLLRes::SetUnitTypeName(int unitType, const QString& name) {
    unitTypeNames_[unitType] = name;
}

TDLLRes& TDLLRes::instance() {
    if (!installedInstance()) qFatal("The resource library was asked for before it was loaded");
    return *installedInstance();
}
bool TDLLRes::installed() {
    return installedInstance() != nullptr;
}
void TDLLRes::install(std::unique_ptr<TDLLRes> resources) {
    // An instance installed earlier is destroyed here, and references taken from instance() end
    // with it.
    installedInstance() = std::move(resources);
}

}  // namespace shell
