/*
 * Checks everything while compiling: there is no test case to run, and a mismatch stops the build
 * at the assertion that names it. Each enumeration first has its underlying type fixed to a signed
 * 32-bit integer and then its names compared with literal numbers. A name that is added to an
 * enumeration goes unnoticed until a line for it is added here. Where several names share one
 * value, each has its own line.
 */
#include <type_traits>

#include "idl/TANDUServeLib.h"

// The values of every enumeration, pinned independently of the description: a
// changed or lost name breaks the build.

namespace TANDUServeLib {
namespace {

// EPodType
static_assert(std::is_same_v<std::underlying_type_t<EPodType>, std::int32_t>);
// The names are used without a qualifier or a cast, so these lines also stop compiling if an
// enumeration becomes a scoped one.
static_assert(POD_TYPE_NONE == 0);
static_assert(POD_TYPE_POD == 1);
static_assert(POD_TYPE_BOB == 2);
static_assert(POD_TYPE_M4X == 3);

// ETelcoMode
static_assert(std::is_same_v<std::underlying_type_t<ETelcoMode>, std::int32_t>);
// Zero is a real mode here, so a zero-initialised value reads as TELCO_MODE_DAA and not as unset.
static_assert(TELCO_MODE_DAA == 0);
static_assert(TELCO_MODE_HEADSET == 1);

// EHeadsetPinout
static_assert(std::is_same_v<std::underlying_type_t<EHeadsetPinout>, std::int32_t>);
static_assert(PINOUT_3V_S_G_M == 0);
static_assert(PINOUT_SP_M_G_SN == 1);
static_assert(PINOUT_M_S_S_M == 2);

// EQuality
static_assert(std::is_same_v<std::underlying_type_t<EQuality>, std::int32_t>);
// The values run from 0 to 6 without a gap, and their order can be compared: a test for at least
// QUALITY_CURRENT_ERROR picks 5 and 6 only.
static_assert(QUALITY_UNKNOWN == 0);
static_assert(QUALITY_DEFAULT == 1);
static_assert(QUALITY_CACHE == 2);
static_assert(QUALITY_PENDING_UP == 3);
static_assert(QUALITY_PENDING_DOWN == 4);
static_assert(QUALITY_CURRENT_ERROR == 5);
static_assert(QUALITY_CURRENT == 6);

// EVTConnectionType
static_assert(std::is_same_v<std::underlying_type_t<EVTConnectionType>, std::int32_t>);
// Listed by name and not by number. The values 0, 1, 3 and 12 leave gaps, so they do not suit a
// loop or a small table. They are not flags either: 3 & 1 is 1, so a bit test for CONN_TCP would
// also match CONN_SERIAL.
static_assert(CONN_NONE == 0);
static_assert(CONN_SERIAL == 3);
static_assert(CONN_TCP == 1);
static_assert(CONN_USB == 12);

// EGroup
static_assert(std::is_same_v<std::underlying_type_t<EGroup>, std::int32_t>);
// Most groups have a short and a long name for one number: 38 names share 19 values. A switch that
// lists both GRP_UNK and GRP_UNKNOWN does not compile, because the case labels are equal.
static_assert(GRP_UNK == 0);
static_assert(GRP_UNKNOWN == 0);
// The one group value with a single name.
static_assert(GRP_I == 1);
static_assert(GRP_O == 2);
static_assert(GRP_OUTPUT == 2);
static_assert(GRP_M == 3);
static_assert(GRP_MIC == 3);
// From here the numbers skip: 4, 6, 8, 10, 12, 14, 18 and 21 to 24 have no name in this list, so a
// loop from 0 to 29 meets values that are no group.
static_assert(GRP_P == 5);
static_assert(GRP_PROC_BLOCK == 5);
static_assert(GRP_L == 7);
static_assert(GRP_LINE_INPUT == 7);
// Three names share 9, so code that receives a 9 cannot tell GRP_UNIT from GRP_ALLV by the value.
static_assert(GRP_U == 9);
static_assert(GRP_UNIT == 9);
static_assert(GRP_ALLV == 9);
static_assert(GRP_X == 11);
static_assert(GRP_MTRX == 11);
static_assert(GRP_K == 13);
static_assert(GRP_PHONEBOOK == 13);
static_assert(GRP_A == 15);
static_assert(GRP_ZEMBRANET == 15);
static_assert(GRP_T == 16);
static_assert(GRP_TELCOTX == 16);
static_assert(GRP_R == 17);
static_assert(GRP_TELCORX == 17);
static_assert(GRP_V == 19);
static_assert(GRP_CAMERA == 19);
static_assert(GRP_B == 20);
static_assert(GRP_VIRTUAL_REF == 20);
static_assert(GRP_S == 25);
static_assert(GRP_PRESET == 25);
// In the last two pairs the output comes before the input: 26 and 27, then 28 and 29. eObjectType
// has its inputs first, so no fixed offset leads from one numbering to the other.
static_assert(GRP_H == 26);
static_assert(GRP_HEADSET_OUT == 26);
static_assert(GRP_N == 27);
static_assert(GRP_HEADSET_IN == 27);
static_assert(GRP_D == 28);
static_assert(GRP_USB_OUT == 28);
static_assert(GRP_W == 29);
static_assert(GRP_USB_IN == 29);

// EOnOffToggle
static_assert(std::is_same_v<std::underlying_type_t<EOnOffToggle>, std::int32_t>);
// TGL_TOGGLE is nonzero like TGL_ON, so a plain truth test cannot tell the two apart.
static_assert(TGL_OFF == 0);
static_assert(TGL_ON == 1);
static_assert(TGL_TOGGLE == 2);

// ECoarseGain
static_assert(std::is_same_v<std::underlying_type_t<ECoarseGain>, std::int32_t>);
// The number in the name is seven times the value: CRS_35 is 5, and 5 * 7 gives 35 again. This
// holds from CRS_0 up to CRS_56, which is 8.
static_assert(CRS_0 == 0);
static_assert(CRS_7 == 1);
static_assert(CRS_14 == 2);
static_assert(CRS_21 == 3);
static_assert(CRS_28 == 4);
static_assert(CRS_35 == 5);
static_assert(CRS_42 == 6);
static_assert(CRS_49 == 7);
static_assert(CRS_56 == 8);

// EAutoManual
static_assert(std::is_same_v<std::underlying_type_t<EAutoManual>, std::int32_t>);
// Not interchangeable with EOnOffToggle, although the numbers overlap: 0 is AUM_AUTO here but
// TGL_OFF there, and 2 is AUM_OFF here but TGL_TOGGLE there.
static_assert(AUM_AUTO == 0);
static_assert(AUM_ON == 1);
static_assert(AUM_OFF == 2);
static_assert(AUM_OVERRIDE == 3);

// ERate
static_assert(std::is_same_v<std::underlying_type_t<ERate>, std::int32_t>);
// Starts at 1, so a zero-initialised ERate matches none of the names.
static_assert(RATE_SLOW == 1);
static_assert(RATE_MEDIUM == 2);
static_assert(RATE_FAST == 3);

// EMeterType
static_assert(std::is_same_v<std::underlying_type_t<EMeterType>, std::int32_t>);
static_assert(MT_DEFAULT == 0);
static_assert(MT_INPUT == 1);
static_assert(MT_POSTGAIN == 2);
static_assert(MT_OUTPUT == 3);
// The value 4 has no name: the list goes from MT_OUTPUT at 3 straight to 5. A table indexed by
// meter type needs 13 places for these 12 names.
static_assert(MT_ERL == 5);
static_assert(MT_ERLE == 6);
static_assert(MT_ERL_ERLE == 7);
static_assert(MT_TAILTIME == 8);
static_assert(MT_AGC == 9);
static_assert(MT_RMSINPUT == 10);
static_assert(MT_RMSOUTPUT == 11);
static_assert(MT_PREGAIN == 12);

// EFilterType
static_assert(std::is_same_v<std::underlying_type_t<EFilterType>, std::int32_t>);
// Runs from 0 to 11 without a gap, with FT_NONE at zero, so a zero-initialised filter type means
// no filter.
static_assert(FT_NONE == 0);
static_assert(FT_ALLPASS == 1);
static_assert(FT_LOWPASS == 2);
static_assert(FT_HIGHPASS == 3);
static_assert(FT_LOWSHELVING == 4);
static_assert(FT_HIGHSHELVING == 5);
static_assert(FT_PARAMETRICEQ == 6);
static_assert(FT_CDHORN == 7);
static_assert(FT_BESSEL == 8);
static_assert(FT_BUTTERWORTH == 9);
static_assert(FT_LINKWITZ_RILEY == 10);
static_assert(FT_NOTCH == 11);

// EMatrixStatus
static_assert(std::is_same_v<std::underlying_type_t<EMatrixStatus>, std::int32_t>);
// The first three values equal those of EOnOffToggle; the others continue from 3.
static_assert(MTRX_DISABLED == 0);
static_assert(MTRX_ENABLED == 1);
static_assert(MTRX_TOGGLE == 2);
static_assert(MTRX_NONGATED == 3);
static_assert(MTRX_GATED == 4);
static_assert(MTRX_PREAEC == 5);
// The invalid mark is the highest value and not a negative one, so a check against negative
// numbers alone lets it through.
static_assert(MTRX_INVALID == 6);

// ENLPType
static_assert(std::is_same_v<std::underlying_type_t<ENLPType>, std::int32_t>);
static_assert(NLP_OFF == 0);
static_assert(NLP_SOFT == 1);
static_assert(NLP_MEDIUM == 2);
// The spelling with one G is part of the pinned name; correcting it in the description breaks this
// line and every user of the name.
static_assert(NLP_AGRESSIVE == 3);

// ECountry
static_assert(std::is_same_v<std::underlying_type_t<ECountry>, std::int32_t>);
// Counts from 1 to 13, so a table indexed directly by country has an unused place at 0.
static_assert(CT_US == 1);
static_assert(CT_EUROPE == 2);
static_assert(CT_MEXICO == 3);
static_assert(CT_AUSTRALIA == 4);
static_assert(CT_SOUTHAFRICA == 5);
static_assert(CT_JAPAN == 6);
static_assert(CT_BRAZIL == 7);
static_assert(CT_SOUTHKOREA == 8);
static_assert(CT_CHINA == 9);
static_assert(CT_SINGAPORE == 10);
static_assert(CT_TAIWAN == 11);
static_assert(CT_HONGKONG == 12);
static_assert(CT_INDIA == 13);

// EAutoDiscType
static_assert(std::is_same_v<std::underlying_type_t<EAutoDiscType>, std::int32_t>);
// The values combine as bits: AT_LOOPDROP (1) | AT_CALLPROGRESS (2) gives 3, which is
// AT_LOOPDROP_CALLPROGRESS. Renumbering one of them would break that relation.
static_assert(AT_OFF == 0);
static_assert(AT_LOOPDROP == 1);
static_assert(AT_CALLPROGRESS == 2);
static_assert(AT_LOOPDROP_CALLPROGRESS == 3);

// ECamCtrlMode
static_assert(std::is_same_v<std::underlying_type_t<ECamCtrlMode>, std::int32_t>);
// ECamMoveMode uses the same CM_ prefix in the same namespace, so a name may appear in only one of
// the two. The numbers do overlap: CM_STOP is 0 as well.
static_assert(CM_SONY == 0);
static_assert(CM_CANON == 1);

// ERingCycle
static_assert(std::is_same_v<std::underlying_type_t<ERingCycle>, std::int32_t>);
static_assert(RC_STOP == 0);
static_assert(RC_BEGIN == 1);

// ECamMoveMode
static_assert(std::is_same_v<std::underlying_type_t<ECamMoveMode>, std::int32_t>);
// After CM_STOP, opposite moves lie side by side: an odd value n has its opposite at n + 1, as
// with CM_TILTUP at 3 and CM_TILTDOWN at 4.
static_assert(CM_STOP == 0);
static_assert(CM_PANRIGHT == 1);
static_assert(CM_PANLEFT == 2);
static_assert(CM_TILTUP == 3);
static_assert(CM_TILTDOWN == 4);
static_assert(CM_ZOOMIN == 5);
static_assert(CM_ZOOMOUT == 6);

// eObjectType
static_assert(std::is_same_v<std::underlying_type_t<eObjectType>, std::int32_t>);
// The two negative values rely on the signed underlying type; as an unsigned number -1 would read
// 4294967295. Code that uses an object type as an index has to sort out -2 and -1 first.
static_assert(ID_TANDUThis == -2);
static_assert(ID_TANDUAll == -1);
static_assert(ID_TANDUNone == 0);
static_assert(ID_TANDUBaseObj == 1);
static_assert(ID_TANDUQ47 == 2);
static_assert(ID_TANDUPhoneBook == 3);
static_assert(ID_TANDUTelcoRx == 4);
static_assert(ID_TANDUInput == 5);
static_assert(ID_TANDUMIC == 6);
static_assert(ID_TANDUOutput == 7);
static_assert(ID_TANDUTelcoTx == 8);
static_assert(ID_TANDUCamPreset == 9);
static_assert(ID_TANDUMatrix == 10);
static_assert(ID_TANDUCamera == 11);
static_assert(ID_TANDUFilter == 12);
static_assert(ID_TANDUQ45 == 13);
static_assert(ID_TANDUPreset == 14);
static_assert(ID_TANDUVirtualRef == 15);
static_assert(ID_TANDUProcBlock == 16);
// Input comes before output for both pairs here, 17 and 18 and then 19 and 20, the reverse of
// their order in EGroup.
static_assert(ID_TANDUUsbIn == 17);
static_assert(ID_TANDUUsbOut == 18);
static_assert(ID_TANDUHeadsetIn == 19);
static_assert(ID_TANDUHeadsetOut == 20);
static_assert(ID_TANDUNimbra == 21);
static_assert(ID_TANDUNimbraUsbIn == 22);

// EPinCondition
static_assert(std::is_same_v<std::underlying_type_t<EPinCondition>, std::int32_t>);
// PC_DONTCARE lies between the two levels, so nonzero does not mean high: a pin level of 0 or 1
// has to become 0 or 2.
static_assert(PC_LOW == 0);
static_assert(PC_DONTCARE == 1);
static_assert(PC_HIGH == 2);

// EAECMode
static_assert(std::is_same_v<std::underlying_type_t<EAECMode>, std::int32_t>);
static_assert(AECMODE_MONO == 0);
static_assert(AECMODE_STEREO == 1);

// ETCSleepMode
static_assert(std::is_same_v<std::underlying_type_t<ETCSleepMode>, std::int32_t>);
static_assert(TCSLEEPMODE_OFF == 0);
static_assert(TCSLEEPMODE_TIMER == 1);
static_assert(TCSLEEPMODE_ONOFFHOOK == 2);

// ETCCtrlMode
static_assert(std::is_same_v<std::underlying_type_t<ETCCtrlMode>, std::int32_t>);
static_assert(TCCTRLMODE_TELCO == 0);
static_assert(TCCTRLMODE_USB == 1);

// EHeadsetIndex
static_assert(std::is_same_v<std::underlying_type_t<EHeadsetIndex>, std::int32_t>);
// Zero is the custom entry and the named models take 1 to 8, so a table for all of them has nine
// places.
static_assert(HEADSET_INDEX_CUSTOM == 0);
static_assert(HEADSET_INDEX_AVAYA_2400 == 1);
static_assert(HEADSET_INDEX_AVAYA_4600 == 2);
static_assert(HEADSET_INDEX_AVAYA_9600 == 3);
static_assert(HEADSET_INDEX_CISCO_7900 == 4);
static_assert(HEADSET_INDEX_NORTEL_1100 == 5);
static_assert(HEADSET_INDEX_NORTEL_2000 == 6);
static_assert(HEADSET_INDEX_NEC_DT300 == 7);
static_assert(HEADSET_INDEX_NEC_DT700 == 8);

// EOCSCallType
static_assert(std::is_same_v<std::underlying_type_t<EOCSCallType>, std::int32_t>);
// There is no value for "none": a zero-initialised call type reads as a video call.
static_assert(OCS_CALLTYPE_VIDEO == 0);
static_assert(OCS_CALLTYPE_AUDIO == 1);
static_assert(OCS_CALLTYPE_DATASHARING == 2);

// EOCSVideoSize
static_assert(std::is_same_v<std::underlying_type_t<EOCSVideoSize>, std::int32_t>);
static_assert(OCS_VIDEOSIZE_FULLSCREEN == 0);
static_assert(OCS_VIDEOSIZE_LARGESCREEN == 1);
static_assert(OCS_VIDEOSIZE_SMALLSCREEN == 2);

// ELocatorBusses
static_assert(std::is_same_v<std::underlying_type_t<ELocatorBusses>, std::int32_t>);
// Each bus has a bit of its own, so a set of buses fits in one number: 1 | 4 is 5, serial and
// Ethernet. Combined values and the empty set have no names here.
static_assert(LOCATOR_BUS_SERIAL == 1);
static_assert(LOCATOR_BUS_USB == 2);
static_assert(LOCATOR_BUS_ETHERNET == 4);

// EArgType
static_assert(std::is_same_v<std::underlying_type_t<EArgType>, std::int32_t>);
// Runs from 0 to 19 without a gap, with zero for an argument whose type is not set.
static_assert(ARG_UNDEFINED == 0);
static_assert(ARG_INTEGER == 1);
static_assert(ARG_UINTEGER == 2);
static_assert(ARG_FLOATING == 3);
static_assert(ARG_UFLOATING == 4);
static_assert(ARG_STRING == 5);
static_assert(ARG_HEXINT == 6);
static_assert(ARG_GROUP == 7);
static_assert(ARG_CHANNEL == 8);
static_assert(ARG_CHANNELALL == 9);
static_assert(ARG_ONOFFTOGGLE == 10);
static_assert(ARG_NODE == 11);
static_assert(ARG_FILTERTYPE == 12);
static_assert(ARG_METERTYPE == 13);
static_assert(ARG_ABSOLREL == 14);
static_assert(ARG_FREQUENCY == 15);
static_assert(ARG_GAINSLOPE == 16);
static_assert(ARG_BANDSUB == 17);
static_assert(ARG_IPADDR == 18);
static_assert(ARG_RAMPTARGET == 19);

// EPropertyOrd
static_assert(std::is_same_v<std::underlying_type_t<EPropertyOrd>, std::int32_t>);
// "None" is -1 here, because 0 is taken by PRP_ALL. A variable meant to start without a property
// must be set to PRP_NONE; zero initialisation would make it mean all of them.
static_assert(PRP_NONE == -1);
static_assert(PRP_ALL == 0);
static_assert(PRP_NAME == 1);
static_assert(PRP_COMPANY == 2);
static_assert(PRP_LOCATION == 3);
static_assert(PRP_ROOM == 4);
static_assert(PRP_DESCRIPTION == 5);
static_assert(PRP_BAUDRATE == 6);
static_assert(PRP_FLOWCONTROL == 7);
static_assert(PRP_UNITID == 8);
static_assert(PRP_DEVICEID == 9);
static_assert(PRP_GATESTATUS == 10);
static_assert(PRP_GATEREPORT == 11);
static_assert(PRP_REPORTRATE == 12);
static_assert(PRP_AUXBAUD == 13);
static_assert(PRP_AUXFLOW == 14);
static_assert(PRP_COUNTRY == 15);
// The second reference, PRP_AECREF2, is far away at 135, so adding 1 does not lead to it: 17 is
// PRP_CAMTRACKENABLE.
static_assert(PRP_AECREF == 16);
static_assert(PRP_CAMTRACKENABLE == 17);
static_assert(PRP_CAMCTRLMODE == 18);
static_assert(PRP_CAMPORTBAUD == 19);
static_assert(PRP_CAMPORTFLOW == 20);
static_assert(PRP_SWITCHTIMELAG == 21);
static_assert(PRP_SILENCEVIEW == 22);
static_assert(PRP_IPDHCP == 23);
static_assert(PRP_IPADDR == 24);
static_assert(PRP_IPSUBNET == 25);
static_assert(PRP_IPGATEWAY == 26);
static_assert(PRP_IPDNS == 27);
static_assert(PRP_IPDNSADDR == 28);
static_assert(PRP_TELNETUSER == 29);
static_assert(PRP_TELNETPASS == 30);
static_assert(PRP_IPFILTER == 31);
static_assert(PRP_TIME1 == 32);
static_assert(PRP_TIME2 == 33);
static_assert(PRP_DAYLIGHT == 34);
static_assert(PRP_TIMEZONE == 35);
static_assert(PRP_DAYSAVTIME == 36);
static_assert(PRP_CLOCK == 37);
static_assert(PRP_TELNETPORT == 38);
static_assert(PRP_LOG == 39);
static_assert(PRP_LOGMASK == 40);
static_assert(PRP_PODTYPE == 41);
static_assert(PRP_TELCOMODE == 42);
static_assert(PRP_HEADSETCONF == 43);
// The channel and group ordinals that carry the same prefix are 144 and 145, not the neighbours of
// 44.
static_assert(PRP_VOLUME == 44);
static_assert(PRP_STATUS == 45);
static_assert(PRP_LEVEL == 46);
static_assert(PRP_CLEAR == 47);
static_assert(PRP_CHANNEL == 48);
static_assert(PRP_GAIN == 49);
static_assert(PRP_MUTE == 50);
static_assert(PRP_MANUFACTURER == 51);
static_assert(PRP_MODEL == 52);
static_assert(PRP_AGC == 53);
static_assert(PRP_AEC == 54);
static_assert(PRP_NCSEL == 55);
// Three similar names are separate ordinals: PRP_CAMERAPRESET is 56, PRP_TANDUPRESET is 121 and
// PRP_CPRESET is 146.
static_assert(PRP_CAMERAPRESET == 56);
static_assert(PRP_COARSEGAIN == 57);
static_assert(PRP_PHANTOMPOWER == 58);
static_assert(PRP_CHAIRMANMIC == 59);
static_assert(PRP_NLP == 60);
static_assert(PRP_NC == 61);
static_assert(PRP_SPEECHLIFT == 62);
static_assert(PRP_GATINGMODE == 63);
static_assert(PRP_GATERATIO == 64);
static_assert(PRP_OFFATTENUATION == 65);
static_assert(PRP_DECAYRATE == 66);
static_assert(PRP_HOLDTIME == 67);
static_assert(PRP_SPEECHLEVEL == 68);
static_assert(PRP_PAADAPT == 69);
static_assert(PRP_EQ == 70);
static_assert(PRP_EQSEL == 71);
static_assert(PRP_DEVICETYPE == 72);
static_assert(PRP_STEREOMIX == 73);
static_assert(PRP_AUTOANSWER == 74);
static_assert(PRP_AUTODISCONNECT == 75);
static_assert(PRP_HOOKLENGTH == 76);
static_assert(PRP_TELCOENABLE == 77);
static_assert(PRP_LASTNUMBER == 78);
static_assert(PRP_RXREDUCTION == 79);
static_assert(PRP_RXBOOSTLEVEL == 80);
static_assert(PRP_RXBOOSTENABLE == 81);
static_assert(PRP_AUTOANSWERRINGS == 82);
static_assert(PRP_RINGERSEL == 83);
static_assert(PRP_RINGERLEVEL == 84);
static_assert(PRP_LOCALNUMBER == 85);
static_assert(PRP_SONVEXA == 86);
static_assert(PRP_ACONN == 87);
static_assert(PRP_LEVELCONTROL == 88);
static_assert(PRP_TEC == 89);
static_assert(PRP_RINGEREN == 90);
static_assert(PRP_RINGERTEST == 91);
static_assert(PRP_SPEEDDIAL == 92);
static_assert(PRP_REDIAL == 93);
static_assert(PRP_RING == 94);
static_assert(PRP_DIAL == 95);
static_assert(PRP_HOOKFLASH == 96);
static_assert(PRP_CHILDNAME == 97);
static_assert(PRP_UPLOADUPD == 98);
static_assert(PRP_PANPOS == 99);
static_assert(PRP_TILTPOS == 100);
static_assert(PRP_ZOOMPOS == 101);
static_assert(PRP_CAMCHANNEL == 102);
static_assert(PRP_FILTER == 103);
static_assert(PRP_TYPE == 104);
static_assert(PRP_FREQUENCY == 105);
static_assert(PRP_GAINSLOPE == 106);
static_assert(PRP_BANDWIDTH == 107);
static_assert(PRP_BYPASS == 108);
static_assert(PRP_CAMMOVEMODE == 109);
static_assert(PRP_CHILDPROPERTY == 110);
static_assert(PRP_FREQTABLE == 111);
static_assert(PRP_RID == 112);
// The four reference ordinals are two pairs, channels and then groups, so the group for a channel
// lies 2 higher: 113 goes with 115, and 114 with 116.
static_assert(PRP_AECREFCHANNEL == 113);
static_assert(PRP_AECREFCHANNEL2 == 114);
static_assert(PRP_AECREFGROUP == 115);
static_assert(PRP_AECREFGROUP2 == 116);
static_assert(PRP_TRACKOUT == 117);
static_assert(PRP_PARENTNAME == 118);
static_assert(PRP_MIN == 119);
static_assert(PRP_MAX == 120);
static_assert(PRP_TANDUPRESET == 121);
static_assert(PRP_PRESETROW == 122);
static_assert(PRP_DELAY == 123);
static_assert(PRP_COMPGROUP == 124);
static_assert(PRP_COMPSELECT == 125);
static_assert(PRP_COMPGAIN == 126);
static_assert(PRP_THRESHOLD == 127);
static_assert(PRP_RATIO == 128);
static_assert(PRP_ATTACK == 129);
static_assert(PRP_RELEASE == 130);
static_assert(PRP_TELCOLVLCTRL == 131);
static_assert(PRP_TLEC == 132);
static_assert(PRP_TNLP == 133);
static_assert(PRP_VOLBUT == 134);
static_assert(PRP_AECREF2 == 135);
static_assert(PRP_PUSHTOTALK == 136);
static_assert(PRP_PTTTHRESHOLD == 137);
static_assert(PRP_VER == 138);
static_assert(PRP_AECMODE == 139);
static_assert(PRP_CORVADAM4XPRESENT == 140);
static_assert(PRP_MAXMICS == 141);
static_assert(PRP_TCCTRLMODE == 142);
static_assert(PRP_TCSTM == 143);
static_assert(PRP_VOLUMECHANNEL == 144);
static_assert(PRP_VOLUMEGROUP == 145);
static_assert(PRP_CPRESET == 146);
static_assert(PRP_PHONEBOOK == 147);
static_assert(PRP_RADIOEN == 148);
static_assert(PRP_RADIOSTATEN == 149);
static_assert(PRP_RADIOSCAN == 150);
static_assert(PRP_RADIOSCANRES == 151);
static_assert(PRP_RADIOSTATS == 152);
static_assert(PRP_NOM == 153);
static_assert(PRP_TELSET == 154);
static_assert(PRP_REALTIMECLOCK == 155);
static_assert(PRP_DEFAULTMIC == 156);
// The ordinals from here to PRP_OMEETING at 174 form one unbroken block of 18. The shared first
// letter is no test for it, since PRP_OFFATTENUATION at 65 has it too.
static_assert(PRP_OHOLD == 157);
static_assert(PRP_ODATA == 158);
static_assert(PRP_OVIDSTART == 159);
static_assert(PRP_OCALL == 160);
static_assert(PRP_OANSWER == 161);
static_assert(PRP_OTERMINATE == 162);
static_assert(PRP_OINVITE == 163);
static_assert(PRP_OCONTACT == 164);
static_assert(PRP_OVIDSIZE == 165);
static_assert(PRP_OUPARR == 166);
static_assert(PRP_ODNARR == 167);
static_assert(PRP_ORTARR == 168);
static_assert(PRP_OLFARR == 169);
static_assert(PRP_OESC == 170);
static_assert(PRP_OENTER == 171);
static_assert(PRP_OALPHA == 172);
static_assert(PRP_OPIN == 173);
static_assert(PRP_OMEETING == 174);
static_assert(PRP_ADAPTIVEAMBIENT == 175);
static_assert(PRP_AMBIENTLEVEL == 176);
static_assert(PRP_ZCALLDUR == 177);
// The highest ordinal. With no gap after 0, a table indexed by ordinal needs 179 places, and
// PRP_NONE falls outside it.
static_assert(PRP_DTMFLEVEL == 178);

}  // namespace
}  // namespace TANDUServeLib
