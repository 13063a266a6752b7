/*
 * Writes the device described by a dragged table row onto the channels of a conferencing unit, or
 * takes a device off them, and keeps the movie's labels and icons in step. A drag stores a tag and
 * a row that hover checks and the later write both read, so the drag may end only after the drop
 * has been applied. The write splits by unit type: a Q45 is addressed by channel codes, a Q47 by
 * named targets whose line and record halves can be linked. Drops and clears run through one
 * wrapper, which rereads the labels from the unit when the command does not succeed.
 */
#include "program/devices/DeviceApplier.h"

#include <array>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/IMovie.h"
#include "program/shell/MovieCommand.h"

namespace devices {

using namespace TANDUServeLib;
using client::check;

namespace {

// Filter nodes are numbered from 1 to this count, both in the row's column names and in the calls
// to the unit.
constexpr int kFilterCount = 3;
// A microphone whose device type reads back as this code is put into push-to-talk on a Q45.
constexpr std::int16_t kPttMicCode = 6;
constexpr std::int16_t kClearedPttThreshold = -90;
constexpr float kClearedFilterFrequency = 20;
constexpr float kClearedFilterBandwidth = 0.05f;
// The tags the Q47's line and record pairs fall back to when cleared.
constexpr std::int16_t kLinePairDefault = 1;    // "VCODEC"
constexpr std::int16_t kRecordPairDefault = 3;  // "VCR"

platform::UString ToUString(const QString& text) {
    return text.toStdU16String();
}

QString Text(const data::FieldValue& value) {
    return QString::fromStdString(value.asText());
}

QString TagOf(int code) {
    return QString::fromStdString(DeviceCodeToTag(code));
}

// Channel numbers start at 1 here and in the helpers below. The proxy is fetched anew for each
// call, and none is kept between operations.
ITANDUInputProxy InputOf(const DeviceApplier::Unit& unit, int channel) {
    ITANDUInputProxy input;
    check(unit.get_TANDUInput(static_cast<std::int16_t>(channel), &input));
    return input;
}

ITANDUOutputProxy OutputOf(const DeviceApplier::Unit& unit, int channel) {
    ITANDUOutputProxy output;
    check(unit.get_TANDUOutput(static_cast<std::int16_t>(channel), &output));
    return output;
}

ITANDUMicProxy MicOf(const DeviceApplier::Unit& unit, int channel) {
    ITANDUMicProxy mic;
    check(unit.get_TANDUMic(static_cast<std::int16_t>(channel), &mic));
    return mic;
}

ITANDUFilterProxy FilterOf(const ITANDUMicProxy& mic, int node) {
    ITANDUFilterProxy filter;
    check(mic.get_GetFilter(static_cast<std::int16_t>(node), &filter));
    return filter;
}

std::int16_t ChannelCount(const DeviceApplier::Unit& unit, EGroup group) {
    std::int16_t count = 0;
    check(unit.get_ChannelCount(group, &count));
    return count;
}

// In this code 1 and 2 name the output that carries an amplifier, and 3 stands for the
// loudspeaker. The Q47 branches use the value to find out where an amplifier currently sits.
std::int16_t AecRef(const DeviceApplier::Unit& unit) {
    std::int16_t reference = 0;
    check(unit.get_AECRef(&reference));
    return reference;
}

// Serves inputs, outputs and microphones alike, as each proxy offers get_DeviceType.
// ChannelHasDevice takes 0 to mean no device.
template <class Proxy>
std::int16_t DeviceTypeOf(const Proxy& channel) {
    std::int16_t type = 0;
    check(channel.get_DeviceType(&type));
    return type;
}

// The joining space is added even when make and model are both empty, so a channel without either
// yields a single space, not an empty string.
template <class Proxy>
QString LabelOf(const Proxy& channel) {
    platform::UString make;
    platform::UString model;
    check(channel.get_Manufacturer(&make));
    check(channel.get_Model(&model));
    return QString::fromStdU16String(make) + u' ' + QString::fromStdU16String(model);
}

template <class Proxy>
void SetMakeAndModel(const Proxy& channel, const QString& make, const QString& model) {
    check(channel.put_Manufacturer(ToUString(make)));
    check(channel.put_Model(ToUString(model)));
}

// A line input or output back to no device, or to the pair's default device.
template <class Proxy>
void ResetLineChannel(const Proxy& channel, std::int16_t deviceType, bool withEq) {
    SetMakeAndModel(channel, QString(), QString());
    // Only a Q45 output is reset without this step, matching ApplyDeviceToChannel, which writes no
    // equalizer values to a Q45 output.
    if (withEq) check(channel.EQSet(0, 0, 0));
    check(channel.put_Gain(0));
    check(channel.put_DeviceType(deviceType));
}

// The crosspoints that follow where an amplifier takes the echo canceller's reference:
// line input 2, telephone receive 1 and line input 1 to the loudspeaker (output 3),
// USB input 1 to it, and every microphone to the output `micOutput`.
void SwitchCrosspoints(const DeviceApplier::Unit& unit, EMatrixStatus sources, EMatrixStatus usb,
                       int micOutput, EMatrixStatus mics) {
    ITANDUMatrixProxy matrix;
    check(unit.get_TANDUMatrix(&matrix));
    // The arguments run source number, source group, destination number, destination group,
    // status. This call therefore switches line input 2 on its way to output 3.
    check(matrix.put_Status(2, GRP_LINE_INPUT, 3, GRP_OUTPUT, sources));
    check(matrix.put_Status(1, GRP_TELCORX, 3, GRP_OUTPUT, sources));
    check(matrix.put_Status(1, GRP_LINE_INPUT, 3, GRP_OUTPUT, sources));
    check(matrix.put_Status(1, GRP_USB_IN, 3, GRP_OUTPUT, usb));
    // The count comes from the unit, so the loop covers as many microphones as it reports.
    const std::int16_t mics_ = ChannelCount(unit, GRP_MIC);
    for (std::int16_t mic = 1; mic <= mics_; ++mic) {
        check(matrix.put_Status(mic, GRP_MIC, static_cast<std::int16_t>(micOutput), GRP_OUTPUT,
                                mics));
    }
}

// An amplifier on an output: nothing of the room goes back out of the loudspeaker, and
// the microphones stay off that output.
void AmplifierCrosspoints(const DeviceApplier::Unit& unit, int output) {
    SwitchCrosspoints(unit, MTRX_DISABLED, MTRX_DISABLED, output, MTRX_DISABLED);
}

// The loudspeaker is the reference again after an amplifier left `output` for another
// device.
void LoudspeakerCrosspoints(const DeviceApplier::Unit& unit, int output) {
    // USB input 1 is switched off the loudspeaker here, whereas ClearedCrosspoints switches it on;
    // that is the only difference between the two.
    SwitchCrosspoints(unit, MTRX_ENABLED, MTRX_DISABLED, output, MTRX_ENABLED);
}

// The loudspeaker is the reference again after a cleared output.
void ClearedCrosspoints(const DeviceApplier::Unit& unit, int output) {
    SwitchCrosspoints(unit, MTRX_ENABLED, MTRX_ENABLED, output, MTRX_ENABLED);
}

// A microphone back to no device. A Q45's also leaves push-to-talk, and learns that it
// has no device last; a Q47's first.
void ClearMicrophone(const ITANDUMicProxy& mic, bool q45) {
    SetMakeAndModel(mic, QString(), QString());
    if (!q45) check(mic.put_DeviceType(0));
    check(mic.put_PhantomPower(TGL_ON));
    check(mic.put_CoarseGain(CRS_56));
    check(mic.put_Gain(0));
    // The type has to be read before it is set to 0 below. A microphone of type 6 has push-to-talk
    // turned off and its threshold set to -90, and only then loses its type; with the order
    // reversed this test could not match.
    if (q45 && DeviceTypeOf(mic) == kPttMicCode) {
        check(mic.put_PushToTalk(0));
        check(mic.put_PushToTalkThreshold(kClearedPttThreshold));
    }
    if (q45) check(mic.put_DeviceType(0));
    for (int node = 1; node <= kFilterCount; ++node) {
        const ITANDUFilterProxy filter = FilterOf(mic, node);
        check(filter.put_Type(FT_NONE));
        check(filter.put_Frequency(kClearedFilterFrequency));
        check(filter.put_GainSlope(0));
        check(filter.put_Bandwidth(kClearedFilterBandwidth));
    }
}

// The QString a fraction of the view goes as: a decimal point whatever the locale,
// no digits beyond what it needs ("0.25").
QString Fraction(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace

// The unit and unitType callbacks must be set before a drop or clear, because those paths call
// them without testing. The movie and the presenter may be missing.
DeviceApplier::DeviceApplier(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// ---- the drag ---------------------------------------------------------------------

void DeviceApplier::BeginDrag(std::string tag, DeviceRow row) {
    tag_ = std::move(tag);
    row_ = std::move(row);
    // A new drag must not start with the target found during the previous one.
    dropTarget_.clear();
    setVariable(QStringLiteral("DragType"), QString::fromStdString(tag_));
}

// DropDevice does not end the drag itself. Calling this before the drop is applied would empty the
// tag and row it reads.
void DeviceApplier::EndDrag() {
    tag_.clear();
    row_ = DeviceRow();
    dropTarget_.clear();
}

// The movie does the hit test: it receives the position and the name of the reply to use, and its
// answer is read from the variable OutArg. The read follows the command directly, so it relies on
// the movie having set OutArg by the time the command returns. Without a movie the result is
// empty.
QString DeviceApplier::FindTarget(double x, double y, const QString& reply) {
    shell::IMovie* movie = deps_.movie ? deps_.movie() : nullptr;
    if (movie == nullptr) return QString();
    shell::SendMovieCommand(*movie, QStringLiteral("FindTarget"), Fraction(x), Fraction(y), reply);
    return movie->GetVariable(QStringLiteral("OutArg"));
}

bool DeviceApplier::DragOver(double x, double y) {
    // Cleared before any early return, so a position that hits nothing does not keep the former
    // target. A target that is found but refuses the device does stay stored.
    dropTarget_.clear();
    if (!dragging()) return false;
    dropTarget_ = FindTarget(x, y, QStringLiteral("OnDragOver"));
    if (dropTarget_.isEmpty()) return false;
    try {
        return CanDropDevice(tag_, dropTarget_);
    } catch (const client::ServerError&) {
        // A unit that cannot say what it has takes nothing; the drop would tell why.
        return false;
    }
}

// Writes nothing to the unit. It only tells the movie where the drop happened, with OnDragDrop as
// the reply; the device is applied when DropDevice is called with a target.
void DeviceApplier::Drop(double x, double y) {
    if (!dragging()) return;
    FindTarget(x, y, QStringLiteral("OnDragDrop"));
}

bool DeviceApplier::CanDropDevice(const std::string& tag, const QString& target) const {
    // A missing callback gives unit type 0, and a missing unit refuses each device.
    const int unitType = deps_.unitType ? deps_.unitType() : 0;
    const Unit unit = deps_.unit ? deps_.unit() : Unit();
    if (!unit) return false;
    // The qualified name selects the free function of the same name instead of this member. The
    // M4X is queried only on a Q45, as the && stops before the call for other types.
    return devices::CanDropDevice(unitType, tag, target.toStdString(),
                                  unitType == kUnitTypeQ45 && m4xPresent(unit));
}

void DeviceApplier::DropDevice(const QString& target) {
    if (!dragging()) return;
    dropTarget_ = target;
    // The check is made inside the wrapped change, so a unit that fails to answer it is handled
    // like a failed write. DragOver, by contrast, swallows the same error and just refuses.
    runChanging([&] {
        // Only a target that takes the dragged device gets it.
        if (!CanDropDevice(tag_, target)) return;
        if (deps_.unitType() == kUnitTypeQ47) {
            ApplyDeviceToTarget(target);
        } else if (deps_.unitType() == kUnitTypeQ45) {
            DropOnChannel(target);
        }
    });
}

// ---- a Q45 ------------------------------------------------------------------------

void DeviceApplier::DropOnChannel(const QString& code) {
    const EGroup group = shell::ChannelCodeGroup(code);
    const int number = shell::ChannelCodeNumber(code);
    // Devices that are not line level go onto the one channel they were dropped on. Line-level
    // devices may occupy several channels, so the user is asked which.
    if (!IsLineLevelTag(tag_)) {
        ApplyDeviceToChannel(group, number);
        return;
    }
    // With nobody to ask, a line-level drop changes nothing.
    if (!deps_.askAssignment) return;
    const Assignment chosen =
        deps_.askAssignment(deps_.unit(), group, number, row_.field("ped_stereo_mode").asBoolean());
    // The right side is written before the left, and on each side the input before the output. A
    // channel of 0 means not assigned: with inputRight 2, inputLeft 1 and both outputs 0, line
    // input 2 is written, then line input 1, and no output is touched.
    const std::array<std::pair<EGroup, int>, 4> order = {{{GRP_LINE_INPUT, chosen.inputRight},
                                                          {GRP_OUTPUT, chosen.outputRight},
                                                          {GRP_LINE_INPUT, chosen.inputLeft},
                                                          {GRP_OUTPUT, chosen.outputLeft}}};
    for (const auto& [each, channel] : order) {
        if (channel > 0) ApplyDeviceToChannel(each, channel);
    }
}

void DeviceApplier::ApplyDeviceToChannel(int group, int channel) {
    const Unit unit = deps_.unit();
    if (!unit) return;
    const QString make = Text(row_.field("ped_make"));
    const QString name = Text(row_.field("ped_name"));
    // Rebuilt from group and number because a line-level drop can write channels other than the
    // one it landed on.
    const QString code =
        shell::GroupToLetter(static_cast<EGroup>(group)) + QString::number(channel);
    const QString tag = QString::fromStdString(tag_);
    const auto deviceType = static_cast<std::int16_t>(DeviceTagToCode(tag_));
    // Each channel written carries its own label, also when one drop writes several.
    send(QStringLiteral("DropTarget"), code, make + u' ' + name);
    // The movie is updated ahead of the unit, so a write that fails below leaves an icon the unit
    // does not back. The label refresh in runChanging corrects that.
    send(QStringLiteral("DropIcon"), code, tag);

    if (group == GRP_LINE_INPUT) {
        const ITANDUInputProxy input = InputOf(unit, channel);
        SetMakeAndModel(input, make, name);
        check(input.EQSet(static_cast<float>(row_.field("ped_eq_high").asFloat()),
                          static_cast<float>(row_.field("ped_eq_mid").asFloat()),
                          static_cast<float>(row_.field("ped_eq_low").asFloat())));
        check(input.put_Gain(static_cast<float>(row_.field("ped_input_gain").asFloat())));
        check(input.put_DeviceType(deviceType));
    } else if (group == GRP_OUTPUT) {
        const ITANDUOutputProxy output = OutputOf(unit, channel);
        SetMakeAndModel(output, make, name);
        // A Q45 output takes only a gain from the row; the equalizer columns are used for inputs.
        check(output.put_Gain(static_cast<float>(row_.field("ped_output_gain").asFloat())));
        check(output.put_DeviceType(deviceType));
    } else if (group == GRP_MIC) {
        const ITANDUMicProxy mic = MicOf(unit, channel);
        SetMakeAndModel(mic, make, name);
        check(
            mic.put_PhantomPower(shell::BoolToOnOff(row_.field("ped_phantom_power").asBoolean())));
        // The row holds the coarse gain in decibels, while the unit takes one of the ECoarseGain
        // steps, hence the conversion.
        check(mic.put_CoarseGain(static_cast<ECoarseGain>(
            shell::DbToCoarseGain(row_.field("ped_coarse_gain").asFloat()))));
        check(mic.put_Gain(static_cast<float>(row_.field("ped_input_gain").asFloat())));
        check(mic.put_DeviceType(deviceType));
        // The type is read back from the unit, so this must come after put_DeviceType.
        if (DeviceTypeOf(mic) == kPttMicCode) {
            check(mic.put_PushToTalk(1));
            check(mic.put_PushToTalkThreshold(
                static_cast<std::int16_t>(row_.field("ped_ptt_threshold").asInteger())));
        } else {
            // Needed when the new device replaces a push-to-talk microphone, which would otherwise
            // leave the mode switched on.
            check(mic.put_PushToTalk(0));
        }
        for (int node = 1; node <= kFilterCount; ++node) {
            // Node 2 gives the prefix "ped_f2_", and so columns such as "ped_f2_type" and
            // "ped_f2_gain".
            const std::string prefix = "ped_f" + std::to_string(node) + '_';
            const ITANDUFilterProxy filter = FilterOf(mic, node);
            const auto type = static_cast<int>(row_.field(prefix + "type").asInteger());
            // A type of 0 or less means the node is unused. It is then set to FT_NONE and its
            // frequency, gain and bandwidth are not written.
            if (type > 0) {
                // The table keeps the filter control's numbering of the node types.
                check(filter.put_Type(static_cast<EFilterType>(filter::ToServerFilterType(type))));
                check(filter.put_Frequency(
                    static_cast<float>(row_.field(prefix + "frequency").asFloat())));
                check(filter.put_GainSlope(
                    static_cast<float>(row_.field(prefix + "gain").asFloat())));
                check(filter.put_Bandwidth(
                    static_cast<float>(row_.field(prefix + "bandwidth").asFloat())));
            } else {
                check(filter.put_Type(FT_NONE));
            }
            // Done for used and unused nodes alike, so a bypass left from the previous device does
            // not mute the new settings.
            check(filter.put_Bypass(TGL_OFF));
        }
    }
}

void DeviceApplier::ClearChannelDevice(const QString& code) {
    const Unit unit = deps_.unit();
    if (!unit) return;
    const EGroup group = shell::ChannelCodeGroup(code);
    const int number = shell::ChannelCodeNumber(code);
    // Tested before anything is sent, so a code of another group changes neither the movie nor the
    // unit.
    if (group != GRP_LINE_INPUT && group != GRP_OUTPUT && group != GRP_MIC) return;
    // The label goes with the icon, so a cleared channel shows no device.
    send(QStringLiteral("DropTarget"), code, QString());
    send(QStringLiteral("DropIcon"), code, QString());
    if (group == GRP_LINE_INPUT) {
        // A cleared Q45 channel gets type 0. It has no default device to fall back to, unlike the
        // pairs of a Q47.
        ResetLineChannel(InputOf(unit, number), 0, true);
    } else if (group == GRP_OUTPUT) {
        ResetLineChannel(OutputOf(unit, number), 0, false);
    } else {
        ClearMicrophone(MicOf(unit, number), true);
    }
}

// ---- a Q47 ------------------------------------------------------------------------

void DeviceApplier::ApplyDeviceToTarget(const QString& target) {
    const Unit unit = deps_.unit();
    if (!unit) return;
    // A device on both halves of a pair leaves both when one half gets another.
    struct Pair {
        const char16_t* target;
        const char16_t* linked;
        const char16_t* other;
    };
    // Each row gives a drop target, the movie variable that reads "5" when the halves are linked,
    // and the half to clear. Dropping on LineInput while LO3 is "5" clears LineOutput first.
    // LineBoth and RecordBoth match no row, since both of their halves are overwritten anyway.
    static constexpr std::array<Pair, 4> kPairs = {{{u"LineInput", u"LO3", u"LineOutput"},
                                                    {u"LineOutput", u"LI3", u"LineInput"},
                                                    {u"RecordInput", u"RO3", u"RecordOutput"},
                                                    {u"RecordOutput", u"RI3", u"RecordInput"}}};
    // This has to run before the new device is written. Clearing one half can reset its partner
    // too, which would wipe out a device already applied there.
    for (const Pair& pair : kPairs) {
        if (target == QStringView(pair.target) &&
            movieVariable(QString::fromUtf16(pair.linked)) == u"5") {
            ClearTargetDevice(QString::fromUtf16(pair.other));
        }
    }

    const QString make = Text(row_.field("Make"));
    const QString name = Text(row_.field("Name"));
    const auto deviceType = static_cast<std::int16_t>(DeviceTagToCode(tag_));
    const bool amplifier = tag_ == "AMP";
    send(QStringLiteral("DropTarget"), target, make + u' ' + name);
    send(QStringLiteral("DropIcon"), target, QString::fromStdString(tag_));

    // On a Q47 the line pair is channel 2 and the record pair is channel 1, for inputs and outputs
    // alike.
    auto applyInput = [&](int channel) {
        const ITANDUInputProxy input = InputOf(unit, channel);
        SetMakeAndModel(input, make, name);
        check(input.EQSet(static_cast<float>(row_.field("Input PEQ Hi").asFloat()),
                          static_cast<float>(row_.field("Input PEQ Med").asFloat()),
                          static_cast<float>(row_.field("Input PEQ Low").asFloat())));
        check(input.put_Gain(static_cast<float>(row_.field("Input Gain").asFloat())));
        check(input.put_DeviceType(deviceType));
    };
    // Unlike a Q45 output, a Q47 output also takes equalizer values, from columns separate from
    // those of the input.
    auto applyOutput = [&](int channel) {
        const ITANDUOutputProxy output = OutputOf(unit, channel);
        SetMakeAndModel(output, make, name);
        check(output.EQSet(static_cast<float>(row_.field("Output PEQ Hi").asFloat()),
                           static_cast<float>(row_.field("Output PEQ Med").asFloat()),
                           static_cast<float>(row_.field("Output PEQ Low").asFloat())));
        check(output.put_Gain(static_cast<float>(row_.field("Output Gain").asFloat())));
        check(output.put_DeviceType(deviceType));
    };

    const bool line = target == u"LineInput" || target == u"LineOutput" || target == u"LineBoth";
    const bool record =
        target == u"RecordInput" || target == u"RecordOutput" || target == u"RecordBoth";
    if (target == u"LineInput" || target == u"LineBoth") applyInput(2);
    if (target == u"LineOutput" || target == u"LineBoth") {
        if (amplifier) {
            // Only one output holds the amplifier at a time. If AECRef is 1, the record output is
            // cleared first, which sets the reference to 3 and reopens the microphones to output
            // 1; the lines below then set it to 2 and close output 2. Setting 2 first would make
            // the clearing skip that reopening, as it looks for reference 1.
            if (AecRef(unit) == 1) ClearTargetDevice(QStringLiteral("RecordOutput"));
            check(unit.put_AECRef(2));
            AmplifierCrosspoints(unit, 2);
        } else if (AecRef(unit) == 2) {
            // Reached when another device takes the place of an amplifier on this output. With
            // reference 1 or 3 the line output held no amplifier, and the routing is left alone.
            check(unit.put_AECRef(3));
            LoudspeakerCrosspoints(unit, 2);
        }
        applyOutput(2);
    }
    if (target == u"RecordInput" || target == u"RecordBoth") applyInput(1);
    if (target == u"RecordOutput" || target == u"RecordBoth") {
        if (!amplifier) {
            // The same handover as on the line output, with the numbers exchanged: here an
            // amplifier sits at reference 1 and microphones are switched on output 1.
            if (AecRef(unit) == 1) {
                check(unit.put_AECRef(3));
                LoudspeakerCrosspoints(unit, 1);
            }
        } else {
            if (AecRef(unit) == 2) ClearTargetDevice(QStringLiteral("LineOutput"));
            check(unit.put_AECRef(1));
            AmplifierCrosspoints(unit, 1);
        }
        applyOutput(1);
    }
    // Pair targets are finished here; what follows is for microphones alone.
    if (line || record) return;

    const DeviceChannel channel = TargetChannelOf(kUnitTypeQ47, target.toStdString());
    if (channel.group != GRP_MIC) return;
    const ITANDUMicProxy mic = MicOf(unit, channel.channel);
    SetMakeAndModel(mic, make, name);
    check(mic.put_PhantomPower(shell::BoolToOnOff(row_.field("Phantom Power").asBoolean())));
    check(mic.put_CoarseGain(
        static_cast<ECoarseGain>(shell::DbToCoarseGain(row_.field("Coarse Gain").asFloat()))));
    check(mic.put_Gain(static_cast<float>(row_.field("Fine Gain").asFloat())));
    check(mic.put_DeviceType(deviceType));
    for (int node = 1; node <= kFilterCount; ++node) {
        // Node 2 gives columns such as "F2 Include" and "F2 Gain", with a space where the Q45
        // table uses an underscore.
        const std::string prefix = "F" + std::to_string(node) + ' ';
        const ITANDUFilterProxy filter = FilterOf(mic, node);
        // This table has a flag per node instead of a type, so an included node is always a
        // parametric equalizer.
        if (row_.field(prefix + "Include").asBoolean()) {
            check(filter.put_Type(FT_PARAMETRICEQ));
            check(filter.put_Frequency(
                static_cast<float>(row_.field(prefix + "Frequency").asFloat())));
            check(filter.put_GainSlope(static_cast<float>(row_.field(prefix + "Gain").asFloat())));
            check(filter.put_Bandwidth(
                static_cast<float>(row_.field(prefix + "Bandwidth").asFloat())));
        } else {
            check(filter.put_Type(FT_NONE));
        }
        check(filter.put_Bypass(TGL_OFF));
    }
}

void DeviceApplier::ClearTargetDevice(const QString& target) {
    const Unit unit = deps_.unit();
    if (!unit) return;
    // One row per half of a pair. It holds what clearing that half, and its partner when linked,
    // needs to know.
    struct Half {
        const char16_t* target;
        const char16_t* other;
        const char16_t* linked;  // the other half's variable
        bool input;
        int channel;             // of this half; the other half has the same number
        const char16_t* device;  // the pair's default device
        std::int16_t deviceType;
        std::int16_t reference;  // AECRef while an amplifier is on the pair's output
    };
    // For LineOutput the row reads: partner LineInput, linked when LI3 is "5", channel 2, default
    // device VCODEC with code 1, and AECRef 2 while an amplifier is there.
    static constexpr std::array<Half, 4> kHalves = {{
        {u"LineInput", u"LineOutput", u"LO3", true, 2, u"VCODEC", kLinePairDefault, 2},
        {u"LineOutput", u"LineInput", u"LI3", false, 2, u"VCODEC", kLinePairDefault, 2},
        {u"RecordInput", u"RecordOutput", u"RO3", true, 1, u"VCR", kRecordPairDefault, 1},
        {u"RecordOutput", u"RecordInput", u"RI3", false, 1, u"VCR", kRecordPairDefault, 1},
    }};
    for (const Half& half : kHalves) {
        if (target != QStringView(half.target)) continue;
        const QString own = QString::fromUtf16(half.target);
        const QString other = QString::fromUtf16(half.other);
        const QString device = QString::fromUtf16(half.device);
        // Read once before the movie is changed, so the movie part and the unit part below agree
        // on whether the partner is cleared too.
        const bool linked = movieVariable(QString::fromUtf16(half.linked)) == u"5";
        if (linked) {
            setVariable(QStringLiteral("lbl") + other, QString());
            send(QStringLiteral("DropIcon"), other, device);
        }
        setVariable(QStringLiteral("lbl") + own, QString());
        send(QStringLiteral("DropIcon"), own, device);
        // Returns the reference to the loudspeaker only if this pair's output holds the amplifier.
        // Clearing the line output while AECRef is 1 leaves the reference with the amplifier on
        // the record output.
        auto loudspeakerBack = [&] {
            if (AecRef(unit) == half.reference) {
                check(unit.put_AECRef(3));
                ClearedCrosspoints(unit, half.channel);
            }
        };
        // Clearing an input alone leaves the reference untouched; it matters only when the linked
        // output goes as well.
        if (half.input) {
            if (linked) {
                loudspeakerBack();
                ResetLineChannel(OutputOf(unit, half.channel), half.deviceType, true);
            }
            ResetLineChannel(InputOf(unit, half.channel), half.deviceType, true);
        } else {
            if (linked) ResetLineChannel(InputOf(unit, half.channel), half.deviceType, true);
            // AECRef is moved off this output before the output gets its default device.
            loudspeakerBack();
            ResetLineChannel(OutputOf(unit, half.channel), half.deviceType, true);
        }
        return;
    }
    // Other targets count only if they name a microphone. These have no default device, so label
    // and icon become empty.
    const DeviceChannel channel = TargetChannelOf(kUnitTypeQ47, target.toStdString());
    if (channel.group != GRP_MIC) return;
    send(QStringLiteral("DropTarget"), target, QString());
    send(QStringLiteral("DropIcon"), target, QString());
    setVariable(QStringLiteral("lbl") + target, QString());
    // The false selects the Q47 sequence, which sets type 0 early and leaves push-to-talk alone.
    ClearMicrophone(MicOf(unit, channel.channel), false);
}

// ---- both -------------------------------------------------------------------------

bool DeviceApplier::ChannelHasDevice(int group, int channel) const {
    // A device is present when the type is not 0. A cleared half of a Q47 pair carries type 1 or 3
    // and so still counts as having one.
    const Unit unit = deps_.unit();
    if (!unit) return false;
    switch (group) {
        case GRP_OUTPUT:
            return DeviceTypeOf(OutputOf(unit, channel)) != 0;
        case GRP_MIC:
            return DeviceTypeOf(MicOf(unit, channel)) != 0;
        case GRP_LINE_INPUT:
            return DeviceTypeOf(InputOf(unit, channel)) != 0;
        default:
            return false;
    }
}

ClearDeviceState DeviceApplier::ClearDeviceMenuState(const QString& target) const {
    const Unit unit = deps_.unit ? deps_.unit() : Unit();
    if (!unit) return ClearDeviceState::Hidden;
    const int unitType = deps_.unitType();
    const DeviceChannel channel = ClearDeviceChannel(unitType, target.toStdString(),
                                                     unitType == kUnitTypeQ45 && m4xPresent(unit));
    // The valid() test comes first, so the unit is not asked about a channel the target does not
    // have.
    return ClearDeviceStateOf(channel,
                              channel.valid() && ChannelHasDevice(channel.group, channel.channel));
}

// Needs no drag in progress, as clearing uses only the target. Other unit types are left
// unchanged.
void DeviceApplier::ClearDevice(const QString& target) {
    runChanging([&] {
        if (deps_.unitType() == kUnitTypeQ47) {
            ClearTargetDevice(target);
        } else if (deps_.unitType() == kUnitTypeQ45) {
            ClearChannelDevice(target);
        }
    });
}

void DeviceApplier::UpdateDeviceLabels() {
    UpdateDeviceLabels(deps_.unit ? deps_.unit() : Unit());
}

// Rebuilds the movie's picture wholly from what the unit reports, using no drag state. That is why
// it can repair the display after a change that failed partway.
void DeviceApplier::UpdateDeviceLabels(const Unit& unit) {
    if (!unit) return;
    const int unitType = deps_.unitType();
    if (unitType == kUnitTypeQ47) {
        struct Half {
            const char16_t* target;
            bool input;
            int channel;
        };
        // The channel numbers must match those used for applying and clearing: 2 for the line
        // pair, 1 for the record pair.
        static constexpr std::array<Half, 4> kHalves = {{{u"LineInput", true, 2},
                                                         {u"LineOutput", false, 2},
                                                         {u"RecordInput", true, 1},
                                                         {u"RecordOutput", false, 1}}};
        for (const Half& half : kHalves) {
            const QString target = QString::fromUtf16(half.target);
            QString label;
            std::int16_t type = 0;
            if (half.input) {
                const ITANDUInputProxy input = InputOf(unit, half.channel);
                label = LabelOf(input);
                type = DeviceTypeOf(input);
            } else {
                const ITANDUOutputProxy output = OutputOf(unit, half.channel);
                label = LabelOf(output);
                type = DeviceTypeOf(output);
            }
            // On a Q47 the label is a movie variable such as "lblLineInput" and only the icon goes
            // as a command. The Q45 branch sends both as commands.
            setVariable(QStringLiteral("lbl") + target, label);
            send(QStringLiteral("DropIcon"), target, TagOf(type));
        }
        const std::int16_t mics = ChannelCount(unit, GRP_MIC);
        for (std::int16_t n = 1; n <= mics; ++n) {
            const ITANDUMicProxy mic = MicOf(unit, n);
            setVariable(QStringLiteral("lblMic") + QString::number(n), LabelOf(mic));
            send(QStringLiteral("DropIcon"), shell::MicTargetName(n), TagOf(DeviceTypeOf(mic)));
        }
        if (deps_.sendChannelLabels) deps_.sendChannelLabels(unit, GRP_ALLV);
    } else if (unitType == kUnitTypeQ45) {
        std::int16_t mics = ChannelCount(unit, GRP_MIC);
        // Without an M4X, the last eight microphones of a count above kQ45BaseMics are not shown.
        // A count of 16 that passes this test is cut to 8, so the loop ends at M8.
        if (mics > kQ45BaseMics && !m4xPresent(unit)) mics = static_cast<std::int16_t>(mics - 8);
        auto label = [&](const QString& code, const QString& text, std::int16_t type) {
            send(QStringLiteral("DropTarget"), code, text);
            send(QStringLiteral("DropIcon"), code, TagOf(type));
        };
        for (std::int16_t n = 1; n <= mics; ++n) {
            const ITANDUMicProxy mic = MicOf(unit, n);
            label(QStringLiteral("M%1").arg(n), LabelOf(mic), DeviceTypeOf(mic));
        }
        const std::int16_t inputs = ChannelCount(unit, GRP_LINE_INPUT);
        for (std::int16_t n = 1; n <= inputs; ++n) {
            const ITANDUInputProxy input = InputOf(unit, n);
            label(QStringLiteral("L%1").arg(n), LabelOf(input), DeviceTypeOf(input));
        }
        const std::int16_t outputs = ChannelCount(unit, GRP_OUTPUT);
        for (std::int16_t n = 1; n <= outputs; ++n) {
            const ITANDUOutputProxy output = OutputOf(unit, n);
            label(QStringLiteral("O%1").arg(n), LabelOf(output), DeviceTypeOf(output));
        }
    }
}

// ---- helpers ----------------------------------------------------------------------

bool DeviceApplier::m4xPresent(const Unit& unit) const {
    platform::com::VariantBool present{};
    check(unit.get_CorvadaM4XPresent(&present));
    return present.isTrue();
}

// The movie is looked up on each call and may be missing. The command is then dropped quietly,
// while writes to the unit go ahead.
void DeviceApplier::send(const QString& command, const QString& arg1, const QString& arg2) {
    shell::IMovie* movie = deps_.movie ? deps_.movie() : nullptr;
    if (movie != nullptr) shell::SendMovieCommand(*movie, command, arg1, arg2);
}

void DeviceApplier::setVariable(const QString& name, const QString& value) {
    shell::IMovie* movie = deps_.movie ? deps_.movie() : nullptr;
    if (movie != nullptr) movie->SetVariable(name, value);
}

// Without a movie this returns an empty string, which is never "5", so the halves of a pair are
// then treated as not linked.
QString DeviceApplier::movieVariable(const QString& name) const {
    shell::IMovie* movie = deps_.movie ? deps_.movie() : nullptr;
    return movie != nullptr ? movie->GetVariable(name) : QString();
}

// Each drop and clear passes through here. With no presenter the change runs bare, and an
// exception from it reaches the caller.
void DeviceApplier::runChanging(const std::function<void()>& change) {
    if (deps_.presenter == nullptr) {
        change();
        return;
    }
    // A change that fails midway may have written some channels and already altered the movie. The
    // labels are therefore read again from the unit, in a second command whose own result is
    // ignored.
    if (!client::runServerCommand(*deps_.presenter, change)) {
        client::runServerCommand(*deps_.presenter, [this] { UpdateDeviceLabels(); });
    }
}

}  // namespace devices
