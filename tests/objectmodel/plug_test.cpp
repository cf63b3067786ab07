// Tests of plugs and connections: event sequences of connect, disconnect, replace and move with mirroring
// child plugs, consent and filters, sub-plugs, one-way targets, ownership, listeners and deferred
// destruction.
#include "objectmodel/classidfilter.h"
#include "objectmodel/plug.h"
#include "objectmodel/pluglist.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

class PlugConnectionTest : public PlugTest {
protected:
    // The names come in list order, so comparing them checks the order of the connections as well
    // as the peers.
    Texts Sources(const NPlug* plug) const {
        Texts names;
        for (int i = 0; i < plug->GetSourceCount(); ++i) {
            names.push_back(log.NameOf(plug->GetSource(i)));
        }
        return names;
    }
    Texts Destinations(const NPlug* plug) const {
        Texts names;
        for (int i = 0; i < plug->GetDestinationCount(); ++i) {
            names.push_back(log.NameOf(plug->GetDestination(i)));
        }
        return names;
    }
    // The child is created on the first request and found again on later ones. It belongs to the
    // given plug, which destroys it, so tests do not destroy it themselves. A filter that stands
    // for every plug gives back the plug itself, which is why some tests assert that the two
    // differ.
    NPlug* SubPlug(NPlug* plug, int classIndex) {
        return plug->GetOrCreateSubPlug(GetClassIdFilter(classIndex));
    }
};

// A plug with flags 5, like a plug list, that logs its events.
class RecordingListPlug : public RecordingPlug {
public:
    RecordingListPlug(EventLog& log, const std::string& name) : RecordingPlug(log, name) {
        // With these flags the plug takes sources but refuses destinations, and a plug connected
        // to it as a source keeps no record of the connection.
        SetPlugFlags(PlugAcceptsSources | PlugOneWayTarget);
    }
};

TEST_F(PlugConnectionTest, ConnectAndDisconnectTwoPlugsSendEventsInOrder) {
    auto* a = new RecordingPlug(log, "A");
    auto* b = new RecordingPlug(log, "B");

    // Each text names the plug that hears the event, the event number and, in brackets, the peer;
    // "@0" is the index in the hearer's list. In connecting and disconnecting, even numbers go to
    // the destination end and odd ones to the source end. Events 0 and 1 ask for consent, and 4
    // and 5 report the finished connection.
    EXPECT_TRUE(b->ConnectSrc(a, 5));
    EXPECT_EQ(Take(), (Texts{"B:0(A)", "A:1(B)", "B:2(A)", "A:3(B)", "B:4(A)@0", "A:5(B)@0"}));
    EXPECT_EQ(Sources(b), (Texts{"A"}));
    EXPECT_EQ(Destinations(a), (Texts{"B"}));
    // Both ends store the type given to the call.
    EXPECT_EQ(b->GetSourceItem(0).type, 5);
    EXPECT_EQ(a->GetDestinationItem(0).type, 5);
    EXPECT_TRUE(b->IsConnectedSrc(a));
    EXPECT_TRUE(a->IsConnectedDst(b));
    EXPECT_FALSE(a->IsConnectedSrc(b));

    // Removal is announced to both ends with 6 and 7 before either hears 8 or 9, which carry the
    // index the connection had. Repeating the call finds nothing, returns false and sends no
    // event.
    EXPECT_TRUE(b->DisconnectSrc(a));
    EXPECT_EQ(Take(), (Texts{"B:6(A)", "A:7(B)", "B:8(A)@0", "A:9(B)@0"}));
    EXPECT_EQ(b->GetSourceCount(), 0);
    EXPECT_EQ(a->GetDestinationCount(), 0);
    EXPECT_FALSE(b->DisconnectSrc(a));
    EXPECT_TRUE(Take().empty());

    a->Destroy();
    b->Destroy();
}

TEST_F(PlugConnectionTest, MirrorsOnBothEndsFollowTheirOwners) {
    auto* s = new TestRedPlug(log, "S");
    auto* d = new TestBluePlug(log, "D");
    NPlug* sBlue = SubPlug(s, TestBluePlug::ClassIndex());
    NPlug* dRed = SubPlug(d, TestRedPlug::ClassIndex());
    // If the plug itself came back there would be no mirror, and the event order below would mean
    // nothing.
    ASSERT_NE(sBlue, s);
    ASSERT_NE(dRed, d);
    EXPECT_EQ(SubPlug(s, TestBluePlug::ClassIndex()), sBlue);
    // Taking the log empties it, so the next comparison sees only the events of the call under
    // test.
    Take();

    // Four plugs hear three events each. The owners go through consent and 2 and 3 first, then the
    // children do the same; the closing events 4 and 5 come after that, owners again before
    // children.
    EXPECT_TRUE(d->ConnectSrc(s, 0));
    EXPECT_EQ(Take(), (Texts{"D:0(S)", "S:1(D)", "D:2(S)", "S:3(D)", "D/RedPlug:0(S)", "S/BluePlug:1(D)",
                             "D/RedPlug:2(S)", "S/BluePlug:3(D)", "D:4(S)@0", "S:5(D)@0", "D/RedPlug:4(S)@0",
                             "S/BluePlug:5(D)@0"}));
    // A mirror names the owner at the far end as its peer, not the matching child there.
    EXPECT_EQ(Sources(dRed), (Texts{"S"}));
    EXPECT_EQ(Destinations(sBlue), (Texts{"D"}));

    // The owners and then the mirrors hear 6 and 7 before the first 8 is sent, so every plug
    // involved is warned while the removal is still under way.
    EXPECT_TRUE(d->DisconnectSrc(s));
    EXPECT_EQ(Take(), (Texts{"D:6(S)", "S:7(D)", "D/RedPlug:6(S)", "S/BluePlug:7(D)", "D:8(S)@0", "S:9(D)@0",
                             "D/RedPlug:8(S)@0", "S/BluePlug:9(D)@0"}));
    EXPECT_EQ(dRed->GetSourceCount(), 0);
    EXPECT_EQ(sBlue->GetDestinationCount(), 0);

    s->Destroy();
    d->Destroy();
    // The sub-plugs go with their owners.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "S/BluePlug deleted"), 1);
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "D/RedPlug deleted"), 1);
}

