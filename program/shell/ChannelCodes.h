#pragma once

#include <QString>

#include "idl/TANDUServeLib.h"

// How channels are named towards the movies: channel codes of the system view and
// the dialer (a group letter and the channel number, "M12"), and the target names
// of the Q47 system view ("LineInput", "MicB2").
namespace shell {

using TANDUServeLib::EGroup;

// "?" for a group without a letter.
QString GroupToLetter(EGroup group);
// Group 0 for a letter without a group; only the first character counts.
EGroup LetterToGroup(const QString& letter);

EGroup ChannelCodeGroup(const QString& code);
// Characters 2 and 3 of the code as a decimal number; 0 when they are not one.
int ChannelCodeNumber(const QString& code);

// "Mic A1" to "Mic C3" for 1 to 9, empty otherwise.
QString MicChannelName(int n);
// "MicA1" to "MicC3" for 1 to 9, "Mic" otherwise.
QString MicTargetName(int n);
// The pod letter of a microphone target ("A", "B" or "C"), empty otherwise.
QString MicTargetPod(const QString& target);
// The microphone's index within its pod, 0 when the target names none.
int MicTargetIndex(const QString& target);
bool IsMicTarget(const QString& target);
// The microphone's number from its pod and index; 0 for an unknown pod.
int PodMicNumber(const QString& pod, int index);

// The group and channel a target of the Q47 system view stands for; 0 for others.
EGroup TargetGroup(const QString& target);
int TargetChannel(const QString& target);

}  // namespace shell
