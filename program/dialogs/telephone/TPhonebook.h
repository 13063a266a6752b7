#pragma once

#include <QString>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"

namespace dialogs {

// A small reader of a unit's phone book with a current entry (from 1). Every read
// throws client::ServerError when the server refuses.
class TPhonebook {
  public:
    // Binds the reader to the unit's phone book, which announces every change of its
    // entries through `Events()`.
    explicit TPhonebook(const TANDUServeLib::ITANDUUnitObjProxy& unit);

    int Count() const;
    // An index outside 1 to Count leaves the current entry as it is.
    void Select(int index);
    int Current() const { return current_; }
    QString CurrentName() const;
    QString CurrentNumber() const;
    // The first entry whose number equals `number` ignoring case; 0 when none.
    int FindByNumber(const QString& number) const;

    client::TTANDUPhoneBook& Events() { return book_; }

  private:
    QString Name(int index) const;
    QString Number(int index) const;

    client::TTANDUPhoneBook book_;
    int current_ = 1;
};

}  // namespace dialogs
