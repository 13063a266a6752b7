/*
 * Translates between channel groups, short channel codes such as "M05", and microphone names in
 * three pods of three. One letter table serves both directions, so group and letter stay in step.
 * Target strings are parsed by character position, then turned into a group and a channel number
 * by two functions that accept the same names. Unrecognised input yields an unknown group, zero,
 * "?" or a fallback string.
 */
#include "program/shell/ChannelCodes.h"

namespace shell {
namespace {

using namespace TANDUServeLib;

struct GroupLetter {
    EGroup group;
    char16_t letter;
};

constexpr GroupLetter kLetters[] = {
    {GRP_OUTPUT, u'O'},  {GRP_MIC, u'M'},     {GRP_PROC_BLOCK, u'P'},  {GRP_LINE_INPUT, u'L'},
    {GRP_TELCOTX, u'T'}, {GRP_TELCORX, u'R'}, {GRP_HEADSET_OUT, u'H'}, {GRP_HEADSET_IN, u'N'},
    {GRP_USB_OUT, u'D'}, {GRP_USB_IN, u'W'},
};

}  // namespace

QString GroupToLetter(EGroup group) {
    for (const GroupLetter& entry : kLetters) {
        if (entry.group == group) return QString(QChar(entry.letter));
    }
    return QStringLiteral("?");
}

// Looks at the first character only and is case-sensitive: "m" gives GRP_UNKNOWN.
EGroup LetterToGroup(const QString& letter) {
    if (letter.isEmpty()) return GRP_UNKNOWN;
    for (const GroupLetter& entry : kLetters) {
        if (letter.at(0).unicode() == entry.letter) return entry.group;
    }
    return GRP_UNKNOWN;
}

EGroup ChannelCodeGroup(const QString& code) {
    return LetterToGroup(code.left(1));
}

int ChannelCodeNumber(const QString& code) {
    // At most two characters after the letter count: "M05" gives 5, "M123" gives 12, and "M1x"
    // gives 0.
    const QString digits = code.mid(1, 2);
    if (digits.isEmpty()) return 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return 0;
    }
    return digits.toInt();
}

QString MicChannelName(int n) {
    if (n >= 1 && n <= 3) return QStringLiteral("Mic A%1").arg(n);
    if (n >= 4 && n <= 6) return QStringLiteral("Mic B%1").arg(n - 3);
    if (n >= 7 && n <= 9) return QStringLiteral("Mic C%1").arg(n - 6);
    return QString();
}

// Outside 1 to 9 the result is a bare "Mic", too short for MicTargetPod to find a pod in, so
// IsMicTarget rejects it.
QString MicTargetName(int n) {
    if (n >= 1 && n <= 3) return QStringLiteral("MicA%1").arg(n);
    if (n >= 4 && n <= 6) return QStringLiteral("MicB%1").arg(n - 3);
    if (n >= 7 && n <= 9) return QStringLiteral("MicC%1").arg(n - 6);
    return QStringLiteral("Mic");
}

QString MicTargetPod(const QString& target) {
    if (target.size() < 4) return QString();
    // Upper-casing lets "Micb2" pass and hands PodMicNumber the capital it compares against.
    const QChar pod = target.at(3).toUpper();
    return pod == u'A' || pod == u'B' || pod == u'C' ? QString(pod) : QString();
}

int MicTargetIndex(const QString& target) {
    if (MicTargetPod(target).isEmpty() || target.size() < 5) return 0;
    const QChar index = target.at(4);
    return index >= u'0' && index <= u'9' ? index.unicode() - u'0' : 0;
}

bool IsMicTarget(const QString& target) {
    return !MicTargetPod(target).isEmpty() && MicTargetIndex(target) != 0;
}

// Reverses the numbering of MicTargetName: pod B, index 2 gives 5, which that function names
// "MicB2".
int PodMicNumber(const QString& pod, int index) {
    if (pod == u"A") return index;
    if (pod == u"B") return index + 3;
    if (pod == u"C") return index + 6;
    return 0;
}

EGroup TargetGroup(const QString& target) {
    if (target == u"LineInput" || target == u"RecordInput") return GRP_LINE_INPUT;
    if (target == u"LineOutput" || target == u"RecordOutput") return GRP_OUTPUT;
    if (IsMicTarget(target)) return GRP_MIC;
    return GRP_UNKNOWN;
}

// Zero means no channel, returned for the same targets that TargetGroup calls GRP_UNKNOWN.
int TargetChannel(const QString& target) {
    if (target == u"LineInput" || target == u"LineOutput") return 2;
    if (target == u"RecordInput" || target == u"RecordOutput") return 1;
    if (IsMicTarget(target)) return PodMicNumber(MicTargetPod(target), MicTargetIndex(target));
    return 0;
}

}  // namespace shell
