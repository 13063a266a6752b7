/*
 * Reads a unit's phone book into plain records and holds the rules for sorting and accepting
 * entries. Read makes the server calls; Sort works on the copy it returned, and Refusal tests text
 * without asking the server.
 */
#include "program/dialogs/telephone/PhonebookEntries.h"

#include <algorithm>

#include "program/client/ServerError.h"
#include "program/shell/TakenCharacters.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

std::vector<PhonebookEntry> PhonebookEntries::Read(const ITANDUPhoneBookProxy& book) {
    std::int16_t count = 0;
    check(book.get_EntryCount(&count));
    std::vector<PhonebookEntry> entries;
    // The server numbers entries from 1, so the loop runs up to and including count; an empty book
    // gives an empty vector.
    for (std::int16_t index = 1; index <= count; ++index) {
        platform::UString name;
        platform::UString number;
        std::int16_t speedDial = 0;
        check(book.get_EntryName(index, &name));
        check(book.get_EntryNumber(index, &number));
        check(book.get_EntrySpeedDial(index, &speedDial));
        entries.push_back(
            {speedDial, QString::fromStdU16String(name), QString::fromStdU16String(number)});
    }
    return entries;
}

void PhonebookEntries::Sort(std::vector<PhonebookEntry>& entries, int field) {
    std::stable_sort(entries.begin(), entries.end(),
                     [field](const PhonebookEntry& a, const PhonebookEntry& b) {
                         switch (field) {
                             case kSortByNumber:
                                 return QString::compare(a.number, b.number, Qt::CaseSensitive) < 0;
                             case kSortBySpeedDial:
                                 return a.speedDial < b.speedDial;
                             // The name order also serves a field value outside the three
                             // constants.
                             default:
                                 return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
                         }
                     });
}

bool PhonebookEntries::IsDialCharacter(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#') ||
           c == QLatin1Char('*') || c == QLatin1Char(',');
}

// The first failing test decides the text: a 17-character name with a bad number reports "Name too
// long.". Empty texts pass here, so callers that require a name or number must test for that
// themselves.
QString PhonebookEntries::Refusal(const QString& name, const QString& number) {
    if (name.size() > kMaxName) return QStringLiteral("Name too long.");
    if (number.size() > kMaxNumber) return QStringLiteral("Number too long.");
    if (!shell::IsCodePageText(name)) return QStringLiteral("Invalid character(s).");
    if (!std::all_of(number.begin(), number.end(), IsDialCharacter))
        return QStringLiteral("DTMF Values must be 0-9, #, *, or comma.");
    return {};
}

}  // namespace dialogs
