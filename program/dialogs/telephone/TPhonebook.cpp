/*
 * Reads single entries of a unit's phone book straight from the server, without keeping a copy.
 * The constructor binds the book, Select moves the current entry, and the other reads go through
 * Name or Number.
 */
#include "program/dialogs/telephone/TPhonebook.h"

#include "program/client/ServerError.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TPhonebook::TPhonebook(const ITANDUUnitObjProxy& unit) {
    ITANDUPhoneBookProxy book;
    check(unit.get_TANDUPhoneBook(&book));
    book_.bind(book);
}

int TPhonebook::Count() const {
    std::int16_t count = 0;
    check(book_.object().get_EntryCount(&count));
    return count;
}

void TPhonebook::Select(int index) {
    // The range is tested against the count the server gives now, so selecting costs a server call
    // when the index is at least 1.
    if (index >= 1 && index <= Count()) current_ = index;
}

QString TPhonebook::CurrentName() const {
    return Name(current_);
}

QString TPhonebook::CurrentNumber() const {
    return Number(current_);
}

int TPhonebook::FindByNumber(const QString& number) const {
    const int count = Count();
    for (int index = 1; index <= count; ++index)
        if (Number(index).compare(number, Qt::CaseInsensitive) == 0) return index;
    return 0;
}

QString TPhonebook::Name(int index) const {
    platform::UString name;
    check(book_.object().get_EntryName(static_cast<std::int16_t>(index), &name));
    return QString::fromStdU16String(name);
}

QString TPhonebook::Number(int index) const {
    platform::UString number;
    check(book_.object().get_EntryNumber(static_cast<std::int16_t>(index), &number));
    return QString::fromStdU16String(number);
}

}  // namespace dialogs
