// The float work buffers against the stand-in host's world suites: misuse is
// refused with its line and no host call, a failed AEGP world is recorded and
// returned, a failed PF world (or its missing suite) is raised, and whatever
// a buffer made is given back once.
#include <functional>
#include <string>
#include <vector>

#include "render/render_context.h"
#include "support/host_fixture.h"
#include "standin/worlds.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class WorkBuffersTest : public velmora_test::HostTest {
protected:
    // Members are built in declaration order after the base fixture, so the host exists before
    // `scope` and `in` use it. Configure stores the address of `in` in the buffers, which works
    // because locals of a test body are destroyed before the fixture's members.
    WorkBuffersTest() : scope(host.InstanceContext()), in(host.MakeInData(nullptr)) {}

    // Only fills in the request; the world is made later, by ActuallyInit. Tests that need a bad
    // request change the fields between the two calls.
    void Configure(QV_EffectWorld& b, A_long w, A_long h, PF_PixelFormat f = PF_PixelFormat_ARGB128) {
        b.width = w;
        b.height = h;
        b.in_dataP = &in;
        b.format = f;
    }
    void Configure(AEGQV_WorldH& b, A_long w, A_long h, AEGP_WorldType t = AEGP_WorldType_32) {
        b.width = w;
        b.height = h;
        b.in_dataP = &in;
        b.type = t;
    }

    standin::Host::Scope scope;
    PF_InData in;
};

// These texts are compared with the whole captured output, so the final newline counts and an
// extra line would fail the test.
const std::string kQVFormat =
    "Error initialising QV_EffectWorld, invalid format. Likely this belongs to a struct and the "
    "args were not passed.\n";
const std::string kQVNoInData =
    "Error initialising QV_EffectWorld, null pointer for in_data provided. Likely this belongs to a "
    "struct and the args were not passed.\n";
const std::string kAEGQVFormat =
    "Error initialising AEGQV_WorldH, invalid format. Likely this belongs to a struct and the args "
    "were not passed.\n";
const std::string kAEGQVNoInData =
    "Error initialising AEGQV_WorldH, null pointer for in_data provided. Likely this belongs to a "
    "struct and the args were not passed.\n";

