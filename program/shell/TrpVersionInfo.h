#pragma once

#include <QString>

namespace shell {

// The running program's own version texts, read once when created, in the order
// CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
// LegalTradeMark, OriginalFileName, ProductName, ProductVersion, Comments. The
// program's version record gives FileVersion and ProductVersion; a text that is not
// there stays empty, and a program without a record leaves all ten empty.
class TrpVersionInfo {
  public:
    TrpVersionInfo();
    // Reads another file (tests).
    explicit TrpVersionInfo(const QString& fileName);

    const QString& CompanyName() const { return texts_[0]; }
    const QString& FileDescription() const { return texts_[1]; }
    const QString& FileVersion() const { return texts_[2]; }
    const QString& InternalName() const { return texts_[3]; }
    const QString& LegalCopyright() const { return texts_[4]; }
    const QString& LegalTradeMark() const { return texts_[5]; }
    const QString& OriginalFileName() const { return texts_[6]; }
    const QString& ProductName() const { return texts_[7]; }
    const QString& ProductVersion() const { return texts_[8]; }
    const QString& Comments() const { return texts_[9]; }

  private:
    QString texts_[10];
};

}  // namespace shell
