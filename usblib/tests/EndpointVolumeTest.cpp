/*
 * Drives CEndpointVolume against a simulated audio system, through audio endpoints and, under a
 * Windows XP profile, through mixer lines. The fixture binds the simulator as the current audio
 * system, which is how a CEndpointVolume built without arguments reaches it. Endpoints or mixers
 * are added before the object is constructed, because it looks for its endpoints and takes their
 * first levels while it is being built. From then on a test changes the simulated card and looks
 * at the getters and the change event, or calls a setter and looks at the card.
 */
#include <gtest/gtest.h>

#include "sim/usb/SimAudio.h"
#include "usblib/mix/CEndpointVolume.h"
#include "usblib/system/AudioSystem.h"
#include "usblib/system/WindowsVersion.h"
#include "usblib/tests/JumpClock.h"
#include "usblib/tests/UsbTestSupport.h"

namespace mix {
namespace {

using sim::usb::SimAudio;
using namespace std::chrono_literals;

class EndpointVolumeTest : public ::testing::Test {
  protected:
    std::string render(std::u16string name, float level = 0.5f) {
        return audio.addEndpoint({.flow = sys::EndpointFlow::Render,
                                  .deviceFriendlyName = std::move(name),
                                  .level = level});
    }
    std::string capture(std::u16string name) {
        return audio.addEndpoint(
            {.flow = sys::EndpointFlow::Capture, .deviceFriendlyName = std::move(name)});
    }