// Each row breaks one or more preconditions and names the single line expected. Rows that break
// two of them at once pin down which check comes first.
TEST_F(WorkBuffersTest, MisuseIsRefusedWithItsLineAndNoHostCall) {
    struct Case {
        const char* what;
        bool aegp;
        A_long width, height;
        // One field serves both buffer types: the AEGP branch passes it on as a world type, the
        // other casts it to PF_PixelFormat.
        A_long formatOrType;  // pixel format or world type
        bool withInData;
        std::string line;
    };
    // Together the rows fix the order format, in_data, size. A format of 0 without in_data reports
    // the format, and a 0 by 0 buffer without in_data reports in_data; only a request that passes
    // both gets the line with its dimensions.
    const Case cases[] = {
        {"zero width", false, 0, 5, PF_PixelFormat_ARGB128, true,
         "Error initialising QV_EffectWorld, invalid dims: 0 5\n"},
        {"negative height", false, 3, -2, PF_PixelFormat_ARGB32, true,
         "Error initialising QV_EffectWorld, invalid dims: 3 -2\n"},
        {"unknown format", false, 4, 4, PF_PixelFormat_INVALID, true, kQVFormat},
        {"format checked before in_data", false, 4, 4, 0, false, kQVFormat},
        {"in_data checked before size", false, 0, 0, PF_PixelFormat_ARGB64, false, kQVNoInData},
        {"aegp zero height", true, 7, 0, AEGP_WorldType_32, true,
         "Error initialising AEGQV_WorldH, invalid dims: 7 0\n"},
        {"aegp type 0", true, 4, 4, AEGP_WorldType_NONE, true, kAEGQVFormat},
        {"aegp type 4", true, 4, 4, 4, true, kAEGQVFormat},
        {"aegp in_data checked before size", true, -1, 4, AEGP_WorldType_8, false, kAEGQVNoInData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long callsBefore = host.FailableCalls();
        // The buffer lives only inside its branch, so its results are copied out to be checked
        // afterwards. Capturing goes on past the branch, so a line printed by the destructor would
        // also break the comparison with `line`.
        long callsAfter = 0;
        PF_Err err = PF_Err_NONE;
        bool initialised = true;
        // Starts at a value the test does not expect, so the check below passes only if the
        // buffer's own `err` was copied.
        PF_Err recorded = -1;
        CaptureStdout();
        if (c.aegp) {
            AEGQV_WorldH b;
            Configure(b, c.width, c.height, c.formatOrType);
            if (!c.withInData) b.in_dataP = nullptr;
            err = b.ActuallyInit();
            callsAfter = host.FailableCalls();
            initialised = b.initialised;
            recorded = b.err;
        } else {
            QV_EffectWorld b;
            Configure(b, c.width, c.height, static_cast<PF_PixelFormat>(c.formatOrType));
            // Configure sets the pointer each time, so it has to be cleared afterwards.
            if (!c.withInData) b.in_dataP = nullptr;
            err = b.ActuallyInit();
            callsAfter = host.FailableCalls();
            initialised = b.initialised;
            recorded = b.err;
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(callsAfter, callsBefore);
        EXPECT_FALSE(initialised);
        // A refusal is returned but not recorded in the buffer. This differs from a failed host
        // call, whose error stays in `err`.
        EXPECT_EQ(recorded, PF_Err_NONE);
        // Nor does the destruction of a refused buffer leave a world.
        EXPECT_EQ(host.Worlds().Live(), 0u);
    }
    EXPECT_EQ(host.Leaks(), "");
}

// The inner block ends the buffers' lives before the leak and log checks, so those cover the
// destructors too.
TEST_F(WorkBuffersTest, SecondInitIsRefusedAndTheFirstWorldIsDisposedOnce) {
    {
        QV_EffectWorld qv;
        Configure(qv, 6, 4);
        AEGQV_WorldH ae;
        Configure(ae, 5, 3);
        ASSERT_EQ(qv.ActuallyInit(), PF_Err_NONE);
        ASSERT_EQ(ae.ActuallyInit(), PF_Err_NONE);
        // Copies of the structs, not references, so that they still show the first worlds if a
        // second init were to overwrite the members.
        const PF_EffectWorld qvWorld = qv.world;
        const PF_EffectWorld aeWorld = ae.world;
        ASSERT_NE(qvWorld.data, nullptr);
        ASSERT_NE(aeWorld.data, nullptr);
        EXPECT_EQ(qvWorld.width, 6);
        EXPECT_EQ(aeWorld.height, 3);

        CaptureStdout();
        EXPECT_EQ(qv.ActuallyInit(), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(ae.ActuallyInit(), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(GetCapturedStdout(),
                  "Error: tried to init already initialised QV_EffectWorld\n"
                  "Error: tried to init already initialised AEGQV_WorldH\n");
        EXPECT_EQ(qv.world.data, qvWorld.data);
        EXPECT_EQ(ae.world.data, aeWorld.data);
        EXPECT_TRUE(qv.initialised && ae.initialised);
        // A second init that made a new world before refusing would raise these counts to 2, even
        // if the member still pointed to the first.
        EXPECT_EQ(host.Outstanding(standin::Resource::PFWorld), 1);
        EXPECT_EQ(host.Outstanding(standin::Resource::AEGPWorld), 1);
    }
    // A second dispose of either would be refused and logged by the host.
    EXPECT_EQ(host.Leaks(), "");
    for (const std::string& line : host.LogLines())
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

// The accessors do not fail on an unready buffer: they print a warning and return what the member
// holds. The second half shows that the warning depends on initialisation and not on the call
// itself.
TEST_F(WorkBuffersTest, AccessorsOnUninitialisedBuffersWarnAndReturnTheEmptyMember) {
    QV_EffectWorld qv;
    AEGQV_WorldH ae;
    const PF_LRect empty{};
    struct Case {
        std::function<bool()> call;  // true: handed back the empty member itself
        std::string line;
    };
    const Case cases[] = {
        {[&] { return qv.GetWorld() == &qv.world && !qv.world.data; },
         "Warning, tried to GetWorld() on uninitialised QV_EffectWorld! Crash incoming.\n"},
        {[&] { return ae.GetPFWorld() == &ae.world && !ae.world.data; },
         "Warning, tried to GetPFWorld() on uninitialised AEGQV_WorldH! Crash incoming.\n"},
        {[&] { return ae.GetWorldH() == nullptr; },
         "Warning, tried to GetWorldH on uninitialised AEGQV_WorldH! Crash incoming.\n"},
        {[&] {
             const PF_LRect* r = ae.GetExtentHint();
             return r == &ae.world.extent_hint && r->right == empty.right &&
                    r->bottom == empty.bottom;
         },
         "Warning, tried to GetExtentHint() on uninitialised AEGQV_WorldH! Crash incoming.\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        // The result is kept and checked only after the capture ends, because a failure message
        // printed during it would land in the captured text.
        const bool member = c.call();
        EXPECT_EQ(GetCapturedStdout(), c.line);
        EXPECT_TRUE(member);
    }

    // Once initialised, the same calls are silent.
    QV_EffectWorld qv2;
    AEGQV_WorldH ae2;
    Configure(qv2, 2, 2);
    Configure(ae2, 2, 2);
    ASSERT_EQ(qv2.ActuallyInit(), PF_Err_NONE);
    ASSERT_EQ(ae2.ActuallyInit(), PF_Err_NONE);
    CaptureStdout();
    EXPECT_NE(qv2.GetWorld()->data, nullptr);
    EXPECT_NE(ae2.GetPFWorld()->data, nullptr);
    EXPECT_NE(ae2.GetWorldH(), nullptr);
    // The extent hint covers the whole world, so its right edge equals the configured width of 2.
    EXPECT_EQ(ae2.GetExtentHint()->right, 2);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(WorkBuffersTest, DestroyingABufferThatHoldsNothingDisposesNothing) {
    // Both dispose functions are armed to fail, which turns them into detectors: if a destructor
    // called one, the fault would fire and FaultFired would report it. The block covers configured
    // but unmade buffers and a whole default myParams.
    host.FailFunction("PF_DisposeWorld", A_Err_GENERIC);
    host.FailFunction("AEGP_Dispose", A_Err_GENERIC);
    CaptureStdout();
    {
        QV_EffectWorld qv;
        Configure(qv, 4, 4);
        AEGQV_WorldH ae;
        Configure(ae, 4, 4);
        myParams params;
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(host.FaultFired());
    EXPECT_EQ(host.Leaks(), "");

    // A buffer marked initialised without in_data cannot reach the host; it
    // says so instead of pretending.
    CaptureStdout();
    {
        // Setting the flag by hand gives a state that ActuallyInit does not produce here. Locals
        // are destroyed in reverse order, `ae` before `qv`, which is why the AEGQV_WorldH warning
        // is expected first.
        QV_EffectWorld qv;
        qv.initialised = true;
        AEGQV_WorldH ae;
        ae.initialised = true;
    }
    EXPECT_EQ(GetCapturedStdout(),
              "Warning, memory leak! AEGQV_WorldH was initialised somehow but no in_dataP to "
              "dispose of world. This is likely impossible\n"
              "Warning, memory leak! QV_EffectWorld was initialised somehow but no in_dataP to "
              "dispose of world. This is likely impossible\n");
    EXPECT_FALSE(host.FaultFired());
}

// Covers a failure to make the world and a failure after it was made, when filling out the PF view
// of it. In both cases the error stays with the buffer and blocks later attempts.
TEST_F(WorkBuffersTest, AegpFailuresAreStickyAndLeaveNoWorldBehind) {
    const char* const failing[] = {"AEGP_New", "AEGP_FillOutPFEffectWorld"};
    for (const char* fn : failing) {
        SCOPED_TRACE(fn);
        {
            AEGQV_WorldH ae;
            Configure(ae, 8, 8);
            host.FailFunction(fn, A_Err_ALLOC);
            EXPECT_EQ(ae.ActuallyInit(), A_Err_ALLOC);
            // Cleared before the second attempt, so the A_Err_ALLOC returned then can only come
            // from the recorded `err`. The unchanged call count confirms that the host was not
            // asked again.
            host.ClearFaults();
            EXPECT_FALSE(ae.initialised);
            EXPECT_EQ(ae.err, A_Err_ALLOC);
            // Checked while `ae` is still alive, so a world made before the failure must be given
            // back by ActuallyInit itself and not left to the destructor.
            EXPECT_EQ(host.Leaks(), "");

            const long callsBefore = host.FailableCalls();
            EXPECT_EQ(ae.ActuallyInit(), A_Err_ALLOC);
            EXPECT_EQ(host.FailableCalls(), callsBefore);
            EXPECT_FALSE(ae.initialised);
        }
        EXPECT_EQ(host.Leaks(), "");
    }
}

// Unlike the AEGP buffer, this one reports a failed host call by throwing the error code as an
// A_long, so a caller that only looks at the return value would miss it.
TEST_F(WorkBuffersTest, PFWorldFailuresAreRaisedAndLeaveNoWorldBehind) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        A_long raised;
    };
    const Case cases[] = {
        {"allocation fails", [&] { host.FailFunction("PF_NewWorld", PF_Err_OUT_OF_MEMORY); },
         PF_Err_OUT_OF_MEMORY},
        {"suite missing", [&] { host.MakeSuiteUnavailable(kPFWorldSuite); }, A_Err_MISSING_SUITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        // Stays 0 if nothing is thrown, which then fails against the expected code.
        A_long raised = 0;
        {
            // The buffer is destroyed before ClearFaults, so its destructor also runs with the
            // fault in place, including the one where the suite cannot be had.
            QV_EffectWorld qv;
            Configure(qv, 8, 8);
            try {
                qv.ActuallyInit();
            } catch (A_long e) {
                raised = e;
            }
            EXPECT_FALSE(qv.initialised);
            EXPECT_EQ(qv.world.data, nullptr);
        }
        host.ClearFaults();
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(host.Leaks(), "");
    }
}

TEST_F(WorkBuffersTest, AFailedDisposeIsRecordedAndNotRepeated) {
    AEGQV_WorldH ae;
    Configure(ae, 3, 3);
    ASSERT_EQ(ae.ActuallyInit(), PF_Err_NONE);
    // Saved before CleanUp so that the host can still be asked about this handle afterwards,
    // whatever CleanUp does to the member.
    const AEGP_WorldH handle = ae.worldH;
    host.FailFunction("AEGP_Dispose", A_Err_GENERIC);
    EXPECT_EQ(ae.CleanUp(), A_Err_GENERIC);
    host.ClearFaults();
    // Dispose errors have a field of their own, apart from the `err` that init uses.
    EXPECT_EQ(ae.disposeErr, A_Err_GENERIC);
    EXPECT_FALSE(ae.initialised);
    // The destructor sees the recorded error and leaves the host alone; the
    // host freed the world although it reported the dispose as failed.
    EXPECT_FALSE(host.Worlds().KnownHandle(handle));
}

// The context gives its buffers back in the order bgFloat, fgFloat,
// matteWork, bgWork. The world suites are wrapped to see the order.
std::vector<const void*>* g_disposed = nullptr;
// The host's own suite tables. The recording functions forward to them, so worlds are really
// released; they are globals because a plain function pointer in a suite table cannot carry state.
const PF_WorldSuite2* g_pf = nullptr;
const AEGP_WorldSuite3* g_aegp = nullptr;

// Notes the pixel pointer before forwarding, while the world still holds it. `g_disposed` must
// point to a vector whenever this can run.
PF_Err RecordingDisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    g_disposed->push_back(world->data);
    return g_pf->PF_DisposeWorld(ref, world);
}
// This call receives only a handle, so the host is asked to fill out a PF world first. Its data
// pointer identifies the buffer in the same way as for the PF suite, and one list can then hold
// both kinds in order.
A_Err RecordingAegpDispose(AEGP_WorldH handle) {
    PF_EffectWorld w{};
    g_aegp->AEGP_FillOutPFEffectWorld(handle, &w);
    g_disposed->push_back(w.data);
    return g_aegp->AEGP_Dispose(handle);
}

TEST_F(WorkBuffersTest, TheContextReleasesItsBuffersInItsOrder) {
    // Both original tables are fetched before the wrapped ones are registered, so the recorders
    // forward to the host and not to themselves.
    const void* table = nullptr;
    ASSERT_EQ(host.AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &table), kSPNoError);
    g_pf = static_cast<const PF_WorldSuite2*>(table);
    ASSERT_EQ(host.AcquireSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &table), kSPNoError);
    g_aegp = static_cast<const AEGP_WorldSuite3*>(table);
    // A copy with one slot replaced: the other entries still lead to the host's functions. The
    // host is given the address of this local, so it has to outlive the buffers in the block
    // below.
    PF_WorldSuite2 pf = *g_pf;
    pf.PF_DisposeWorld = RecordingDisposeWorld;
    AEGP_WorldSuite3 aegp = *g_aegp;
    aegp.AEGP_Dispose = RecordingAegpDispose;
    host.RegisterSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &pf);
    host.RegisterSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &aegp);

    std::vector<const void*> disposed;
    g_disposed = &disposed;
    std::vector<const void*> expected;
    {
        myParams params;
        // The overloaded Configure picks the right fields for each member's type, so PF and AEGP
        // buffers are set up alike.
        Configure(params.bgWork, 2, 2);
        Configure(params.matteWork, 2, 2);
        Configure(params.fgFloat, 2, 2);
        Configure(params.bgFloat, 2, 2);
        // Made in another order than they go, so the order seen is the context's.
        ASSERT_EQ(params.fgFloat.ActuallyInit(), PF_Err_NONE);
        ASSERT_EQ(params.bgWork.ActuallyInit(), PF_Err_NONE);
        ASSERT_EQ(params.bgFloat.ActuallyInit(), PF_Err_NONE);
        ASSERT_EQ(params.matteWork.ActuallyInit(), PF_Err_NONE);
        // Taken while all four worlds are alive, so the pointers differ from one another and name
        // each buffer without doubt. Leaving the block destroys `params`, which fills `disposed`.
        expected = {params.bgFloat.world.data, params.fgFloat.world.data, params.matteWork.world.data,
                    params.bgWork.world.data};
    }
    // The wrapped functions are still registered here, so no world may be disposed through them
    // from now on: they would write through a null pointer.
    g_disposed = nullptr;
    EXPECT_EQ(disposed, expected);
    // These two releases balance the two AcquireSuite calls at the top of the test.
    host.ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    host.ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