TEST_F(PlugConnectionTest, RefusedConsentStopsTheConnectionOrLeavesOutAMirror) {
    // Each case names the one plug that refuses, whether the connection still comes about, and the
    // exact events up to and after the refusal.
    struct Case {
        const char* refuser;
        bool connected;
        Texts events;
    };
    // The destination is asked first, so a refusal by D ends after one event and one by S after
    // two. A refusing child stops only its own mirror: D/RedPlug hears nothing after event 0,
    // while S/BluePlug still hears 1, 3 and 5.
    const Case cases[] = {
        {"D", false, {"D:0(S)"}},
        {"S", false, {"D:0(S)", "S:1(D)"}},
        {"D/RedPlug",
         true,
         {"D:0(S)", "S:1(D)", "D:2(S)", "S:3(D)", "D/RedPlug:0(S)", "S/BluePlug:1(D)", "S/BluePlug:3(D)",
          "D:4(S)@0", "S:5(D)@0", "S/BluePlug:5(D)@0"}},
    };
    for (const Case& c : cases) {
        auto* s = new TestRedPlug(log, "S");
        auto* d = new TestBluePlug(log, "D");
        // The refusal switches belong to the recording class, so the casts rely on sub-plugs made
        // for the test classes being recording plugs.
        auto* sBlue = static_cast<RecordingPlug*>(SubPlug(s, TestBluePlug::ClassIndex()));
        auto* dRed = static_cast<RecordingPlug*>(SubPlug(d, TestRedPlug::ClassIndex()));
        // Wrapping the name in a string compares its characters; comparing the two pointers would
        // depend on where the literals are stored.
        d->refuseSources = std::string(c.refuser) == "D";
        s->refuseDestinations = std::string(c.refuser) == "S";
        dRed->refuseSources = std::string(c.refuser) == "D/RedPlug";
        Take();

        EXPECT_EQ(d->ConnectSrc(s, 0), c.connected) << c.refuser;
        EXPECT_EQ(Take(), c.events) << c.refuser;
        EXPECT_EQ(d->GetSourceCount(), c.connected ? 1 : 0) << c.refuser;
        EXPECT_EQ(s->GetDestinationCount(), c.connected ? 1 : 0) << c.refuser;
        // The mirror on the source side follows the connection even when the one on the other side
        // refused, so the two children of a connection are independent of each other.
        EXPECT_EQ(sBlue->GetDestinationCount(), c.connected ? 1 : 0) << c.refuser;
        EXPECT_EQ(dRed->GetSourceCount(), 0) << c.refuser;

        s->Destroy();
        d->Destroy();
    }
}

TEST_F(PlugConnectionTest, FilterRefusalAndImpossiblePeersSendNoEvents) {
    auto* d = new RecordingPlug(log, "D");
    auto* red = new TestRedPlug(log, "R");
    auto* blue = new TestBluePlug(log, "U");
    d->SetTypeFilter(GetClassIdFilter(TestRedPlug::ClassIndex()), 0);
    Take();

    // Wrong class, the plug itself and a null peer are all turned away before the first consent
    // event, so neither end hears of the attempt.
    EXPECT_FALSE(d->ConnectSrc(blue, 0));
    EXPECT_FALSE(d->ConnectSrc(d, 0));
    EXPECT_FALSE(d->ConnectSrc(nullptr, 0));
    EXPECT_FALSE(d->ConnectDst(nullptr, 0));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(d->GetSourceCount(), 0);

    EXPECT_TRUE(d->ConnectSrc(red, 0));
    EXPECT_EQ(Sources(d), (Texts{"R"}));

    // A plug without a type filter accepts nothing.
    auto* closed = new RecordingPlug(log, "C");
    closed->SetTypeFilter(nullptr, 0);
    Take();
    EXPECT_FALSE(closed->ConnectSrc(red, 0));
    EXPECT_TRUE(Take().empty());
    // As a source it is refused after the destination's consent.
    EXPECT_FALSE(closed->ConnectDst(red, 0));
    // Here R is the destination and agrees with event 0. The filter of C is applied only after
    // that, so C itself never gets event 1.
    EXPECT_EQ(Take(), (Texts{"R:0(C)"}));

    d->Destroy();
    red->Destroy();
    blue->Destroy();
    closed->Destroy();
}