    // Elapsed time is compared with exactly 500ms below, which works on a clock the test controls
    // but not on the real one.
    usblib_test::JumpClock clock;
    platform::ScopedClock scopedClock{clock};
    usblib_test::OwnSystemBinding binding;
    SimAudio audio;
    // Declared last, so the simulator is built before it is bound and unbound before it is
    // destroyed. The simulator fills both roles here; AChangeWhileOpeningOutlivesTheOpeningRead
    // puts another object in the first one, the endpoints.
    sys::ScopedAudioSystem scopedAudio{audio, audio};
};

// A scalar of 0.999 is 99.9 percent and has to read as 99; rounding would give 100.
TEST_F(EndpointVolumeTest, LevelsArePercentTruncated) {
    const std::string speaker = render(u"Speakers (Talvo 60)");
    capture(u"Microphone (Talvo 60)");
    CEndpointVolume volume;
    struct Case {
        float scalar;
        std::uint32_t level;
    } cases[] = {{0.999f, 99}, {1.0f, 100}, {0.5f, 50}, {0.0f, 0}, {0.015f, 1}};
    // One volume object serves all the cases, so each value has to reach the getters after
    // construction and not through the opening read.
    for (const Case& c : cases) {
        audio.changeEndpoint(speaker, c.scalar, c.scalar > 0.9f);
        std::uint32_t level = 7, mute = 7;
        ASSERT_TRUE(volume.GetSpeakerLevel(level));
        ASSERT_TRUE(volume.GetSpeakerMute(mute));
        EXPECT_EQ(level, c.level) << c.scalar;
        EXPECT_EQ(mute, c.scalar > 0.9f ? 1u : 0u) << c.scalar;
    }
}

// The names decide, not the order in which endpoints appear: the Realtek speaker comes first and
// is passed over. Of the two endpoints with Talvo 60 in their device name, the earlier is taken.
TEST_F(EndpointVolumeTest, TheSpeakerphonesOwnEndpointsAreUsed) {
    render(u"Speakers (Realtek)");
    const std::string first = render(u"Speakers (Talvo 60)");
    render(u"Speakers (Talvo 60 second)");
    // Only the last of the names present counts: this one is not the speakerphone's.
    audio.addEndpoint({.flow = sys::EndpointFlow::Render,
                       .interfaceFriendlyName = u"Talvo 60",
                       .deviceFriendlyName = u"Headphones"});
    // Added before the speakerphone's microphone so that it is the default, as checked below;
    // picking ownMic then shows that a name match beats the default.
    const std::string machineMic = capture(u"Internal Microphone");
    const std::string ownMic = capture(u"Microphone (Talvo 60)");
    ASSERT_EQ(audio.defaultEndpoint(sys::EndpointFlow::Capture), machineMic);
    {
        const auto start = clock.now();
        CEndpointVolume volume;
        EXPECT_EQ(clock.now() - start, 500ms);  // the capture side is given time to appear
        EXPECT_EQ(volume.RenderEndpoint(), first);
        EXPECT_EQ(volume.CaptureEndpoint(), ownMic);
        EXPECT_FALSE(volume.UsesMixer());
    }
    // Without a microphone of its own, the default one.
    audio.removeEndpoint(ownMic);
    CEndpointVolume volume;
    EXPECT_EQ(volume.CaptureEndpoint(), machineMic);
}

TEST_F(EndpointVolumeTest, AnExternalChangeSetsTheChangeEventOnce) {
    const std::string speaker = render(u"Speakers (Talvo 60)", 0.25f);
    const std::string mic = capture(u"Microphone (Talvo 60)");
    CEndpointVolume volume;
    std::uint32_t level = 0;
    ASSERT_TRUE(volume.GetSpeakerLevel(level));
    EXPECT_EQ(level, 25);                         // read at construction
    // A wait of 0ms polls, and a successful one uses up the signal. The signal from creation has
    // to be taken here, or it would be mistaken for the one the later change causes.
    EXPECT_TRUE(volume.ChangeEvent().Wait(0ms));  // created signalled
    EXPECT_FALSE(volume.ChangeEvent().Wait(0ms));
    audio.changeEndpoint(mic, 0.75f, true);
    EXPECT_TRUE(volume.ChangeEvent().Wait(0ms));
    EXPECT_FALSE(volume.ChangeEvent().Wait(0ms));
    ASSERT_TRUE(volume.GetMicLevel(level));
    EXPECT_EQ(level, 75);
    ASSERT_TRUE(volume.GetMicMute(level));
    EXPECT_EQ(level, 1u);
}

// The endpoints of `audio`, where another program changes the speaker to `level` just
// after the volume object's opening read of it: between that read and its store.
class ChangedAfterTheOpeningRead final : public sys::IAudioEndpoints {
  public:
    ChangedAfterTheOpeningRead(SimAudio& audio, std::string speaker, float level)
        : audio_(audio), speaker_(std::move(speaker)), level_(level) {}
    std::vector<std::string> activeEndpoints(sys::EndpointFlow flow) override {
        return audio_.activeEndpoints(flow);
    }
    std::optional<std::u16string> endpointProperty(const std::string& id,
                                                   sys::EndpointProperty property) override {
        return audio_.endpointProperty(id, property);
    }
    std::optional<std::string> defaultEndpoint(sys::EndpointFlow flow) override {
        return audio_.defaultEndpoint(flow);
    }
    std::unique_ptr<sys::IEndpointVolume> activateVolume(const std::string& id) override {
        auto inner = audio_.activateVolume(id);
        // Only the speaker is wrapped. A failed activation and the other endpoints, here the
        // microphone, are passed on as they are, so their reads cause no change.
        if (!inner || id != speaker_) return inner;
        return std::make_unique<Volume>(*this, std::move(inner));
    }

  private:
    struct Volume final : sys::IEndpointVolume {
        Volume(ChangedAfterTheOpeningRead& by, std::unique_ptr<sys::IEndpointVolume> of)
            : owner(by), inner(std::move(of)) {}
        bool getMasterVolumeScalar(float& level) override {
            // The old value is fetched before the card is changed and returned after it, so the
            // caller is handed 0.5 when the card already has 0.3.
            const bool read = inner->getMasterVolumeScalar(level);
            if (!owner.changed_) {
                // Set before the change is made, so a read caused by the change itself does not
                // start another one.
                owner.changed_ = true;
                owner.audio_.changeEndpoint(owner.speaker_, owner.level_, false);
            }
            return read;
        }
        bool getMute(bool& muted) override { return inner->getMute(muted); }
        bool setMasterVolumeScalar(float level, const sys::Guid& context) override {
            return inner->setMasterVolumeScalar(level, context);
        }
        bool setMute(bool muted, const sys::Guid& context) override {
            return inner->setMute(muted, context);
        }
        bool registerNotify(sys::IEndpointVolumeCallback* callback) override {
            return inner->registerNotify(callback);
        }
        bool unregisterNotify(sys::IEndpointVolumeCallback* callback) override {
            return inner->unregisterNotify(callback);
        }
        ChangedAfterTheOpeningRead& owner;
        std::unique_ptr<sys::IEndpointVolume> inner;
    };

