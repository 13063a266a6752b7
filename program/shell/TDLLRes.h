#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace shell {

class MovieView;

// The resource library beside the program (libQuoril.so): the program's texts,
// pictures and movies by number, and the unit models this installation offers.
// One instance, loaded before any window exists, serves the whole run; the library
// stays loaded until the process ends.
class TDLLRes {
  public:
    // Why Create failed, with the text to show.
    struct Failure {
        enum class Kind { LibraryNotLoaded, BadUnitTypeMask } kind;
        QString message;
    };

    // Unit types the program knows, in list order, with the mask bit enabling each.
    static constexpr int kUnitTypeQ47 = 2;
    static constexpr int kUnitTypeQ45 = 13;

    // Loads the library and reads its unit-type mask (string 10, a decimal number,
    // cut to its low 20 bits). Null with `failure` set when the library cannot be
    // loaded ("DLL <path> failed to load") or string 10 is not a decimal number.
    static std::unique_ptr<TDLLRes> Create(const QString& path, Failure& failure);

    const QString& path() const { return path_; }

    // String `id`, as read into a buffer of 256 characters: at most 255 of them.
    QString GetString(unsigned id) const;
    // The same with a buffer of 1025 characters: at most 1024.
    QString GetLongString(unsigned id) const;

    // Picture `id` (a drawing) at its own size; a null pixmap when the library has
    // no such picture.
    QPixmap LoadBitmap(unsigned id) const;
    // The drawing itself, to draw at any size; empty when missing.
    QByteArray LoadPictureSvg(unsigned id) const;
    // The native view of movie `id` with its drawing; null when the library has no
    // drawing for it or the program no view.
    std::unique_ptr<MovieView> LoadMovie(unsigned id) const;
    // The drawing of movie `id` alone, for a view made elsewhere; empty when missing.
    QByteArray LoadMovieDrawing(unsigned id) const;

    std::uint32_t unitTypeMask() const { return mask_; }
    int UnitTypeCount() const { return static_cast<int>(unitTypes_.size()); }
    // The code of the index-th enabled unit type (from 0); 0 outside the list.
    int GetUnitType(int index) const;
    // The current display name of the index-th enabled unit type: the name the main
    // window set last, not a copy taken when the list was made.
    QString GetUnitTypeName(int index) const;
    bool IsUnitTypeEnabled(int unitType) const;
    void SetUnitTypeName(int unitType, const QString& name);

    // The program's one instance; install() hands it over at start.
    static TDLLRes& instance();
    static bool installed();
    static void install(std::unique_ptr<TDLLRes> resources);

  private:
    using LoadFunction = int (*)(unsigned id, char* buffer, int size);
    using LoadStringFunction = int (*)(int table, unsigned id, char* buffer, int size);

    TDLLRes() = default;
    QString loadString(unsigned id, int maxCharacters) const;
    static QByteArray loadData(LoadFunction function, unsigned id);

    QString path_;
    LoadStringFunction loadString_ = nullptr;
    LoadFunction loadPicture_ = nullptr;
    LoadFunction loadMovie_ = nullptr;
    std::uint32_t mask_ = 0;
    std::vector<int> unitTypes_;
    std::map<int, QString> unitTypeNames_;
};

}  // namespace shell