// The filter a plug answers and applies, whether it was set before or after the plug had connections, and
// set back to the any-class filter or to none.
TEST_F(PlugConnectionTest, FilterSetBeforeOrAfterConnectionsIsTheOneAnsweredAndApplied) {
    NPlugFilter* any = GetClassIdFilter(NoClassIndex);
    NPlugFilter* redOnly = GetClassIdFilter(TestRedPlug::ClassIndex());
    ASSERT_NE(any, nullptr);
    ASSERT_NE(redOnly, nullptr);
    struct Case {
        const char* what;
        bool connectFirst;
        // The filters are set one after the other, and the last one has to win. An empty list
        // leaves the plug as it was constructed.
        std::vector<NPlugFilter*> filters;
        NPlugFilter* answered;
        bool acceptsBlue;
        bool acceptsRed;
    };
    // A plug whose filter was never set answers the any-class filter, the same pointer as after
    // setting it explicitly. A null filter is different: it is answered as null and accepts
    // neither class. Setting a class filter after null opens the plug again for that class only.
    const Case cases[] = {
        {"never set", false, {}, any, true, true},
        {"never set, connected", true, {}, any, true, true},
        {"any-class set", false, {any}, any, true, true},
        {"class set", false, {redOnly}, redOnly, false, true},
        {"class set, connected", true, {redOnly}, redOnly, false, true},
        {"class, then any-class", false, {redOnly, any}, any, true, true},
        {"class, then any-class, connected", true, {redOnly, any}, any, true, true},
        {"none", false, {nullptr}, nullptr, false, false},
        {"none, connected", true, {nullptr}, nullptr, false, false},
        {"none, then class", false, {nullptr, redOnly}, redOnly, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* d = new RecordingPlug(log, "D");
        auto* other = new RecordingPlug(log, "O");
        auto* red = new TestRedPlug(log, "R");
        auto* blue = new TestBluePlug(log, "U");
        // The early connection goes out as a destination, so it adds nothing to the sources tested
        // below and only makes sure the plug already has a connection when its filter changes.
        if (c.connectFirst) {
            ASSERT_TRUE(d->ConnectDst(other, 0));
        }
        for (NPlugFilter* filter : c.filters) {
            d->SetTypeFilter(filter, 0);
        }
        EXPECT_EQ(d->GetTypeFilter(), c.answered);
        // The query is made before the attempt, so each answer is checked against what connecting
        // then really does.
        EXPECT_EQ(d->AcceptsSource(blue), c.acceptsBlue);
        EXPECT_EQ(d->AcceptsSource(red), c.acceptsRed);
        EXPECT_EQ(d->ConnectSrc(blue, 0), c.acceptsBlue);
        EXPECT_EQ(d->ConnectSrc(red, 0), c.acceptsRed);
        d->Destroy();
        other->Destroy();
        red->Destroy();
        blue->Destroy();
        Take();
    }
}

TEST_F(PlugConnectionTest, OneWayTargetLeavesTheSourceUntouched) {
    auto* list = new RecordingListPlug(log, "L");
    auto* a = new RecordingPlug(log, "A");

    EXPECT_TRUE(list->ConnectSrc(a, 0));
    // Only the even events appear: a one-way target is asked and informed, while the source end
    // hears nothing.
    EXPECT_EQ(Take(), (Texts{"L:0(A)", "L:2(A)", "L:4(A)@0"}));
    EXPECT_EQ(Sources(list), (Texts{"A"}));
    // The call passed type 0. The stored type comes from the one-way flag of the target.
    EXPECT_EQ(list->GetSourceItem(0).type, ConnectionOneWay);
    EXPECT_EQ(a->GetDestinationCount(), 0);
    // A plug list refuses destinations.
    EXPECT_FALSE(list->ConnectDst(a, 0));
    // The refused attempt may have logged something, which is dropped so that the disconnection is
    // compared alone.
    Take();

    EXPECT_TRUE(list->DisconnectSrc(a));
    EXPECT_EQ(Take(), (Texts{"L:6(A)", "L:8(A)@0"}));

    // The same with the system's plug list and a one-way connection type between plain plugs.
    auto* plugList = new NPlugList;
    EXPECT_EQ(plugList->GetPlugFlags(), PlugAcceptsSources | PlugOneWayTarget);
    EXPECT_TRUE(plugList->ConnectSrc(a, 0));
    EXPECT_EQ(a->GetDestinationCount(), 0);
    auto* b = new RecordingPlug(log, "B");
    Take();
    // The connection type alone has the same effect as the flag: B has ordinary flags, yet A hears
    // nothing and lists no destination.
    EXPECT_TRUE(b->ConnectSrc(a, ConnectionOneWay));
    EXPECT_EQ(Take(), (Texts{"B:0(A)", "B:2(A)", "B:4(A)@0"}));
    EXPECT_EQ(a->GetDestinationCount(), 0);

    list->Destroy();
    plugList->Destroy();
    a->Destroy();
    b->Destroy();
}

TEST_F(PlugConnectionTest, ReplaceDestinationSendsEventsToBothEndsAndTheirChildren) {
    auto* p = new RecordingPlug(log, "P");
    auto* o = new RecordingPlug(log, "O");
    auto* n = new RecordingPlug(log, "N");
    auto* c = new RecordingPlug(log, "C");
    // P is not a red plug, so this child mirrors nothing. It is there to show which events an
    // owner passes on to a child without the connection.
    SubPlug(o, TestRedPlug::ClassIndex());
    EXPECT_TRUE(p->ConnectDst(o, 0));
    Take();

    // A replacement is a full disconnection followed by a full connection, bracketed by extra
    // events: 12 and 13 at the destination end, 10 and 11 at the source end. The brackets go to
    // both ends of the old connection, while the new plug hears only 0 to 5. In the child's text
    // "~O" names the plug the event is about and ">N" the replacement.
    EXPECT_TRUE(p->ReplaceDst(o, n, -1));
    EXPECT_EQ(Take(), (Texts{"O:12(P)>N", "O/RedPlug:12(P)~O>N", "P:10(O)>N", "O:6(P)", "P:7(O)", "O:8(P)@0",
                             "P:9(O)@0", "N:0(P)", "P:1(N)", "N:2(P)", "P:3(N)", "N:4(P)@0", "P:5(N)@0",
                             "O:13(P)>N", "O/RedPlug:13(P)~O>N", "P:11(O)>N"}));
    EXPECT_EQ(Destinations(p), (Texts{"N"}));
    EXPECT_EQ(o->GetSourceCount(), 0);

    // C is not a destination of P, so there is nothing to replace. Both refusals come before the
    // opening bracket events, and N is not connected instead.
    EXPECT_FALSE(p->ReplaceDst(c, n, -1));
    EXPECT_FALSE(p->ReplaceDst(nullptr, n, -1));
    EXPECT_TRUE(Take().empty());

    p->Destroy();
    o->Destroy();
    n->Destroy();
    c->Destroy();
}

TEST_F(PlugConnectionTest, ReplaceSourceKeepsThePosition) {
    auto* d = new RecordingPlug(log, "D");
    auto* a = new RecordingPlug(log, "A");
    auto* b = new RecordingPlug(log, "B");
    auto* c = new RecordingPlug(log, "C");
    auto* x = new RecordingPlug(log, "X");
    d->ConnectSrc(a, 0);
    d->ConnectSrc(b, 0);
    Take();

    // A is at index 0 and B at 1. C connects at 0, as its event "D:4(C)@0" shows, and B keeps
    // index 1 instead of moving up for good.
    EXPECT_TRUE(d->ReplaceSrc(a, c, -1));
    EXPECT_EQ(Take(),
              (Texts{"D:12(A)>C", "A:10(D)>C", "D:6(A)", "A:7(D)", "D:8(A)@0", "A:9(D)@0", "D:0(C)", "C:1(D)",
                     "D:2(C)", "C:3(D)", "D:4(C)@0", "C:5(D)@0", "D:13(A)>C", "A:11(D)>C"}));
    EXPECT_EQ(Sources(d), (Texts{"C", "B"}));

    EXPECT_TRUE(d->ReplaceSrcAt(1, x));
    EXPECT_EQ(Sources(d), (Texts{"C", "X"}));
    // An index at or past the count connects at the end.
    EXPECT_TRUE(d->ReplaceSrcAt(5, b));
    EXPECT_EQ(Sources(d), (Texts{"C", "X", "B"}));
    EXPECT_FALSE(d->ReplaceSrcAt(-1, a));

    // Replacing a destination moves the connection from D to A.
    EXPECT_TRUE(c->ReplaceDstAt(0, a));
    EXPECT_EQ(Sources(d), (Texts{"X", "B"}));
    EXPECT_EQ(Sources(a), (Texts{"C"}));

    DestroyAll(d, a, b, c, x);
}

TEST_F(PlugConnectionTest, MoveSourceReordersWithoutEvents) {
    struct Case {
        int from;
        int to;
        bool moved;
        Texts order;
    };
    // The target is the gap before the item that has that index now, counted before the moved item
    // is taken out. Moving 0 to 2 puts A before C and gives B, A, C; moving 0 to 3 puts it at the
    // end. Moving 0 to 1 succeeds without changing the order, but equal indices, a target past the
    // count and a source index out of range return false.
    const Case cases[] = {
        {0, 2, true, {"B", "A", "C"}},  {2, 0, true, {"C", "A", "B"}},   {0, 3, true, {"B", "C", "A"}},
        {1, 0, true, {"B", "A", "C"}},  {0, 1, true, {"A", "B", "C"}},   {1, 1, false, {"A", "B", "C"}},
        {0, 4, false, {"A", "B", "C"}}, {-1, 1, false, {"A", "B", "C"}}, {3, 0, false, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        auto* d = new RecordingPlug(log, "D");
        auto* a = new RecordingPlug(log, "A");
        auto* b = new RecordingPlug(log, "B");
        auto* x = new RecordingPlug(log, "C");
        // The types 8, 16 and 24 are tied to the names A, B and C, so the loop below can tell
        // whether a type travelled with its plug.
        d->ConnectSrc(a, 8);
        d->ConnectSrc(b, 16);
        d->ConnectSrc(x, 24);
        Take();
        EXPECT_EQ(d->MoveSrc(c.from, c.to), c.moved) << c.from << " to " << c.to;
        // Neither a successful move nor a refused one may send an event.
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Sources(d), c.order) << c.from << " to " << c.to;
        // Items keep their types and stay valid references.
        for (int i = 0; i < d->GetSourceCount(); ++i) {
            const NConnectionItem& item = d->GetSourceItem(i);
            EXPECT_TRUE(item.reference.IsValid());
            // The first letter gives the expected type: for B the offset from 'A' is 1, so the
            // type is 8 * (1 + 1) = 16.
            EXPECT_EQ(item.type, 8 * (1 + log.NameOf(item.reference.GetPlug())[0] - 'A'));
        }
        d->Destroy();
        a->Destroy();
        b->Destroy();
        x->Destroy();
    }
}

TEST_F(PlugConnectionTest, MoveSourceCarriesTheMirrorsAlong) {
    struct Case {
        bool viaChild;
        int from;
        int to;
        bool moved;
        Texts order;
        Texts mirror;
    };
    // The owner starts with R1, U, R2 and the mirror with R1, R2. Moving 0 to 2 passes only U,
    // which the mirror lacks, so the mirror keeps its order; moving 0 to 3 passes R2 and turns it
    // round. Through the child the indices are its own: 1 to 0 puts R2 before R1 in both lists.
    // Moving to the child's count, 0 to 2, is refused there, although the owner accepts its own
    // count as a target.
    const Case cases[] = {
        {false, 2, 0, true, {"R2", "R1", "U"}, {"R2", "R1"}},
        {false, 0, 2, true, {"U", "R1", "R2"}, {"R1", "R2"}},
        {false, 0, 3, true, {"U", "R2", "R1"}, {"R2", "R1"}},
        {false, 1, 0, true, {"U", "R1", "R2"}, {"R1", "R2"}},
        {true, 1, 0, true, {"R2", "R1", "U"}, {"R2", "R1"}},
        {true, 0, 2, false, {"R1", "U", "R2"}, {"R1", "R2"}},
    };
    for (const Case& c : cases) {
        auto* d = new RecordingPlug(log, "D");
        auto* r1 = new TestRedPlug(log, "R1");
        auto* u = new TestBluePlug(log, "U");
        auto* r2 = new TestRedPlug(log, "R2");
        NPlug* mirror = SubPlug(d, TestRedPlug::ClassIndex());
        d->ConnectSrc(r1, 0);
        d->ConnectSrc(u, 0);
        d->ConnectSrc(r2, 0);
        // The moves are only meaningful if the mirror holds both red plugs and has left out the
        // blue one.
        ASSERT_EQ(Sources(mirror), (Texts{"R1", "R2"}));

        NPlug* mover = c.viaChild ? mirror : d;
        EXPECT_EQ(mover->MoveSrc(c.from, c.to), c.moved) << c.viaChild << " " << c.from << " to " << c.to;
        EXPECT_EQ(Sources(d), c.order) << c.viaChild << " " << c.from << " to " << c.to;
        EXPECT_EQ(Sources(mirror), c.mirror) << c.viaChild << " " << c.from << " to " << c.to;

        d->Destroy();
        r1->Destroy();
        u->Destroy();
        r2->Destroy();
    }
}

TEST_F(PlugConnectionTest, InsertedSourcesTakeTheMirroredPositionInChildren) {
    struct Case {
        int index;
        Texts order;
        Texts mirror;
    };
    // The owner holds R1, R2, U and the child only R1, R2. An index in front of a plug the child
    // also holds puts R3 in front of that plug in both lists. Index 3 equals the count and -1 also
    // means the end.
    const Case cases[] = {
        {0, {"R3", "R1", "R2", "U"}, {"R3", "R1", "R2"}},
        {1, {"R1", "R3", "R2", "U"}, {"R1", "R3", "R2"}},
        // Before the owner's last source, which the child does not hold: the child appends.
        {2, {"R1", "R2", "R3", "U"}, {"R1", "R2", "R3"}},
        {3, {"R1", "R2", "U", "R3"}, {"R1", "R2", "R3"}},
        {-1, {"R1", "R2", "U", "R3"}, {"R1", "R2", "R3"}},
    };
    for (const Case& c : cases) {
        auto* d = new RecordingPlug(log, "D");
        auto* r1 = new TestRedPlug(log, "R1");
        auto* r2 = new TestRedPlug(log, "R2");
        auto* u = new TestBluePlug(log, "U");
        auto* r3 = new TestRedPlug(log, "R3");
        NPlug* mirror = SubPlug(d, TestRedPlug::ClassIndex());
        d->ConnectSrc(r1, 0);
        d->ConnectSrc(r2, 0);
        d->ConnectSrc(u, 0);
        Take();

        EXPECT_TRUE(d->ConnectSrcAt(c.index, r3, 0)) << c.index;
        EXPECT_EQ(Sources(d), c.order) << c.index;
        EXPECT_EQ(Sources(mirror), c.mirror) << c.index;
        // The expected indices are read from the table by looking for R3. They can differ: for
        // index 3 the owner has R3 at 3 and the mirror at 2.
        int position = 0;
        for (; position < static_cast<int>(c.mirror.size()) && c.mirror[position] != "R3"; ++position) {
        }
        int ownerPosition = 0;
        for (; ownerPosition < static_cast<int>(c.order.size()) && c.order[ownerPosition] != "R3";
             ++ownerPosition) {
        }
        // The owner hears its position, the mirror its own.
        const Texts events = Take();
        EXPECT_NE(std::find(events.begin(), events.end(), "D:4(R3)@" + std::to_string(ownerPosition)),
                  events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "D/RedPlug:4(R3)@" + std::to_string(position)),
                  events.end());

        DestroyAll(d, r1, r2, u, r3);
    }
}