    SimAudio& audio_;
    std::string speaker_;
    float level_;
    bool changed_ = false;
};

// A change that lands while the volume object opens its endpoints is not undone by the
// older value it read: the level stays the new one, as the card has it.
TEST_F(EndpointVolumeTest, AChangeWhileOpeningOutlivesTheOpeningRead) {
    const std::string speaker = render(u"Speakers (Talvo 60)", 0.5f);
    capture(u"Microphone (Talvo 60)");
    ChangedAfterTheOpeningRead endpoints(audio, speaker, 0.3f);
    // Takes over from the fixture's binding until the test ends. It is declared after `endpoints`
    // and before `volume`, so the wrapper outlives the volume object that uses it.
    sys::ScopedAudioSystem changing{endpoints, audio};
    CEndpointVolume volume;
    std::uint32_t level = 0;
    ASSERT_TRUE(volume.GetSpeakerLevel(level));
    EXPECT_EQ(level, 30u);
    // The card is checked too: writing the stale 0.5 back to it would also undo the other
    // program's change.
    EXPECT_FLOAT_EQ(audio.endpointVolume(speaker)->first, 0.3f);
}

TEST_F(EndpointVolumeTest, WritesSayWhetherAnythingWasSet) {
    {
        CEndpointVolume none;  // no endpoints at all
        EXPECT_FALSE(none.SetSpeakerLevel(40));
        EXPECT_FALSE(none.SetMicMute(1));
        std::uint32_t level = 9;
        EXPECT_TRUE(none.GetSpeakerLevel(level));  // the last known value: none yet
        EXPECT_EQ(level, 0u);
    }
    const std::string speaker = render(u"Speakers (Talvo 60)");
    const std::string mic = capture(u"Microphone (Talvo 60)");
    CEndpointVolume volume;
    ASSERT_TRUE(volume.SetSpeakerLevel(40));
    EXPECT_FLOAT_EQ(audio.endpointVolume(speaker)->first, 0.4f);
    ASSERT_TRUE(volume.SetMicMute(1));
    EXPECT_TRUE(audio.endpointVolume(mic)->second);
    audio.refuseSets(speaker, true);
    EXPECT_FALSE(volume.SetSpeakerLevel(60));
    EXPECT_FLOAT_EQ(audio.endpointVolume(speaker)->first, 0.4f);
}

// The nested read runs while SetSpeakerLevel is waiting for the notification to return, so a read
// that waited for the write to end would block for good. It has to return false straight away.
TEST_F(EndpointVolumeTest, ARequestThatMeetsAnotherFailsAtOnce) {
    const std::string speaker = render(u"Speakers (Talvo 60)");
    CEndpointVolume volume;
    // Read from inside the notification the write causes, while the write is in flight.
    struct Reader final : sys::IEndpointVolumeCallback {
        explicit Reader(CEndpointVolume& v) : volume(v) {}
        bool OnNotify(const sys::EndpointNotification*) override {
            std::uint32_t level = 0;
            answered = volume.GetSpeakerLevel(level);
            ++calls;
            return true;
        }
        CEndpointVolume& volume;
        bool answered = true;
        int calls = 0;
    } reader(volume);
    auto own = audio.activateVolume(speaker);
    own->registerNotify(&reader);
    ASSERT_TRUE(volume.SetSpeakerLevel(30));
    EXPECT_EQ(reader.calls, 1);
    EXPECT_FALSE(reader.answered);
    own->unregisterNotify(&reader);
    std::uint32_t level = 0;
    // The refused read leaves nothing locked: once the write is over, the same request succeeds
    // and gives the value written.
    EXPECT_TRUE(volume.GetSpeakerLevel(level));
    EXPECT_EQ(level, 30u);
}

// Both names count. Realtek HD is refused with the line names that Talvo 60 is accepted with, and
// Talvo 60 itself is refused for a wave-in line called Microphone but accepted for one called
// Capture.
TEST_F(EndpointVolumeTest, MixerLinesAcceptedByTheirNames) {
    struct Case {
        std::u16string mixer, shortName, longName;
        std::uint32_t type;
        bool accepted;
    } cases[] = {
        {u"Talvo 60", u"Speaker", u"Speaker", sys::kMixerLineSpeakers, true},
        {u"USB Audio Device", u"Wave In", u"Wave In", sys::kMixerLineSpeakers, true},
        {u"CORVADA", u"Mic", u"Microphone", sys::kMixerLineSpeakers, true},
        {u"ORVANTA Box", u"Volume", u"Master", sys::kMixerLineSpeakers, false},
        {u"Realtek HD", u"Speaker", u"Speaker", sys::kMixerLineSpeakers, false},
        {u"Talvo 60", u"Microphone", u"Microphone", sys::kMixerLineWaveIn, false},
        {u"Talvo 60", u"Rec", u"Capture", sys::kMixerLineWaveIn, true},
        {u"Kovari USB", u"Capture", u"Capture", sys::kMixerLineWaveIn, false},
    };
    for (const Case& c : cases) {
        // A fresh simulator for each case keeps the indices fixed: 0 is a mixer without either
        // line, 1 the case under test and 2 a fallback that is acceptable for both line types.
        SimAudio mixers;
        SimAudio::MixerSetup setup{.name = c.mixer};
        if (c.type == sys::kMixerLineSpeakers) {
            setup.speakerShort = c.shortName;
            setup.speakerLong = c.longName;
        } else {
            setup.waveInShort = c.shortName;
            setup.waveInLong = c.longName;
        }
        mixers.addMixer({.name = u"Other", .hasSpeakers = false, .hasWaveIn = false});
        mixers.addMixer(setup);
        mixers.addMixer({.name = u"Talvo second"});
        // The first accepted mixer is taken; past a refused one, the next is.
        MixerLine line = CEndpointVolume::FindMixerLine(mixers, c.type);
        const std::string name(c.mixer.begin(), c.mixer.end());
        EXPECT_TRUE(line.found) << name;
        EXPECT_EQ(line.mixer, c.accepted ? 1u : 2u) << name;
    }
}

TEST_F(EndpointVolumeTest, TheMixerOnOlderSystems) {
    // Set before the volume objects are built, because the system version selects the mixer route.
    sys::ScopedOsProfile xp(sys::OsProfile::WindowsXP);
    {
        CEndpointVolume none;
        EXPECT_TRUE(none.UsesMixer());
        EXPECT_FALSE(none.SetSpeakerLevel(10));
        std::uint32_t level = 5;
        EXPECT_TRUE(none.GetMicLevel(level));
        EXPECT_EQ(level, 0u);
    }
    // The range of 200 shows the scaling: 40 percent is stored as 80, and a raw 150 reads back as
    // 75 percent.
    audio.addMixer({.name = u"Talvo 60", .maximum = 200});
    CEndpointVolume volume;
    EXPECT_TRUE(volume.ChangeEvent().Wait(0ms));
    ASSERT_TRUE(volume.SetSpeakerLevel(40));
    EXPECT_EQ(audio.mixerValue(0, sys::kMixerLineSpeakers, sys::kMixerControlVolume), 80u);
    EXPECT_TRUE(volume.ChangeEvent().Wait(0ms));  // the speaker line's mixer is watched
    ASSERT_TRUE(volume.SetMicMute(1));
    EXPECT_EQ(audio.mixerValue(0, sys::kMixerLineWaveIn, sys::kMixerControlMute), 1u);
    audio.changeMixer(0, sys::kMixerLineWaveIn, sys::kMixerControlVolume, 150);
    std::uint32_t level = 0;
    ASSERT_TRUE(volume.GetMicLevel(level));
    EXPECT_EQ(level, 75u);
    ASSERT_TRUE(volume.GetSpeakerLevel(level));
    EXPECT_EQ(level, 40u);
}

}  // namespace
}  // namespace mix
