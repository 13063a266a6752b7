/*
 * Checks the behaviour that the unit, microphone, filter and preset blocks share through their
 * base class: addressing, quality, dirty marks, clipboard, snapshots, documents, streaming and
 * packet updates. Most tests build a small tree with one unit at its root, act on a block and then
 * look at the effect elsewhere: quality and packets climb to the unit, while connection state and
 * defaults go down. Sinks record the events that were announced. The clipboard and the event pool
 * are process-wide, so a test that replaces one puts the earlier one back. Two tests run a second
 * thread against a tree or the clipboard, and the stream and update helpers are called directly
 * without a tree.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/model/ObjectClipboard.h"
#include "server/model/tests/TestBlocks.h"

namespace {

using namespace model_test;

// A unit whose blocks are all current, as after a completed exchange.
ComPtr<ComObject<TestUnit>> currentUnit() {
    auto unit = make<TestUnit>();
    unit->connected = true;
    // Comes before the qualities below, because gaining the link puts the blocks into a pending
    // quality and would overwrite them.
    unit->SetHasComm(1);
    for (auto& mic : unit->mics) mic->SetQuality(QUALITY_CURRENT, 1);
    unit->preset->SetQuality(QUALITY_CURRENT, 1);
    for (auto& mic : unit->mics) mic->filter->SetQuality(QUALITY_CURRENT, 1);
    // The unit goes last: setting its own quality looks at the whole tree again, and by now each
    // block below it is current.
    unit->SetQuality(QUALITY_CURRENT, 1);
    return unit;
}

// Gives each test an empty clipboard of its own, so records copied by one test cannot be pasted by
// the next.
class ObjectBaseTest : public ::testing::Test {
  protected:
    ObjectBaseTest() {
        // Install hands back the collection it replaces, which the destructor needs to undo the
        // swap.
        previous_ = ObjectClipboard::Install(std::make_shared<CMemObjCollection>());
    }
    ~ObjectBaseTest() override { ObjectClipboard::Install(previous_); }

    // Sharing ownership keeps the earlier clipboard alive while the test's own one is installed.
    std::shared_ptr<CMemObjCollection> previous_;
};

TEST_F(ObjectBaseTest, ANewObjectIsUnplacedAndAtDefaults) {
    auto filter = make<TestFilter>();
    // A depth of -1 marks an object outside a tree; a microphone under a unit is at depth 1.
    EXPECT_EQ(filter->GetDepth(), -1);
    EXPECT_EQ(filter->ReportedQuality(), QUALITY_DEFAULT);
    EXPECT_FALSE(filter->IsDirty());
    EXPECT_EQ(filter->GetDocument(), nullptr);
    EXPECT_EQ(filter->GetTypeID(), ID_TANDUFilter);
    EXPECT_EQ(filter->TypeName(), "TANDUFilter");
    EXPECT_EQ(filter->CommState(), -1);
}

TEST_F(ObjectBaseTest, AddressesComeFromTheTree) {
    auto unit = make<TestUnit>();
    // Slots in the vector count from 0 but addresses count from 1, so slot 2 is the microphone
    // with index 3.
    TestMic& mic3 = *unit->mics[2];
    EXPECT_EQ(mic3.GetDepth(), 1);
    EXPECT_EQ(mic3.OwnIndex(), 3);
    // The filter's upper levels are its microphone's.
    EXPECT_EQ(mic3.filter->GetAddressLevel(1), 3u);
    EXPECT_EQ(mic3.filter->GetAddressLevel(3), 32u);
    EXPECT_EQ(mic3.filter->GetAddressLevel(4), 0u);
    EXPECT_EQ(mic3.filter->Root(), static_cast<CTANDUBaseObj*>(unit.get()));
    // The "no index" placement keeps the level it had.
    mic3.SetAddress(1, CTANDUBaseObj::kNoIndex);
    EXPECT_EQ(mic3.GetAddressLevel(1), 3u);
}

TEST_F(ObjectBaseTest, ALeafGoingPendingGivesTheUnitOneQualityChangeEachWay) {
    auto unit = currentUnit();
    ASSERT_EQ(unit->ReportedQuality(), QUALITY_CURRENT);
    auto unitSink = makeSink();
    auto micSink = makeSink();
    advise(unit.get(), unitSink.get());
    advise(unit->mics[1].get(), micSink.get());
    TestFilter& leaf = *unit->mics[1]->filter;

    // The last argument of SetQuality makes the change known up the tree; with 0 the parents keep
    // the quality they last worked out.
    leaf.SetQuality(QUALITY_PENDING_DOWN, 1);
    // The whole history is compared, so a second event for the same change would fail here even if
    // it carried the same quality.
    EXPECT_EQ(unitSink->Qualities(), std::vector<EQuality>{QUALITY_PENDING_DOWN});
    EXPECT_EQ(micSink->Qualities(), std::vector<EQuality>{QUALITY_PENDING_DOWN});
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_PENDING_DOWN);

    leaf.SetQuality(QUALITY_CURRENT, 1);
    EXPECT_EQ(unitSink->Qualities(),
              (std::vector<EQuality>{QUALITY_PENDING_DOWN, QUALITY_CURRENT}));
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_CURRENT);

    // The same quality again does nothing, whatever the subtree holds.
    unit->mics[0]->filter->SetQuality(QUALITY_CACHE, 1);
    // The microphone's own quality is still QUALITY_CURRENT from currentUnit(), so this call
    // changes nothing; the QUALITY_CACHE it reports comes from its filter.
    unit->mics[0]->SetQuality(QUALITY_CURRENT, 1);
    EXPECT_EQ(unit->mics[0]->ReportedQuality(), QUALITY_CACHE);
}

// A block with children of its own counts with its own quality too: another block
// coming back must not lift the unit over a microphone that is still pending.
TEST_F(ObjectBaseTest, TheUnitStaysAtTheLowestQualityOfABlockWithChildren) {
    auto unit = currentUnit();
    auto sink = makeSink();
    advise(unit.get(), sink.get());
    unit->mics[0]->SetQuality(QUALITY_PENDING_DOWN, 1);  // its filter stays current
    unit->mics[1]->filter->SetQuality(QUALITY_CACHE, 1);
    unit->mics[1]->filter->SetQuality(QUALITY_CURRENT, 1);
    EXPECT_EQ(unit->mics[0]->ReportedQuality(), QUALITY_PENDING_DOWN);
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_PENDING_DOWN);
    // The unit follows the lowest quality below it. Microphone 1 pending gives PENDING_DOWN, the
    // filter of microphone 2 on cache pulls it lower to CACHE, and when that filter recovers the
    // unit returns to PENDING_DOWN, not to CURRENT, because microphone 1 is still pending.
    EXPECT_EQ(sink->Qualities(),
              (std::vector<EQuality>{QUALITY_PENDING_DOWN, QUALITY_CACHE, QUALITY_PENDING_DOWN}));

    unit->mics[0]->SetQuality(QUALITY_CURRENT, 1);
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_CURRENT);

    // A change of the unit's own quality looks at its whole tree again, also at what
    // a block changed without telling it.
    unit->mics[2]->filter->SetQuality(QUALITY_CACHE, 0);
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_CURRENT);
    unit->SetQuality(QUALITY_PENDING_DOWN, 1);
    // The unit's own quality is PENDING_DOWN, but the fresh look finds the filter on CACHE, which
    // is lower and therefore wins.
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_CACHE);
}

TEST_F(ObjectBaseTest, TestQualityRecomputesWithoutAnnouncing) {
    auto unit = currentUnit();
    auto sink = makeSink();
    advise(unit.get(), sink.get());
    unit->mics[0]->filter->SetQuality(QUALITY_CACHE, 0);
    // The qualified call runs the base class version directly, whatever TestUnit itself declares
    // under that name.
    EXPECT_EQ(unit->CTANDUBaseObj::TestQuality(), QUALITY_CACHE);
    EXPECT_EQ(unit->SubtreeQuality(), QUALITY_CACHE);
    EXPECT_TRUE(sink->Qualities().empty());
    // The silent recompute above has already stored the lower value, yet this call must still
    // announce it: sinks have not heard of it so far.
    EXPECT_EQ(unit->RecalcQuality(), QUALITY_CACHE);
    EXPECT_EQ(sink->Qualities(), std::vector<EQuality>{QUALITY_CACHE});
}

// A record copied from microphone 2 lands relative to the object pasted on.
TEST_F(ObjectBaseTest, PasteFindsRecordsRelativeToTheObjectPastedOn) {
    // One way of pasting, with the gains expected afterwards on microphones 2 and 3; 0 means that
    // nothing was loaded there.
    struct Case {
        const char* what;
        std::function<void(TestUnit&)> paste;
        std::int16_t mic2;
        std::int16_t mic3;
    };
    // The argument of Paste says whether children take part. Pasted on the unit with children, the
    // record finds microphone 2 by its place in the tree; pasted on a single microphone, it lands
    // on that one whatever its index. Without children the unit looks only for a record of its
    // own, and the clipboard holds none.
    const std::vector<Case> cases = {
        {"on the unit", [](TestUnit& u) { u.Paste(VARIANT_TRUE); }, 300, 0},
        {"on microphone 3", [](TestUnit& u) { u.mics[2]->Paste(VARIANT_FALSE); }, 0, 300},
        {"on microphone 2", [](TestUnit& u) { u.mics[1]->Paste(VARIANT_FALSE); }, 300, 0},
        {"on the unit without children", [](TestUnit& u) { u.Paste(VARIANT_FALSE); }, 0, 0},
    };
    auto source = make<TestUnit>();
    source->mics[1]->SetGain(300);
    // The first argument leaves the children out and the second empties the clipboard first, so it
    // holds exactly one record.
    ASSERT_EQ(source->mics[1]->Copy(VARIANT_FALSE, VARIANT_TRUE), platform::com::S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new target for each case starts with all gains at 0, so a 300 can only come from this
        // paste.
        auto target = make<TestUnit>();
        c.paste(*target);
        EXPECT_EQ(target->mics[1]->Gain(), c.mic2);
        EXPECT_EQ(target->mics[2]->Gain(), c.mic3);
        EXPECT_EQ(target->mics[0]->Gain(), 0);
    }
}

// A paste marks what it loaded dirty; a connected unit gets the values at once and
// sends them again on its next connection, an unconnected one asks the unit instead.
TEST_F(ObjectBaseTest, APasteMarksDirtyAndSendsWhereConnected) {
    auto source = make<TestUnit>();
    source->mics[1]->SetGain(300);
    ASSERT_EQ(source->mics[1]->Copy(VARIANT_FALSE, VARIANT_TRUE), platform::com::S_OK);
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        auto target = make<TestUnit>();
        target->connected = connected;
        // SetDefaultDownload(0) makes a block send on its next connection and 1 makes it ask
        // instead. Starting from the opposite setting means the SendOnConnect check below passes
        // only if the paste itself changed it.
        target->SetDefaultDownload(connected ? 1 : 0);  // the opposite of what the paste leaves
        TestMic& mic = *target->mics[1];
        mic.Paste(VARIANT_FALSE);
        EXPECT_EQ(mic.Gain(), 300);
        EXPECT_TRUE(mic.OwnDirty());
        EXPECT_EQ(mic.SendOnConnect(), connected);
        EXPECT_EQ(mic.sent,
                  connected ? std::vector<EPropertyOrd>{PRP_ALL} : std::vector<EPropertyOrd>{});
    }
}

TEST_F(ObjectBaseTest, CopyWithClearFirstHoldsOnlyTheCopiedObject) {
    auto unit = make<TestUnit>();
    unit->Copy(VARIANT_TRUE, VARIANT_TRUE);
    // The unit, three mics with a filter each, the preset.
    EXPECT_EQ(ObjectClipboard::Current()->GetCount(), 8u);
    // Copying without clearing replaces the record this microphone already has, so the count stays
    // at 8 instead of growing to 9.
    unit->mics[0]->Copy(VARIANT_FALSE, VARIANT_FALSE);
    EXPECT_EQ(ObjectClipboard::Current()->GetCount(), 8u);
    unit->mics[0]->Copy(VARIANT_FALSE, VARIANT_TRUE);
    EXPECT_EQ(ObjectClipboard::Current()->GetCount(), 1u);
    VariantBool canPaste;
    // The record came from microphone 1, but microphone 3 can take it as well: for a paste on the
    // object itself the type has to match, not the index. The preset is of another type and is
    // turned down.
    unit->mics[2]->get_CanPaste(&canPaste);
    EXPECT_EQ(canPaste.raw, 1);
    unit->preset->get_CanPaste(&canPaste);
    EXPECT_EQ(canPaste.raw, 0);
    // The record names the type of its parent; asked for another parent, none is found.
    EXPECT_TRUE(unit->mics[2]->CanPasteFromClipboard(1, ID_TANDUQ45));
    EXPECT_FALSE(unit->mics[2]->CanPasteFromClipboard(1, ID_TANDUQ47));
}

TEST_F(ObjectBaseTest, APastedRecordFailingItsCheckIsRefusedAndNamed) {
    auto source = make<TestUnit>();
    // Written straight into the record, past SetGain, so that the copy carries a value the check
    // on pasting has to catch.
    source->mics[1]->record.gain = 2000;  // past the valid range, as a damaged record
    // A second, harmless value in the same record shows later that a failed check refuses the
    // record as a whole and not just its gain.
    source->mics[1]->record.value = 77;
    source->mics[0]->record.gain = -2000;
    source->mics[2]->SetGain(500);
    source->Copy(VARIANT_TRUE, VARIANT_TRUE);

    auto target = make<TestUnit>();
    const HRESULT hr = target->Paste(VARIANT_TRUE);
    // The paste returns an error although microphone 3 was loaded: one bad record does not stop
    // the others. A caller must therefore not take a failure to mean that the tree is unchanged.
    EXPECT_EQ(hr, platform::com::makeErrorResult(1));
    const auto info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    // The order of the names is part of the comparison: microphone 2 is listed before microphone
    // 1.
    EXPECT_EQ(info->description, u"Invalid settings were not loaded: TANDUMic 2, TANDUMic 1");
    EXPECT_EQ(target->mics[1]->Gain(), 0);
    EXPECT_EQ(target->mics[0]->Gain(), 0);
    EXPECT_EQ(target->mics[1]->record.value, 0);
    // A refused block stays clean, since it still holds its old values and has nothing new to
    // save.
    EXPECT_FALSE(target->mics[1]->OwnDirty());
    EXPECT_EQ(target->mics[2]->Gain(), 500);
}

// Each row calls one setter twice, first with the value already held and then with another. Only
// the second call may store, mark the block dirty and send one packet.
TEST_F(ObjectBaseTest, SettersStoreMarkAndSendOnlyAChange) {
    struct Case {
        const char* what;
        std::function<int(TestMic&)> same;
        std::function<int(TestMic&)> changed;
    };
    // The setters work on these locals by reference, not on the microphone's record; the
    // microphone only supplies the dirty mark and the way to the unit.
    std::int8_t c = 3;
    std::uint8_t b = 4;
    std::int16_t s = -5;
    std::uint16_t w = 6;
    std::int32_t i = 7;
    std::uint32_t u = 8;
    float f = 1.5f;
    char text[8] = "ABC";
    // The order of the rows matters, as "int" and "long" share i: the first leaves it at -7, which
    // is the value the "long" row then expects to find held. Several new values also test the
    // width of the type: 200 does not fit a signed byte, 60000 a signed 16-bit number, 70000 any
    // 16-bit number.
    const std::vector<Case> cases = {
        {"char", [&](TestMic& m) { return m.SetCharProperty(PRP_MUTE, c, 3); },
         [&](TestMic& m) { return m.SetCharProperty(PRP_MUTE, c, -3); }},
        {"byte", [&](TestMic& m) { return m.SetByteProperty(PRP_MUTE, b, 4); },
         [&](TestMic& m) { return m.SetByteProperty(PRP_MUTE, b, 200); }},
        {"short", [&](TestMic& m) { return m.SetShortProperty(PRP_GAIN, s, -5); },
         [&](TestMic& m) { return m.SetShortProperty(PRP_GAIN, s, 5); }},
        {"word", [&](TestMic& m) { return m.SetWordProperty(PRP_GAIN, w, 6); },
         [&](TestMic& m) { return m.SetWordProperty(PRP_GAIN, w, 60000); }},
        {"int", [&](TestMic& m) { return m.SetIntProperty(PRP_GAIN, i, 7); },
         [&](TestMic& m) { return m.SetIntProperty(PRP_GAIN, i, -7); }},
        {"long", [&](TestMic& m) { return m.SetLongProperty(PRP_GAIN, i, -7); },
         [&](TestMic& m) { return m.SetLongProperty(PRP_GAIN, i, 70000); }},
        {"unsigned long", [&](TestMic& m) { return m.SetULongProperty(PRP_GAIN, u, 8); },
         [&](TestMic& m) { return m.SetULongProperty(PRP_GAIN, u, 0x80000000u); }},
        {"float", [&](TestMic& m) { return m.SetFloatProperty(PRP_GAIN, f, 1.5f); },
         [&](TestMic& m) { return m.SetFloatProperty(PRP_GAIN, f, 1.25f); }},
        {"text", [&](TestMic& m) { return m.SetStringProperty(PRP_NAME, text, 8, u"ABC"); },
         [&](TestMic& m) { return m.SetStringProperty(PRP_NAME, text, 8, u"ABD"); }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        auto unit = make<TestUnit>();
        unit->connected = true;
        TestMic& mic = *unit->mics[0];
        // Must run before the changed call, which overwrites the held value that this one has to
        // match.
        EXPECT_EQ(one.same(mic), 0);
        EXPECT_FALSE(mic.OwnDirty());
        EXPECT_TRUE(mic.sent.empty());
        EXPECT_TRUE(unit->packets.empty());

        EXPECT_EQ(one.changed(mic), 1);
        EXPECT_TRUE(mic.OwnDirty());
        EXPECT_EQ(mic.sent.size(), 1u);
        // The microphone has no link of its own: its packet climbs to the unit, which is where it
        // is counted.
        ASSERT_EQ(unit->packets.size(), 1u);
        EXPECT_EQ(unit->packets[0].second, 2);
    }
    EXPECT_STREQ(text, "ABD");
}

TEST_F(ObjectBaseTest, ASetterWithoutConnectionStoresAndMarksButNothingGoesOut) {
    auto unit = make<TestUnit>();
    TestMic& mic = *unit->mics[0];
    // The return value tells that the value changed, not that it was sent, so it is 1 without a
    // connection too.
    EXPECT_EQ(mic.SetGain(-300), 1);
    EXPECT_EQ(mic.Gain(), -300);
    // IsDirty also covers the blocks below, so the microphone's mark shows on the unit; OwnDirty
    // would look at one block alone.
    EXPECT_TRUE(unit->IsDirty());
    EXPECT_TRUE(unit->packets.empty());
}

TEST_F(ObjectBaseTest, TheStringSetterCutsToTheFieldAndRefusesHugeTexts) {
    auto mic = make<TestMic>();
    char field[6] = "AB";
    // The capacity of 6 includes the terminator, so five characters of the text are kept.
    EXPECT_EQ(mic->SetStringProperty(PRP_NAME, field, 6, u"LONGER TEXT"), 1);
    EXPECT_EQ(std::string(field), "LONGE");
    const std::u16string huge(40000, u'x');
    // Refused outright instead of being cut like the text above: the result is 0 and the field
    // keeps what it held.
    EXPECT_EQ(mic->SetStringProperty(PRP_NAME, field, 6, huge), 0);
    EXPECT_EQ(std::string(field), "LONGE");
}

TEST_F(ObjectBaseTest, ConnectingSendsOnceWhenAskedAndRequestsAfterwards) {
    auto unit = make<TestUnit>();
    unit->connected = true;
    unit->SetDefaultDownload(0);
    TestMic& mic = *unit->mics[0];
    EXPECT_TRUE(mic.SendOnConnect());
    // The first connection uses up the wish to send: the block sends all its values and waits in
    // PENDING_UP. The second connection below finds the wish gone, so it requests the unit's
    // values and waits in PENDING_DOWN.
    unit->SetHasComm(1);
    EXPECT_EQ(mic.sent, std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(mic.requests, 0);
    EXPECT_EQ(mic.ReportedQuality(), QUALITY_PENDING_UP);
    unit->SetHasComm(0);
    // Without a link and without saved values a block falls back to QUALITY_DEFAULT.
    EXPECT_EQ(mic.ReportedQuality(), QUALITY_DEFAULT);
    unit->SetHasComm(1);
    EXPECT_EQ(mic.sent.size(), 1u);
    EXPECT_EQ(mic.requests, 1);
    EXPECT_EQ(mic.ReportedQuality(), QUALITY_PENDING_DOWN);
    // Down again: what went through a document counts as the document's values.
    mic.MarkSaved(1);
    unit->SetHasComm(0);
    EXPECT_EQ(mic.ReportedQuality(), QUALITY_CACHE);
    // Microphone 2 was not marked as saved, so it returns to the default although its neighbour
    // now counts as cached.
    EXPECT_EQ(unit->mics[1]->ReportedQuality(), QUALITY_DEFAULT);
}

TEST_F(ObjectBaseTest, RemovingAllChildrenLeavesThemWithoutParent) {
    auto unit = make<TestUnit>();
    // Copies of the references, so the microphones outlive their removal and can still be asked
    // for a parent.
    std::vector<ComPtr<ComObject<TestMic>>> held = unit->mics;
    const int before = liveBlocks;
    // A null pointer stands for all children, not for none.
    unit->RemoveChild(nullptr);
    EXPECT_EQ(unit->ChildCount(), 0);
    for (auto& mic : held) EXPECT_EQ(mic->GetParent(), nullptr);
    // The preset was held by the list and the unit's slot alone.
    unit->preset.reset();
    EXPECT_EQ(liveBlocks, before - 1);
    unit->mics.clear();
}

TEST_F(ObjectBaseTest, ReleasingTheUnitReleasesItsBlocksButAHeldBlockWorksOn) {
    const int before = liveBlocks;
    ComPtr<ComObject<TestMic>> kept;
    {
        auto unit = make<TestUnit>();
        kept = unit->mics[0];
    }
    // The unit, its preset and the other two microphones with their filters are gone; what a held
    // block owns stays with it.
    EXPECT_EQ(liveBlocks, before + 2);  // the microphone and its filter
    // The parent link must be cleared when the unit ends, as the microphone would otherwise climb
    // to a destroyed object on its next change.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->SetGain(40), 1);
    kept.reset();
    EXPECT_EQ(liveBlocks, before);
}

TEST_F(ObjectBaseTest, ASnapshotRestoresChangedValues) {
    auto unit = make<TestUnit>();
    // The 1 takes in the children, and the type given is the one to leave out.
    unit->TakeSnapshot(1, ID_TANDUPreset);
    unit->mics[0]->SetGain(100);
    unit->mics[0]->filter->SetGain(200);
    unit->preset->SetGain(50);
    // Clears the mark left by SetGain, so the dirty check below can only be met by the restore.
    unit->mics[0]->SetDirty(false);
    unit->RestoreSnapshot(0, 1, ID_TANDUNone, 0);
    EXPECT_EQ(unit->mics[0]->Gain(), 0);
    EXPECT_EQ(unit->mics[0]->filter->Gain(), 0);
    EXPECT_TRUE(unit->mics[0]->OwnDirty());
    // The type left out of the snapshot has none to go back to.
    EXPECT_EQ(unit->preset->Gain(), 50);
    // Excepted when restoring, a block keeps what it holds.
    unit->mics[1]->SetGain(70);
    unit->RestoreSnapshot(0, 1, ID_TANDUMIC, 0);
    EXPECT_EQ(unit->mics[1]->Gain(), 70);
}

TEST_F(ObjectBaseTest, OpenDefaultResetsTheTreeAndMarksItDirty) {
    auto unit = currentUnit();
    // Set in the record directly, which leaves the block clean; the dirty mark checked below must
    // then come from OpenDefault.
    unit->mics[2]->record.gain = 900;
    unit->OpenDefault(1, 1);
    EXPECT_EQ(unit->mics[2]->Gain(), 0);
    EXPECT_TRUE(unit->mics[2]->OwnDirty());
    // The unit is connected, so the defaults are on their way to it and the tree waits for the
    // upload.
    EXPECT_EQ(unit->ReportedQuality(), QUALITY_PENDING_UP);
    EXPECT_TRUE(unit->mics[2]->SendOnConnect());
}

// Every operation that replaces a block's values tells its sinks once, with PRP_ALL.
TEST_F(ObjectBaseTest, DataChangedGoesThroughTheEventPool) {
    auto pool = std::make_shared<CInvokeThreadColl>();
    auto previous = installEventPool(pool);
    auto source = make<TestUnit>();
    source->mics[0]->SetGain(40);
    // Fills the fixture's clipboard for the "paste" case below.
    source->mics[0]->Copy(VARIANT_FALSE, VARIANT_TRUE);
    auto document = std::make_shared<CMemObjCollection>();
    source->SaveToDocument(0, 1, document);
    document->IsLoaded(1);
    const std::vector<std::pair<const char*, std::function<void(TestMic&)>>> cases = {
        {"defaults", [](TestMic& mic) { mic.OpenDefault(0, 0); }},
        {"paste", [](TestMic& mic) { mic.Paste(VARIANT_FALSE); }},
        {"document", [&](TestMic& mic) { mic.LoadFromDocument(1, 0, document); }},
        {"snapshot",
         [](TestMic& mic) {
             mic.TakeSnapshot(0, ID_TANDUNone);
             // Moves the gain away from the snapshot. This setter adds no event of its own to the
             // sink, so the restore accounts for the single PRP_ALL.
             mic.SetGain(9);
             mic.RestoreSnapshot(0, 0, ID_TANDUNone, 1);
         }},
    };
    for (const auto& [what, operation] : cases) {
        SCOPED_TRACE(what);
        auto unit = make<TestUnit>();
        auto sink = makeSink();
        advise(unit->mics[0].get(), sink.get());
        operation(*unit->mics[0]);
        // Events are delivered through the pool's threads, so the test has to wait before it
        // compares the list.
        EXPECT_TRUE(sink->WaitForData(1));
        EXPECT_EQ(sink->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    }
    // The earlier pool goes back in before this one is destroyed, so no event can be handed to a
    // pool that has ended.
    installEventPool(previous);
    pool->Destroy();
}

// ---- stream helpers ----

struct StreamCursor {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two below are taken from this buffer, not from the parameter that has been moved from.
    std::vector<std::uint8_t> bytes;
    // The helpers move this forward and lower remaining as they go. A copied StreamCursor would
    // still point into the buffer of the original.
    std::uint8_t* cursor;
    std::int32_t remaining;
    explicit StreamCursor(std::vector<std::uint8_t> b)
        : bytes(std::move(b)),
          cursor(bytes.data()),
          remaining(static_cast<std::int32_t>(bytes.size())) {}
};

TEST(StreamHelperTest, TextsUpToTheFieldReadBackAndLongerStoredTextsFail) {
    char text[5] = "ABCD";  // capacity - 1 characters
    StreamCursor out(std::vector<std::uint8_t>(6));
    // The first argument picks the action: 0 sizes, 1 reads, 2 writes. Text is stored as a
    // two-byte length, low byte first, followed by the characters without a terminator: 2 + 4 = 6
    // bytes for "ABCD".
    EXPECT_EQ(CTANDUBaseObj::StreamText(2, 2, out.cursor, out.remaining, text, 5), 6);
    EXPECT_EQ(out.bytes, (std::vector<std::uint8_t>{4, 0, 'A', 'B', 'C', 'D'}));
    EXPECT_EQ(out.remaining, 0);

    char back[5] = "zzzz";
    StreamCursor in(out.bytes);
    EXPECT_EQ(CTANDUBaseObj::StreamText(1, 3, in.cursor, in.remaining, back, 5), 6);
    EXPECT_STREQ(back, "ABCD");

    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
    };
    // A field of 5 takes at most 4 characters plus the terminator, so a stored length of 5 is
    // already too long. The bytes 0xFF 0xFF read as -1, and a length of 3 with two characters left
    // would run past the end.
    const std::vector<Case> refused = {
        {"length equal to the capacity", {5, 0, 'A', 'B', 'C', 'D', 'E'}},
        {"negative length", {0xFF, 0xFF, 'A'}},
        {"longer than what remains", {3, 0, 'A', 'B'}},
        {"one byte", {1}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        char field[5] = "keep";
        StreamCursor bad(c.stream);
        EXPECT_EQ(CTANDUBaseObj::StreamText(1, 2, bad.cursor, bad.remaining, field, 5), -1);
        // A refused text leaves no trace: the field is not partly overwritten and the count of
        // remaining bytes is not lowered.
        EXPECT_STREQ(field, "keep");
        EXPECT_EQ(bad.remaining, static_cast<std::int32_t>(c.stream.size()));
    }

    // Writing needs room for the length and the characters.
    StreamCursor small(std::vector<std::uint8_t>(5));
    // "ABCD" needs 6 bytes and the buffer has 5.
    EXPECT_EQ(CTANDUBaseObj::StreamText(2, 2, small.cursor, small.remaining, text, 5), -1);
    // A field with no terminator goes out cut to what reads back.
    char full[4] = {'W', 'X', 'Y', 'Z'};
    StreamCursor cut(std::vector<std::uint8_t>(8));
    // Only three of the four characters are written, 2 + 3 = 5 bytes, because a field of 4 could
    // not read back more than "WXY" and its terminator.
    EXPECT_EQ(CTANDUBaseObj::StreamText(2, 2, cut.cursor, cut.remaining, full, 4), 5);
}

TEST(StreamHelperTest, ByteBlocksReadWhatRemainsAndNumbersNeedTheirSize) {
    std::uint8_t block[4] = {9, 9, 9, 9};
    StreamCursor shortIn(std::vector<std::uint8_t>{1, 2});
    // Reading a block accepts a short stream: the two bytes present are copied, the rest of the
    // block keeps its 9s, and the result is still the full size of 4. Writing, below, insists on
    // room for the whole block.
    EXPECT_EQ(CTANDUBaseObj::StreamBytes(1, 2, shortIn.cursor, shortIn.remaining, block, 4), 4);
    EXPECT_EQ(shortIn.remaining, 0);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[2], 9);
    StreamCursor shortOut(std::vector<std::uint8_t>(3));
    EXPECT_EQ(CTANDUBaseObj::StreamBytes(2, 2, shortOut.cursor, shortOut.remaining, block, 4), -1);

    std::int16_t s = 0x1234;
    std::int32_t i = -2;
    float f = 1.0f;
    std::uint8_t b = 0xAB;
    // Exactly the room for the four numbers, 2 + 4 + 4 + 1 bytes, so the extra byte written
    // further down has to fail.
    StreamCursor out(std::vector<std::uint8_t>(11));
    EXPECT_EQ(CTANDUBaseObj::StreamShort(2, 2, out.cursor, out.remaining, s), 2);
    EXPECT_EQ(CTANDUBaseObj::StreamInt(2, 2, out.cursor, out.remaining, i), 4);
    EXPECT_EQ(CTANDUBaseObj::StreamFloat(2, 3, out.cursor, out.remaining, f), 4);
    EXPECT_EQ(CTANDUBaseObj::StreamByte(2, 2, out.cursor, out.remaining, b), 1);
    // Numbers go out low byte first: 0x1234 as 34 12, -2 as FE FF FF FF, and 1.0f, whose bits are
    // 0x3F800000, as 00 00 80 3F.
    EXPECT_EQ(out.bytes, (std::vector<std::uint8_t>{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                                    0x80, 0x3F, 0xAB}));
    EXPECT_EQ(CTANDUBaseObj::StreamByte(2, 2, out.cursor, out.remaining, b), -1);
    StreamCursor three(std::vector<std::uint8_t>(3));
    EXPECT_EQ(CTANDUBaseObj::StreamInt(1, 2, three.cursor, three.remaining, i), -1);
    // Three bytes are too few for an int, and the failed read leaves the variable as it was.
    EXPECT_EQ(i, -2);

    // Only the document and clipboard modes stream; sizing touches no memory.
    std::uint8_t* none = nullptr;
    std::int32_t remaining = 100;
    EXPECT_EQ(CTANDUBaseObj::StreamInt(2, 1, none, remaining, i), 0);
    // Sizing still lowers remaining, from 100 to 96, so a caller can add up what a whole object
    // needs while passing a null cursor.
    EXPECT_EQ(CTANDUBaseObj::StreamInt(0, 2, none, remaining, i), 4);
    EXPECT_EQ(remaining, 96);
}

TEST(UpdateHelperTest, ATogglingReportIsResolvedAgainstTheHeldValue) {
    auto packet = std::make_shared<kdp::CKDPBinPacket>();
    ASSERT_TRUE(packet->SetCommand(kdp::cmd::MUTE));  // its value word is off, on or toggle
    // The third argument is the value word, where 2 means toggle. Argument index -1 addresses this
    // word instead of a numbered argument.
    packet->SetAddress(1, 3, 2);
    ASSERT_TRUE(packet->IsToggleArg(-1));
    std::uint8_t mute = 1;
    EPropertyOrd reported = PRP_NONE;
    int changed = 0;
    int received = 0;
    // The held value is 1, so the toggle resolves to 0. The result is also written back into the
    // packet, so whoever handles it next sees a plain 0 and does not toggle again.
    CTANDUBaseObj::UpdateByteFromArg(PRP_MUTE, reported, *packet, -1, changed, received, mute);
    EXPECT_EQ(mute, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(reported, PRP_MUTE);
    EXPECT_EQ(packet->GetToggleValue(), 0);

    // The same value again: received, not changed.
    changed = 0;
    CTANDUBaseObj::UpdateByteFromArg(PRP_MUTE, reported, *packet, -1, changed, received, mute);
    EXPECT_EQ(changed, 0);

    // A toggle turns anything but 1 into 1.
    for (const std::uint8_t held : {0, 5}) {
        // A new packet for each held value, since the update replaces the toggle in the packet
        // with its result.
        auto toggle = std::make_shared<kdp::CKDPBinPacket>();
        ASSERT_TRUE(toggle->SetCommand(kdp::cmd::MUTE));
        toggle->SetAddress(1, 3, 2);
        mute = held;
        CTANDUBaseObj::UpdateByteFromArg(PRP_MUTE, reported, *toggle, -1, changed, received, mute);
        EXPECT_EQ(mute, 1) << int{held};
    }
}

TEST(UpdateHelperTest, NetworkOrderMembersKeepTheirBytesInWireOrder) {
    kdp::CKDPBinPacket packet;
    ASSERT_TRUE(packet.SetCommand(kdp::cmd::MUTE));
    packet.SetArg(0, 0xC0A80001u);
    std::uint32_t address = 0;
    EPropertyOrd reported = PRP_NONE;
    int changed = 0;
    int received = 0;
    CTANDUBaseObj::UpdateNetLongFromArg(PRP_GAIN, reported, packet, 0, changed, received, address);
    std::uint8_t bytes[4];
    // Looks at the bytes as they lie in memory; comparing the number itself would give a different
    // answer depending on the host's byte order.
    std::memcpy(bytes, &address, 4);
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(changed, 1);

    // From the 16-bit value word: its two bytes first, in wire order.
    packet.SetAddress(1, 3, 0x0A0B);
    CTANDUBaseObj::UpdateNetLongFromArg(PRP_GAIN, reported, packet, -1, changed, received, address);
    std::memcpy(bytes, &address, 4);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x0B);
    EXPECT_EQ(bytes[2], 0x00);
}

TEST(UpdateHelperTest, ATextChangedInItsLastCharacterIsAChange) {
    kdp::CKDPBinPacket packet;
    ASSERT_TRUE(packet.SetCommand(kdp::cmd::MUTE));
    // Differs from the held text in the fourth character only, so a comparison that stopped one
    // short of the length 4 would see "ABC" twice and miss the change.
    packet.SetArgText(0, "ABCE", 4);
    char text[5] = "ABCD";
    EPropertyOrd reported = PRP_NONE;
    int changed = 0;
    int received = 0;
    CTANDUBaseObj::UpdateTextFromArg(PRP_NAME, reported, packet, 0, changed, received, text, 4);
    EXPECT_STREQ(text, "ABCE");
    EXPECT_EQ(changed, 1);
}

}  // namespace

namespace {

using namespace model_test;

// A walk over a unit's children meets children removed meanwhile on another thread;
// the walk's own references keep each one alive until it is done with it.
TEST(ObjectTreeConcurrencyTest, WalksAndRemovalsOnTwoThreadsShareTheTreeSafely) {
    for (int round = 0; round < 20; ++round) {
        auto unit = make<TestUnit>();
        std::vector<ComPtr<ComObject<TestMic>>> mics;
        // Takes the references out of the unit's own slots, which leaves the child list and this
        // local vector as the only holders. The walker never touches the vector.
        mics.swap(unit->mics);
        std::atomic<bool> done{false};
        std::thread walker([&] {
            while (!done) {
                unit->IsDirty();
                // Even rounds walk with the link down and odd rounds with it up, so both paths
                // meet the removals.
                unit->SetHasComm(round % 2);
                unit->CTANDUBaseObj::TestQuality();
            }
        });
        for (auto& mic : mics) {
            // The raw pointer stays valid after the reset because the child list still holds the
            // block; RemoveChild needs it only to find the entry.
            CTANDUBaseObj* child = mic.get();
            mic.reset();  // the list's reference is the last one
            unit->RemoveChild(child);
        }
        // Has to be set before the join, or the walker would loop forever.
        done = true;
        walker.join();
        // The preset is the one child that was not removed.
        EXPECT_EQ(unit->ChildCount(), 1);
    }
}

// Copies on one tree and pastes on another meet only in the clipboard, which keeps
// its own lock: the last copy is what a paste after them loads.
TEST(ObjectTreeConcurrencyTest, CopiesAndPastesOfTwoTreesShareTheClipboardSafely) {
    // These tests run without the fixture, so the clipboard is swapped in here and put back at the
    // end.
    const auto previous = ObjectClipboard::Install(std::make_shared<CMemObjCollection>());
    auto source = make<TestUnit>();
    auto target = make<TestUnit>();
    std::atomic<bool> done{false};
    std::thread copier([&] {
        for (std::int16_t gain = 1; gain <= 200; ++gain) {
            source->mics[1]->SetGain(gain);
            // Odd gains clear the clipboard before copying and even ones replace the records in
            // place, so the pastes meet both an emptied and a filled collection.
            source->Copy(VARIANT_TRUE, gain % 2 != 0 ? VARIANT_TRUE : VARIANT_FALSE);
        }
        done = true;
    });
    VariantBool canPaste{};
    while (!done) {
        // Each tree belongs to one thread, the source to the copier and the target to this one.
        // The gains are not checked here, as they depend on timing.
        target->Paste(VARIANT_TRUE);
        target->get_CanPaste(&canPaste);
    }
    copier.join();
    // Only after the join is the outcome fixed: the last copy carried gain 200, and this paste has
    // to load it.
    target->Paste(VARIANT_TRUE);
    EXPECT_EQ(target->mics[1]->Gain(), 200);
    EXPECT_EQ(target->mics[2]->Gain(), 0);
    ObjectClipboard::Install(previous);
}

}  // namespace

namespace {

using namespace model_test;

TEST(ObjectDocumentTest, AnObjectTakesOneDocumentAndItsDescendantsShareIt) {
    auto unit = make<TestUnit>();
    EXPECT_EQ(unit->mics[0]->GetBaseQuality(), QUALITY_DEFAULT);
    auto document = std::make_shared<CMemObjCollection>();
    EXPECT_EQ(unit->AttachDocument("unit.q45", document, 0), 0);
    // A second document is refused and the first one stays attached, which the name check below
    // confirms.
    EXPECT_EQ(unit->AttachDocument("other.q45", std::make_shared<CMemObjCollection>(), 0),
              CTANDUBaseObj::kAlreadyHasDocument);
    EXPECT_EQ(unit->DocumentName(), "unit.q45");
    // The filter has no document of its own and finds the unit's by way of its parents.
    EXPECT_EQ(unit->mics[0]->filter->GetDocument(), document);
    EXPECT_EQ(unit->mics[0]->GetBaseQuality(), QUALITY_CACHE);
    unit->SetHasComm(1);
    // The base quality is what a block falls back to: DEFAULT with nothing behind it, CACHE with a
    // document, and CURRENT once there is a link, which outranks the document.
    EXPECT_EQ(unit->mics[0]->GetBaseQuality(), QUALITY_CURRENT);
}

TEST(PacketSourceTest, APacketReportsToItsSenderOnlyWhileItLives) {
    auto packet = std::make_shared<kdp::CKDPBinPacket>();
    {
        auto filter = make<TestFilter>();
        // The packet gets a handle that does not keep the filter alive, so a packet still in
        // flight cannot prolong its sender's life.
        packet->SetSource(filter->PacketSource());
        ASSERT_TRUE(packet->GetSource());
        EXPECT_TRUE(packet->GetSource()->IsValid());
        // The packet's own quality code is translated into the matching EQuality before it reaches
        // the filter.
        packet->SetSourceQuality(kdp::kQualityCurrentError);
        EXPECT_EQ(filter->ReportedQuality(), QUALITY_CURRENT_ERROR);
    }
    // The sender has gone: the report reaches no one.
    EXPECT_FALSE(packet->GetSource());
    // There is no result to compare: the call only has to return without reaching for the
    // destroyed filter.
    packet->SetSourceQuality(kdp::kQualityCurrent);
}

}  // namespace