TEST_F(PlugConnectionTest, DestinationsInsertedAtAnIndexAndRemovedByClass) {
    auto* s = new RecordingPlug(log, "S");
    auto* r1 = new TestRedPlug(log, "R1");
    auto* u = new TestBluePlug(log, "U");
    auto* r2 = new TestRedPlug(log, "R2");
    EXPECT_TRUE(s->ConnectDst(r1, 0));
    EXPECT_TRUE(s->ConnectDst(r2, 0));
    // The new destination goes between the two red ones, so removal by class then has to take out
    // entries on both sides of one that stays.
    EXPECT_TRUE(s->ConnectDstAt(1, u, 0));
    EXPECT_EQ(Destinations(s), (Texts{"R1", "U", "R2"}));

    s->DisconnectAllDstOfClass(TestRedPlug::ClassIndex());
    EXPECT_EQ(Destinations(s), (Texts{"U"}));
    EXPECT_EQ(r1->GetSourceCount(), 0);
    EXPECT_EQ(r2->GetSourceCount(), 0);

    EXPECT_TRUE(r1->ConnectSrc(u, 0));
    EXPECT_TRUE(r1->ConnectSrc(r2, 0));
    r1->DisconnectAllSrcOfClass(TestBluePlug::ClassIndex());
    EXPECT_EQ(Sources(r1), (Texts{"R2"}));

    // U is the only destination left. The same index is out of range once it is gone, and a
    // negative index is refused as well.
    EXPECT_TRUE(s->DisconnectDstAt(0));
    EXPECT_FALSE(s->DisconnectDstAt(0));
    EXPECT_FALSE(s->DisconnectSrcAt(-1));

    s->Destroy();
    r1->Destroy();
    u->Destroy();
    r2->Destroy();
}

