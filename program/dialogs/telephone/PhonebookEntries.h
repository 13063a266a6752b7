#pragma once

#include <QString>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace dialogs {

// One entry of a unit's phone book as the phone book dialogs show it.
struct PhonebookEntry {
    int speedDial = 0;  // 0 for none
    QString name;
    QString number;
    bool operator==(const PhonebookEntry&) const = default;
};

// What the phone book forms share about a unit's phone book.
class PhonebookEntries {
  public:
    static constexpr int kMaxEntries = 20;
    static constexpr int kMaxName = 16;
    static constexpr int kMaxNumber = 44;
    // The sort fields of the list.
    static constexpr int kSortByName = 0;
    static constexpr int kSortByNumber = 1;
    static constexpr int kSortBySpeedDial = 2;

    // Every entry, from the first; a refusal of the server throws ServerError.
    static std::vector<PhonebookEntry> Read(const TANDUServeLib::ITANDUPhoneBookProxy& book);

    // Sorts ascending by `field`: the name ignoring letter case, the number as text with
    // letter case significant, or the speed-dial number (0 for none). Entries that compare
    // equal keep their order.
    static void Sort(std::vector<PhonebookEntry>& entries, int field);

    // The text the phone book itself would refuse the entry with, or an empty text when
    // it would take it. Typed names and numbers are filtered, but pasted text is not.
    static QString Refusal(const QString& name, const QString& number);

    static bool IsDialCharacter(QChar c);
};

}  // namespace dialogs
