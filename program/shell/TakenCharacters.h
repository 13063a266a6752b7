#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

// Fields whose text goes to a unit take only the characters the unit keeps. A key a
// field refuses must not vanish without a word: the field's tool tip names what it
// takes, and a refused key shows that by the field at once.
namespace shell {

// Channel, preset and pod names (FilterNameKey).
QString NameCharacters();
// A unit's device name.
QString DeviceNameCharacters();
// Numbers to dial.
QString DialCharacters();
// Texts a unit keeps in its code page, Windows-1252 (phone-book names).
QString CodePageCharacters();

// Makes `rule` the field's tool tip.
void SetTakenCharacters(QWidget& field, const QString& rule);
// Shows the field's rule under the field (a label "lblTakenCharacters", a child of the
// field), as when it has just refused a key; it goes when the field loses the focus.
void ShowTakenCharacters(QWidget& field);

// Lets a typed character into `field` only when `takes` it; a refused one is dropped and
// the rule shown. Editing keys and shortcuts keep their meaning.
void TakeTypedCharacters(QLineEdit& field, std::function<bool(QChar)> takes, const QString& rule);

// Whether the units' code page holds the character.
bool IsCodePageCharacter(QChar c);
// Whether the units' code page holds every character of the text, none of them a zero.
bool IsCodePageText(const QString& text);

}  // namespace shell