TEST_F(PlugConnectionTest, ConnectingThroughChildPlugsConnectsTheirOwners) {
    auto* d = new RecordingPlug(log, "D");
    auto* red = new TestRedPlug(log, "R");
    auto* blue = new TestBluePlug(log, "U");
    NPlug* dRed = SubPlug(d, TestRedPlug::ClassIndex());

    // The child passes the call on to its owner, so the connection runs between D and R and the
    // child only mirrors it. R therefore lists D, not the child, as its destination.
    EXPECT_TRUE(dRed->ConnectSrc(red, 0));
    EXPECT_EQ(Sources(d), (Texts{"R"}));
    EXPECT_EQ(Sources(dRed), (Texts{"R"}));
    EXPECT_EQ(Destinations(red), (Texts{"D"}));
    // D itself has no class restriction, but the filter of the child used for the call decides, so
    // the blue plug is refused and D is left unchanged.
    EXPECT_FALSE(dRed->ConnectSrc(blue, 0));
    EXPECT_EQ(Sources(d), (Texts{"R"}));
    EXPECT_TRUE(dRed->DisconnectSrc(red));
    EXPECT_EQ(d->GetSourceCount(), 0);
    EXPECT_EQ(red->GetDestinationCount(), 0);

    // Two registered children that accept every plug: the connection joins their owners and both mirror it.
    auto* a = new RecordingPlug(log, "A");
    auto* b = new RecordingPlug(log, "B");
    auto* aAll = new RecordingPlug(log, "A/all");
    auto* bAll = new RecordingPlug(log, "B/all");
    EXPECT_TRUE(a->AddChild(aAll));
    EXPECT_TRUE(b->AddChild(bAll));
    // Adding a child sets its owner; the registered bit passed with the filter is what puts it in
    // the owner's list, where connections are mirrored. Both steps are needed before the children
    // can stand in for their owners.
    aAll->SetTypeFilter(GetClassIdFilter(NoClassIndex), PlugRegisteredChild | PlugNoForwarding);
    bAll->SetTypeFilter(GetClassIdFilter(NoClassIndex), PlugRegisteredChild | PlugNoForwarding);
    EXPECT_TRUE(aAll->ConnectDst(bAll, 0));
    EXPECT_EQ(Destinations(a), (Texts{"B"}));
    EXPECT_EQ(Sources(b), (Texts{"A"}));
    EXPECT_EQ(Destinations(aAll), (Texts{"B"}));
    EXPECT_EQ(Sources(bAll), (Texts{"A"}));
    // Two children of one owner would connect the owner to itself.
    auto* aRed = SubPlug(a, TestRedPlug::ClassIndex());
    // Both ends lead to A, so this is refused in the same way as connecting a plug directly to
    // itself.
    EXPECT_FALSE(aAll->ConnectDst(aRed, 0));

    DestroyAll(d, red, blue, a, b);
}

TEST_F(PlugConnectionTest, NewChildCopiesTheConnectionsItAccepts) {
    auto* d = new RecordingPlug(log, "D");
    auto* r1 = new TestRedPlug(log, "R1");
    auto* u = new TestBluePlug(log, "U");
    auto* r2 = new TestRedPlug(log, "R2");
    d->ConnectSrc(r1, 0);
    d->ConnectSrc(u, 0);
    d->ConnectDst(r2, 0);
    // The child is requested only after the connections exist, so its lists can only come from
    // copying. R1 and R2 are taken over on their own sides, and the blue source is left out.
    NPlug* mirror = SubPlug(d, TestRedPlug::ClassIndex());
    EXPECT_EQ(Sources(mirror), (Texts{"R1"}));
    EXPECT_EQ(Destinations(mirror), (Texts{"R2"}));
    EXPECT_EQ(d->GetChildCount(), 1);
    EXPECT_EQ(mirror->GetOwner(), d);
    EXPECT_TRUE(mirror->IsRegisteredChild());
    EXPECT_NE(mirror->GetPlugFlags() & PlugNoForwarding, 0u);
    // Filters that stand for "every plug" give the plug itself.
    EXPECT_EQ(d->GetOrCreateSubPlug(nullptr), d);
    EXPECT_EQ(SubPlug(d, NoClassIndex), d);
    EXPECT_EQ(SubPlug(d, NPlug::ClassIndex()), d);
    // None of the three requests above may have left another child behind.
    EXPECT_EQ(d->GetChildCount(), 1);

    d->Destroy();
    r1->Destroy();
    u->Destroy();
    r2->Destroy();
}

TEST_F(PlugConnectionTest, OwnershipChangesOnlyThroughTheOwner) {
    auto* a = new RecordingPlug(log, "A");
    auto* b = new RecordingPlug(log, "B");
    auto* c = new RecordingPlug(log, "C");
    EXPECT_TRUE(a->AddChild(c));
    // The child already belongs to A, so adding it again returns false. B may not remove a child
    // it does not own, and the refusal leaves the owner unchanged.
    EXPECT_FALSE(a->AddChild(c));
    EXPECT_FALSE(b->RemoveChild(c));
    EXPECT_EQ(c->GetOwner(), a);
    EXPECT_TRUE(c->HasOwner(false));
    EXPECT_FALSE(c->SetOwner(a));
    EXPECT_TRUE(a->RemoveChild(c));
    EXPECT_EQ(c->GetOwner(), nullptr);
    EXPECT_FALSE(c->HasOwner(true));

    // A registered child moves from one owner's child list to the other's.
    auto* red = new TestRedPlug(log, "R");
    // B has a connection before the child arrives, so the move below also has to fill the child's
    // lists from its new owner.
    b->ConnectSrc(red, 0);
    EXPECT_TRUE(a->AddChild(c));
    c->SetTypeFilter(GetClassIdFilter(TestRedPlug::ClassIndex()), PlugRegisteredChild);
    EXPECT_EQ(a->GetChildCount(), 1);
    // The child goes straight from A to B without being removed from A first. It leaves one list,
    // enters the other and picks up R because its class filter accepts it.
    EXPECT_TRUE(b->AddChild(c));
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(b->GetChildCount(), 1);
    EXPECT_EQ(Sources(c), (Texts{"R"}));
    // Without an owner nothing else will destroy the child, which is why it has its own Destroy()
    // below.
    EXPECT_TRUE(c->SetOwner(nullptr));
    EXPECT_EQ(b->GetChildCount(), 0);

    a->Destroy();
    b->Destroy();
    c->Destroy();
    red->Destroy();
}

TEST_F(PlugConnectionTest, ForwardedEventsCarryTheChainOfChildren) {
    struct ChainOwner : RecordingPlug {
        using RecordingPlug::RecordingPlug;
        bool ConnectionEvent(const NPlugChain* chain, int event, NPlug* plug, int index, NPlug* peer,
                             int type, NPlug* newPlug) override {
            // Only this event is recorded; later ones, such as those sent during destruction,
            // would overwrite the values the test compares.
            if (event == PlugEventBeginChange) {
                chainPlug = chain != nullptr ? chain->plug : nullptr;
                // Null has to mean "a chain with no further link", so a missing chain is recorded
                // as the address of the plug itself. The cast gives both branches of the
                // conditional a common pointer type.
                chainRest = chain != nullptr ? static_cast<const void*>(chain->previous) : this;
                eventPlug = plug;
            }
            return RecordingPlug::ConnectionEvent(chain, event, plug, index, peer, type, newPlug);
        }
        NPlug* chainPlug = nullptr;
        const void* chainRest = nullptr;
        NPlug* eventPlug = nullptr;
    };
    auto* owner = new ChainOwner(log, "O");
    auto* child = new NPlug;
    owner->AddChild(child);
    // The child has no registered bit and still passes its event up. The owner gets a chain with a
    // single link, the child, which is also the plug the event is about.
    child->BeginChange();
    EXPECT_EQ(owner->chainPlug, child);
    EXPECT_EQ(owner->chainRest, nullptr);
    EXPECT_EQ(owner->eventPlug, child);
    owner->RemoveChild(child);
    child->Destroy();
    owner->Destroy();
}

TEST_F(PlugConnectionTest, ListenersHearUnforwardedEventsInTheOrderAdded) {
    auto* plug = new NPlug;
    auto* first = new RecordingPlug(log, "L1");
    auto* second = new RecordingPlug(log, "L2");
    // This is a plain plug that does not name itself, so it is named by hand to be recognisable in
    // the texts of its listeners.
    log.Name(plug, "P");
    plug->AddListener(first);
    plug->AddListener(second);
    plug->BeginChange();
    plug->EndChange();
    // "-" stands for no peer and "~P" for the plug the event is about. Each event reaches all
    // listeners in the order they were added before the next one starts.
    EXPECT_EQ(Take(), (Texts{"L1:14(-)~P", "L2:14(-)~P", "L1:15(-)~P", "L2:15(-)~P"}));
    // The removed listener must not hear the destruction; only the second one gets change 21.
    plug->RemoveListener(first);
    plug->Destroy();
    EXPECT_EQ(Take(), (Texts{"L2 plug 21 of P"}));
    first->Destroy();
    second->Destroy();
}

TEST_F(PlugConnectionTest, HandlerThatRemovesConnectionsDuringADisconnectionLeavesConsistentLists) {
    // The same connection removed again from inside the first removal: the outer call finds nothing left.
    auto* a = new RecordingPlug(log, "A");
    auto* d = new RecordingPlug(log, "D");
    a->ConnectDst(d, 0);
    // The handler repeats the removal already in progress. The expected texts contain just one
    // nested removal, so it must not run again for the events it causes itself.
    d->onEvent = [&](int, NPlug*) { d->DisconnectSrc(a); };
    Take();
    EXPECT_TRUE(d->DisconnectSrc(a));
    // The outer call sends D:6, then the handler runs a complete removal with 6, 7, 8 and 9. Back
    // in the outer call only A:7 is left to send: the connection is gone, so there is no second 8
    // or 9, yet the result is still true.
    EXPECT_EQ(Take(), (Texts{"D:6(A)", "D:6(A)", "A:7(D)", "D:8(A)@0", "A:9(D)@0", "A:7(D)"}));
    EXPECT_EQ(d->GetSourceCount(), 0);
    EXPECT_EQ(a->GetDestinationCount(), 0);

    // An earlier connection removed meanwhile: the removed item is found at its new position.
    auto* b = new RecordingPlug(log, "B");
    // B is connected before A, so it has index 0 and A has index 1.
    d->ConnectSrc(b, 0);
    d->ConnectSrc(a, 0);
    d->onEvent = [&](int, NPlug*) { d->DisconnectSrc(b); };
    Take();
    EXPECT_TRUE(d->DisconnectSrc(a));
    // While A is being removed, the handler takes out B and A slides from index 1 to 0. The outer
    // call has to look up its connection again, so event 8 reports A at 0; using the old index
    // would miss it.
    EXPECT_EQ(Take(), (Texts{"D:6(A)", "D:6(B)", "B:7(D)", "D:8(B)@0", "B:9(D)@0", "A:7(D)", "D:8(A)@0",
                             "A:9(D)@0"}));
    EXPECT_EQ(d->GetSourceCount(), 0);
    EXPECT_EQ(a->GetDestinationCount(), 0);
    EXPECT_EQ(b->GetDestinationCount(), 0);

    a->Destroy();
    b->Destroy();
    d->Destroy();
}

TEST_F(PlugConnectionTest, DestroyDuringDisconnectionWaitsForItsEnd) {
    auto* a = new RecordingPlug(log, "A");
    auto* d = new RecordingPlug(log, "D");
    a->ConnectDst(d, 0);
    d->destroyOnEvent = PlugEventSourceRemoving;
    Take();

    // Destroy() returns with D still alive, and the disconnection goes on to event 9. Only then
    // does D announce change 21 and get deleted, so D may not be touched after this line.
    EXPECT_TRUE(a->DisconnectDst(d));
    EXPECT_EQ(Take(), (Texts{"D:6(A)", "D still alive after Destroy", "A:7(D)", "D:8(A)@0", "A:9(D)@0",
                             "D plug 21", "D deleted"}));
    EXPECT_EQ(a->GetDestinationCount(), 0);
    a->Destroy();
}

TEST_F(PlugConnectionTest, DestroyDuringConnectionWaitsForItsEnd) {
    auto* a = new RecordingPlug(log, "A");
    auto* d = new RecordingPlug(log, "D");
    d->destroyOnEvent = PlugEventSourceAdded;

    // D asks for its destruction at event 4, but A still gets its event 5. The pending destruction
    // then breaks the new connection with events 6 to 9 before D is deleted. The call returns true
    // although no connection is left by then.
    EXPECT_TRUE(a->ConnectDst(d, 0));
    EXPECT_EQ(Take(),
              (Texts{"D:0(A)", "A:1(D)", "D:2(A)", "A:3(D)", "D:4(A)@0", "D still alive after Destroy",
                     "A:5(D)@0", "D plug 21", "D:6(A)", "A:7(D)", "D:8(A)@0", "A:9(D)@0", "D deleted"}));
    EXPECT_EQ(a->GetDestinationCount(), 0);
    a->Destroy();
}

TEST_F(PlugConnectionTest, LockedPlugIsDestroyedByTheLastUnlock) {
    auto* plug = new RecordingPlug(log, "X");
    plug->Lock();
    plug->Lock();
    // With two locks held, Destroy() only marks the plug, and a second call adds nothing. The last
    // Unlock() carries out the destruction, so the plug may not be used after it.
    plug->Destroy();
    plug->Destroy();
    EXPECT_NE(plug->GetPlugFlags() & PlugDestroyPending, 0u);
    plug->Unlock();
    EXPECT_EQ(plug->GetLockCount(), 1);
    // The log is emptied before the last unlock, so the comparison shows that the deletion happens
    // there and not earlier.
    Take();
    plug->Unlock();
    EXPECT_EQ(Take(), (Texts{"X plug 21", "X deleted"}));
}

TEST_F(PlugConnectionTest, LocksPastThePlugsOwnCountAreCountedInItsSlot) {
    // The plug counts 32,766 locks itself; the rest are counted in its handle slot, taken for them.
    constexpr int Locks = 40000;
    auto* plug = new RecordingPlug(log, "X");
    // 40,000 locks leave 7,234 above what the plug counts itself. However many there are, they
    // need only one handle slot, so the pool grows by exactly one.
    const int slotsBefore = GetPlugHandlePoolInfo().usedSlots;
    for (int i = 0; i < Locks; ++i) {
        plug->Lock();
    }
    EXPECT_EQ(plug->GetLockCount(), Locks);
    EXPECT_TRUE(plug->HasHandleSlot());
    EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, slotsBefore + 1);
    plug->Destroy();
    // The lock count shares a word with the flags: neither shows in the other.
    EXPECT_EQ(plug->GetPlugFlags(), PlugDefaultFlags | PlugDestroyPending);
    Take();
    // The loop stops with one lock left and checks the count after every unlock, including the
    // point where counting passes between the slot and the plug. It breaks at the first mismatch
    // to keep one error from being reported thousands of times.
    for (int i = Locks; i > 1; --i) {
        plug->Unlock();
        if (plug->GetLockCount() != i - 1) {
            ADD_FAILURE() << "after an unlock from " << i << ": " << plug->GetLockCount();
            break;
        }
    }
    EXPECT_EQ(Take(), Texts{});
    plug->Unlock();
    EXPECT_EQ(Take(), (Texts{"X plug 21", "X deleted"}));
}

} // namespace

TEST_F(PlugConnectionTest, RegisteredChildIsListedOnceWhateverTheFlagsGivenAgain) {
    auto* owner = new RecordingPlug(log, "O");
    auto* red = new TestRedPlug(log, "R");
    owner->ConnectSrc(red, 0);
    auto* child = new RecordingPlug(log, "C");
    EXPECT_TRUE(owner->AddChild(child));
    child->SetTypeFilter(GetClassIdFilter(TestRedPlug::ClassIndex()), PlugRegisteredChild);
    // Registering again with further bits takes the bits, not a second place or second copies.
    child->SetTypeFilter(GetClassIdFilter(TestRedPlug::ClassIndex()), PlugRegisteredChild | PlugNoForwarding);
    EXPECT_EQ(owner->GetChildCount(), 1);
    // A second registration that copied again would list R twice here.
    EXPECT_EQ(Sources(child), (Texts{"R"}));
    EXPECT_NE(child->GetPlugFlags() & PlugNoForwarding, 0u);
    // Flags without the registered bit take the child out of the list; the owner no longer reaches it.
    child->SetTypeFilter(GetClassIdFilter(TestRedPlug::ClassIndex()), 0);
    EXPECT_FALSE(child->IsRegisteredChild());
    EXPECT_EQ(owner->GetChildCount(), 0);
    EXPECT_EQ(child->GetOwner(), owner);
    // The owner no longer lists this child and would not destroy it, so the test does.
    child->Destroy();
    owner->Destroy();
    red->Destroy();
}

TEST_F(PlugConnectionTest, DestroyedRegisteredChildLeavesItsOwnersList) {
    auto* owner = new RecordingPlug(log, "O");
    auto* child = new RecordingPlug(log, "C");
    auto* kept = new RecordingPlug(log, "K");
    EXPECT_TRUE(owner->AddChild(child));
    EXPECT_TRUE(owner->AddChild(kept));
    child->SetTypeFilter(GetClassIdFilter(NoClassIndex), PlugRegisteredChild);
    kept->SetTypeFilter(GetClassIdFilter(NoClassIndex), PlugRegisteredChild | PlugNoForwarding);
    EXPECT_EQ(owner->GetChildCount(), 2);
    child->Destroy();
    // The remaining child moves up from index 1 to 0, so no empty place is left in the list.
    EXPECT_EQ(owner->GetChildCount(), 1);
    EXPECT_EQ(owner->GetChild(0), kept);
    // The owner still destroys the sub-plug it lists.
    owner->Destroy();
}

TEST_F(PlugConnectionTest, SubPlugWhoseDestroyWaitsOutlivesItsOwnerSafely) {
    auto* owner = new RecordingPlug(log, "O");
    NPlug* sub = SubPlug(owner, TestRedPlug::ClassIndex());
    ASSERT_NE(sub, owner);
    // The lock holds back the destruction that the owner starts when it goes, and keeps the
    // pointer usable for the check below.
    sub->Lock();
    owner->Destroy();
    // The owner is gone; the sub-plug left its list and names no owner any more.
    EXPECT_EQ(sub->GetOwner(), nullptr);
    // This releases the last lock and carries out the pending destruction, so the sub-plug may not
    // be used afterwards.
    sub->Unlock();
}

// Two plugs exchange their connections: each takes the other's sources and destinations in order, the
// mirrors of their paired sub-plugs follow, and every peer names the other plug, a peer of both included;
// no event is sent.
TEST_F(PlugConnectionTest, ExchangeConnectionsMovesEveryConnectionToTheOtherPlug) {
    auto* a = new TestBluePlug(log, "A");
    auto* b = new TestBluePlug(log, "B");
    auto* r1 = new TestRedPlug(log, "R1");
    auto* u = new TestBluePlug(log, "U");
    auto* r2 = new TestRedPlug(log, "R2");
    auto* r3 = new TestRedPlug(log, "R3");
    auto* both = new TestRedPlug(log, "S");
    a->ConnectSrc(r1, 0);
    a->ConnectSrc(u, 0);
    // S becomes a source of A here and a destination of B below, so both of its lists have to be
    // rewritten in one exchange.
    a->ConnectSrc(both, 0);
    a->ConnectDst(r2, 0);
    b->ConnectSrc(r3, 0);
    b->ConnectDst(both, 0);
    // Both plugs get a red child because an exchange needs sub-plugs that pair up; these two let
    // the test follow the mirrors.
    NPlug* redA = SubPlug(a, TestRedPlug::ClassIndex());
    NPlug* redB = SubPlug(b, TestRedPlug::ClassIndex());
    // The peer of both mirrors its connections to either plug.
    NPlug* mirrorOfBoth = SubPlug(both, TestBluePlug::ClassIndex());
    ASSERT_EQ(Destinations(mirrorOfBoth), (Texts{"A"}));
    ASSERT_EQ(Sources(mirrorOfBoth), (Texts{"B"}));
    // The check comes first and has to succeed before the exchange, which returns no result of its
    // own.
    ASSERT_TRUE(NPlug::PrepareConnectionExchange(*a, *b));
    Take();

    NPlug::ExchangeConnections(*a, *b);
    EXPECT_EQ(Take(), Texts{});
    EXPECT_EQ(Sources(a), (Texts{"R3"}));
    EXPECT_EQ(Destinations(a), (Texts{"S"}));
    // B gets the sources of A in their old order. Its red child takes R1 and S but not U, just as
    // the red child of A had done.
    EXPECT_EQ(Sources(b), (Texts{"R1", "U", "S"}));
    EXPECT_EQ(Destinations(b), (Texts{"R2"}));
    EXPECT_EQ(Sources(redA), (Texts{"R3"}));
    EXPECT_EQ(Destinations(redA), (Texts{"S"}));
    EXPECT_EQ(Sources(redB), (Texts{"R1", "S"}));
    EXPECT_EQ(Destinations(redB), (Texts{"R2"}));
    EXPECT_EQ(Destinations(r1), (Texts{"B"}));
    EXPECT_EQ(Destinations(u), (Texts{"B"}));
    EXPECT_EQ(Sources(r2), (Texts{"B"}));
    EXPECT_EQ(Destinations(r3), (Texts{"A"}));
    EXPECT_EQ(Destinations(both), (Texts{"B"}));
    EXPECT_EQ(Sources(both), (Texts{"A"}));
    EXPECT_EQ(Destinations(mirrorOfBoth), (Texts{"B"}));
    EXPECT_EQ(Sources(mirrorOfBoth), (Texts{"A"}));
    // The exchanged connections are whole: they break from either end.
    EXPECT_TRUE(r1->DisconnectDst(b));
    EXPECT_TRUE(a->DisconnectDst(both));
    EXPECT_EQ(Sources(b), (Texts{"U", "S"}));
    EXPECT_EQ(Sources(redB), (Texts{"S"}));
    EXPECT_EQ(Destinations(a), Texts{});
    EXPECT_EQ(Sources(both), Texts{});
    EXPECT_EQ(Sources(mirrorOfBoth), Texts{});
    DestroyAll(a, b, r1, u, r2, r3, both);
}

// Plugs that cannot exchange are told apart before anything changes: the same plug, plugs connected to each
// other, sub-plugs that do not pair up, a registered child.
TEST_F(PlugConnectionTest, PrepareConnectionExchangeRefusesPlugsThatCannotExchange) {
    auto* a = new RecordingPlug(log, "A");
    auto* b = new RecordingPlug(log, "B");
    auto* c = new RecordingPlug(log, "C");
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*a, *a));
    EXPECT_TRUE(NPlug::PrepareConnectionExchange(*a, *b));
    NPlug* red = SubPlug(a, TestRedPlug::ClassIndex());
    // A has a red child and B has none, so they do not pair up.
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*a, *b));
    SubPlug(b, TestBluePlug::ClassIndex());
    // The number of children is now equal, but one is red and the other blue, so the number alone
    // is not enough.
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*a, *b));
    SubPlug(b, TestRedPlug::ClassIndex());
    SubPlug(a, TestBluePlug::ClassIndex());
    // Both have a red and a blue child, created in opposite order; pairing goes by class, not by
    // position.
    EXPECT_TRUE(NPlug::PrepareConnectionExchange(*a, *b));
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*red, *c));
    a->ConnectSrc(b, 0);
    // The children still pair up, so the connection between the two is what causes the refusal,
    // whichever plug is named first.
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*a, *b));
    EXPECT_FALSE(NPlug::PrepareConnectionExchange(*b, *a));
    DestroyAll(a, b, c);
}
