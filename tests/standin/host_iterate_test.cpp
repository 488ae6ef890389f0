/*
 * Tests the host's two iteration suites: one hands out plain indices, the other hands out the
 * pixels of a float world. The fixture acquires both suites and owns the worlds, and small
 * callbacks record what they were given through a refcon pointer. Those callbacks run on several
 * threads, so their counters are atomic. Much of the checking compares a run on one thread with a
 * run on the host's own choice of threads, byte for byte. The thread count is a setting of the
 * shared engine, so it is set before the iteration it should apply to.
 */
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "standin/iterate.h"
#include "kernels/kernels.h"
#include "support/world_pixels.h"
#include "support/host_fixture.h"
#include "standin/worlds.h"

namespace {

using velmora_test::At;

class IterateTest : public velmora_test::HostTest {
protected:
    // The scope is declared before the other members and so is built first, which makes this host
    // current before the suites are acquired.
    IterateTest() : scope(host.InstanceContext()), in(host.MakeInData(nullptr)) {
        const void* s = nullptr;
        EXPECT_EQ(host.AcquireSuite(kAEGPIterateSuite, kAEGPIterateSuiteVersion1, &s), kSPNoError);
        generic = static_cast<const AEGP_IterateSuite1*>(s);
        EXPECT_EQ(host.AcquireSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &s),
                  kSPNoError);
        pixels = static_cast<const PF_iterateFloatSuite1*>(s);
    }
    // The body runs before the members are destroyed, so the scope still stands while suites and
    // worlds are given back. The leak check must come last: a suite or world still held would show
    // up in its text.
    ~IterateTest() override {
        host.ReleaseSuite(kAEGPIterateSuite, kAEGPIterateSuiteVersion1);
        host.ReleaseSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1);
        for (PF_EffectWorld& w : worlds) host.Worlds().Release(&w);
        EXPECT_EQ(host.Leaks(), "");
    }
    // Returns a reference that stays good while further worlds are added, because a deque does not
    // move its elements on emplace_back. Float pixels start as alpha 0.5, red = x, green = y and
    // blue 0, so a callback can tell from the colour which pixel it got. Other formats are left as
    // allocated.
    PF_EffectWorld& World(A_long w, A_long h, PF_PixelFormat format = PF_PixelFormat_ARGB128) {
        worlds.emplace_back();
        EXPECT_EQ(host.Worlds().Allocate(w, h, format, standin::Resource::PFWorld, &worlds.back()),
                  PF_Err_NONE);
        for (A_long y = 0; format == PF_PixelFormat_ARGB128 && y < h; ++y)
            for (A_long x = 0; x < w; ++x)
                At<PF_PixelFloat>(worlds.back(), x, y) = {0.5f, float(x), float(y), 0.0f};
        return worlds.back();
    }

    standin::Host::Scope scope;
    PF_InData in;
    const AEGP_IterateSuite1* generic = nullptr;
    const PF_iterateFloatSuite1* pixels = nullptr;
    std::deque<PF_EffectWorld> worlds;
};

// Refcon for the index suite: one counter per index, plus a count of calls whose thread number or
// total was out of line. The caller sets threads to the reported count before iterating, since the
// default of 1 accepts thread number 0 alone.
struct Visits {
    explicit Visits(A_long n) : count(n) {}
    std::vector<std::atomic<int>> count;
    std::atomic<int> bad_thread{0};
    int threads = 1;
    static A_Err Visit(void* refcon, A_long thread, A_long i, A_long iterations) {
        auto* v = static_cast<Visits*>(refcon);
        // Counted rather than asserted here, so the test thread can judge the total once the
        // iteration is over.
        if (thread < 0 || thread >= v->threads || iterations != A_long(v->count.size()))
            ++v->bad_thread;
        ++v->count[i];
        return A_Err_NONE;
    }
    // Counts missed and repeated indices alike, since both leave a counter at something other than
    // 1.
    long NotOnce() const {
        long n = 0;
        for (const auto& c : count) n += c.load() != 1;
        return n;
    }
};

TEST_F(IterateTest, EveryIndexIsVisitedExactlyOnceForEveryThreadCount) {
    // With 0 the number of threads is left to the engine, so the test asks for at least one and no
    // exact figure.
    for (int threads : {1, 3, 0}) {
        host.Iterate().SetThreads(threads);
        A_long reported = 0;
        ASSERT_EQ(generic->AEGP_GetNumThreads(&reported), A_Err_NONE);
        if (threads > 0) {
#if defined(VELMORA_HOST_SERIAL)
            EXPECT_EQ(reported, 1);  // a host built without oneTBB iterates on the calling thread
#else
            EXPECT_EQ(reported, threads);
#endif
        }
        EXPECT_GE(reported, 1);
        // With 3 threads, 1 leaves threads without work, 7 does not divide evenly, and 10007 is
        // enough for many pieces.
        for (A_long n : {1, 7, 10007}) {
            Visits v(n);
            v.threads = reported;
            ASSERT_EQ(generic->AEGP_IterateGeneric(n, &v, Visits::Visit), A_Err_NONE);
            EXPECT_EQ(v.NotOnce(), 0) << threads << " threads, " << n << " iterations";
            EXPECT_EQ(v.bad_thread.load(), 0);
        }
    }
    // A negative count and a missing callback are parameter errors; the null refcon is not the
    // cause, as it belongs to the callback alone.
    EXPECT_EQ(generic->AEGP_IterateGeneric(-1, nullptr, Visits::Visit), A_Err_PARAMETER);
    EXPECT_EQ(generic->AEGP_IterateGeneric(5, nullptr, nullptr), A_Err_PARAMETER);
}

// Counts past the limit are refused before any arena is made; the largest
// count accepted is made, iterates and is torn down with the host.
TEST_F(IterateTest, AThreadCountPastTheLimitIsRefusedAndTheLimitWorks) {
    constexpr int kMax = standin::IterateEngine::kMaxThreads;
    ASSERT_TRUE(host.Iterate().SetThreads(3));
    // The values cover one below the range, one above it and two far above it. The earlier setting
    // of 3 must survive each refusal.
    for (int refused : {-1, kMax + 1, 70000, std::numeric_limits<int>::max()}) {
        EXPECT_FALSE(host.Iterate().SetThreads(refused)) << refused;
        EXPECT_EQ(host.Iterate().Threads(), 3) << refused;
    }
    ASSERT_TRUE(host.Iterate().SetThreads(kMax));
    A_long reported = 0;
    ASSERT_EQ(generic->AEGP_GetNumThreads(&reported), A_Err_NONE);
#if defined(VELMORA_HOST_SERIAL)
    EXPECT_EQ(reported, 1);  // a host built without oneTBB iterates on the calling thread
#else
    EXPECT_EQ(reported, kMax);
#endif
    Visits v(10007);
    v.threads = reported;
    ASSERT_EQ(generic->AEGP_IterateGeneric(10007, &v, Visits::Visit), A_Err_NONE);
    EXPECT_EQ(v.NotOnce(), 0);
    EXPECT_EQ(v.bad_thread.load(), 0);
}

// Index 5 fails with 42 and index 7 with 43, so a test can see which error came back. The after
// counter holds the calls that began once the failure flag was already visible.
struct Failing {
    std::atomic<long> calls{0};
    std::atomic<bool> failed{false};
    std::atomic<long> after{0};
    static A_Err Fn(void* refcon, A_long, A_long i, A_long) {
        auto* f = static_cast<Failing*>(refcon);
        if (f->failed.load()) ++f->after;
        ++f->calls;
        if (i == 5) {
            // Set before returning, so other threads can count themselves in after even while the
            // engine has yet to see the error.
            f->failed = true;
            return 42;
        }
        if (i == 7) return 43;
        volatile float sink = 0;  // some work, so that stopping early shows
        for (int k = 0; k < 100; ++k) sink = sink + std::sqrt(float(k));
        return A_Err_NONE;
    }
};

TEST_F(IterateTest, TheFirstErrorIsReturnedAndStopsFurtherCalls) {
    host.Iterate().SetThreads(1);
    Failing one;
    EXPECT_EQ(generic->AEGP_IterateGeneric(1000, &one, Failing::Fn), 42);
    // One thread goes in order: indices 0 to 4 succeed, 5 fails, and 7 is not reached, which makes
    // six calls.
    EXPECT_EQ(one.calls.load(), 6);

    host.Iterate().SetThreads(8);
    const A_long n = 1000000;
    Failing many;
    const A_Err err = generic->AEGP_IterateGeneric(n, &many, Failing::Fn);
    // With several threads, 5 and 7 may run at the same time, so either error may be the first.
    EXPECT_TRUE(err == 42 || err == 43) << err;
    // Calls already running may finish; hardly any may start once it failed.
    EXPECT_LT(many.calls.load(), n / 2);
    // A loose bound on purpose: the number of late calls depends on scheduling, and a quarter of a
    // million is far above what a prompt stop needs.
    EXPECT_LT(many.after.load(), n / 4);
}

TEST_F(IterateTest, AFailedHostCallMakesNoCalls) {
    // Faults are planned by function name, so each suite function fails with its own code and the
    // two cannot be mixed up.
    host.FailFunction("AEGP_IterateGeneric", 99);
    host.FailFunction("iterate", 98);
    Visits v(10);
    EXPECT_EQ(generic->AEGP_IterateGeneric(10, &v, Visits::Visit), 99);
    EXPECT_EQ(v.count[0].load(), 0);
    PF_EffectWorld& w = World(2, 2);
    EXPECT_EQ(pixels->iterate(
                  &in, 0, 2, nullptr, nullptr, nullptr,
                  [](void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat* out) -> PF_Err {
                      out->blue = 9;
                      return PF_Err_NONE;
                  },
                  &w),
              98);
    // World() set blue to 0 and the callback would have written 9, so 0 shows that the callback
    // did not run.
    EXPECT_EQ(At<PF_PixelFloat>(w, 0, 0).blue, 0.0f);
}

// Marks each visited pixel; with a null source, input and output must be the
// very same destination pixel.
PF_Err Mark(void* refcon, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out) {
    // The pixel must carry its own coordinates in red and green, as World() wrote them; anything
    // else means the wrong address was passed.
    auto* mismatches = static_cast<std::atomic<int>*>(refcon);
    if (in->red != float(x) || in->green != float(y)) ++*mismatches;
    // Blue starts at 0, so one visit gives 11 in place and 1 with a separate source. A second
    // visit would add to that and be noticed.
    out->blue = out->blue + 1 + (in == out ? 10 : 0);
    return PF_Err_NONE;
}

TEST_F(IterateTest, AreaLimitsThePixelsAndANullSourceMeansInPlace) {
    host.Iterate().SetThreads(0);
    struct Case {
        PF_Rect area;
        PF_Rect visited;
    };
    // Rectangles are left, top, right, bottom, with right and bottom exclusive. The second case is
    // clipped to the 8 by 5 world: -3 becomes 0, and 100 becomes 8 and 5. The third has its left
    // edge past its right one and so visits nothing.
    const Case cases[] = {{{2, 1, 5, 3}, {2, 1, 5, 3}},
                          {{-3, 3, 100, 100}, {0, 3, 8, 5}},
                          {{6, 0, 2, 5}, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // A new world per case, because Mark adds to blue and would otherwise count the previous
        // case too.
        PF_EffectWorld& w = World(8, 5);
        std::atomic<int> mismatches{0};
        ASSERT_EQ(pixels->iterate(&in, 0, 5, nullptr, &c.area, &mismatches, Mark, &w), PF_Err_NONE);
        EXPECT_EQ(mismatches.load(), 0);
        for (A_long y = 0; y < 5; ++y) {
            for (A_long x = 0; x < 8; ++x) {
                const bool inside = x >= c.visited.left && x < c.visited.right &&
                                    y >= c.visited.top && y < c.visited.bottom;
                EXPECT_EQ(At<PF_PixelFloat>(w, x, y).blue, inside ? 11.0f : 0.0f) << x << "," << y;
            }
        }
    }
    // With a source, the kernel reads the source pixel at the same position.
    PF_EffectWorld& src = World(8, 5);
    PF_EffectWorld& dst = World(8, 5);
    std::atomic<int> mismatches{0};
    ASSERT_EQ(pixels->iterate(&in, 0, 5, &src, nullptr, &mismatches, Mark, &dst), PF_Err_NONE);
    EXPECT_EQ(mismatches.load(), 0);
    // 1 and not 11 shows that input and output were different pixels; the source keeps its 0.
    EXPECT_EQ(At<PF_PixelFloat>(dst, 7, 4).blue, 1.0f);
    EXPECT_EQ(At<PF_PixelFloat>(src, 7, 4).blue, 0.0f);
    // Pixel kernels work on float worlds only.
    PF_EffectWorld& bytes = World(8, 5, PF_PixelFormat_ARGB32);
    EXPECT_EQ(pixels->iterate(&in, 0, 5, nullptr, nullptr, &mismatches, Mark, &bytes),
              PF_Err_BAD_CALLBACK_PARAM);
}

// Alpha is computed before red is overwritten, because in and out may be the same pixel and alpha
// depends on the old red.
PF_Err Wobble(void*, A_long x, A_long y, PF_PixelFloat* in, PF_PixelFloat* out) {
    out->alpha = std::sin(in->red * 0.37f + float(y)) * std::exp(float(x % 7) * 0.1f);
    out->red = in->green / (1.0f + in->red);
    return PF_Err_NONE;
}

TEST_F(IterateTest, ResultsAreTheSameForOneAndManyThreads) {
    PF_EffectWorld& src = World(300, 200);
    PF_EffectWorld& one = World(300, 200);
    PF_EffectWorld& all = World(300, 200);
    host.Iterate().SetThreads(1);
    ASSERT_EQ(pixels->iterate(&in, 0, 200, &src, nullptr, nullptr, Wobble, &one), PF_Err_NONE);
    host.Iterate().SetThreads(0);
    ASSERT_EQ(pixels->iterate(&in, 0, 200, &src, nullptr, nullptr, Wobble, &all), PF_Err_NONE);
    // Comparing raw bytes is stricter than comparing floats, as even 0 and -0 would count as
    // different.
    EXPECT_EQ(std::memcmp(one.data, all.data, size_t(one.rowbytes) * 200), 0);
}

// The blur the effect runs: single-channel passes that alternate between
// alpha and red in one world, then four-channel passes between two worlds.
void Blur(const AEGP_IterateSuite1* suite, PF_EffectWorld& a, PF_EffectWorld& b) {
    BoxBlurInfo info{};
    info.radius = 9;
    info.mirrorEdges = 1;
    info.src = &a;
    info.dst = &a;
    // Each round reads alpha into red along the rows, then red back into alpha along the columns,
    // so its result is in alpha again for the next round. The iteration count is the number of
    // rows for the first pass and of columns for the second.
    for (int pass = 0; pass < 3; ++pass) {
        info.readAlpha = 1;
        info.writeAlpha = 0;
        ASSERT_EQ(suite->AEGP_IterateGeneric(a.height, &info, BoxW), A_Err_NONE);
        info.readAlpha = 0;
        info.writeAlpha = 1;
        ASSERT_EQ(suite->AEGP_IterateGeneric(a.width, &info, BoxH), A_Err_NONE);
    }
    info.radius = 4;
    info.src = &a;
    info.dst = &b;
    ASSERT_EQ(suite->AEGP_IterateGeneric(a.height, &info, Box_W_RGBA_32), A_Err_NONE);
    // The way back from b to a leaves the final picture in a, which is the world the caller
    // compares.
    info.src = &b;
    info.dst = &a;
    ASSERT_EQ(suite->AEGP_IterateGeneric(a.width, &info, Box_H_RGBA_32), A_Err_NONE);
}

TEST_F(IterateTest, ABoxBlurIsBitIdenticalOnOneAndOnAllThreads) {
    // Pointers into the fixture's deque, still valid after the second run has added its two
    // worlds.
    PF_EffectWorld* results[2] = {};
    for (int run = 0; run < 2; ++run) {
        PF_EffectWorld& a = World(301, 203);
        PF_EffectWorld& b = World(301, 203);
        // Restarted for each run, so both blurs begin with identical pixels.
        uint32_t seed = 12345;
        for (A_long y = 0; y < a.height; ++y) {
            for (A_long x = 0; x < a.width; ++x) {
                float v[4];
                for (float& c : v) {
                    seed = seed * 1664525u + 1013904223u;
                    // The upper 24 bits of the seed fit a float exactly and give a value from 0 to
                    // just under 1. Scaled, that runs from -0.2 to just under 1.2, so values
                    // outside the usual 0 to 1 are blurred too.
                    c = float(seed >> 8) / float(1 << 24) * 1.4f - 0.2f;
                }
                At<PF_PixelFloat>(a, x, y) = {v[0], v[1], v[2], v[3]};
            }
        }
        host.Iterate().SetThreads(run == 0 ? 1 : 0);
        Blur(generic, a, b);
        results[run] = &a;
    }
    long differing_rows = 0;
    // Rows are compared one at a time over 301 pixels, which leaves out padding at the row ends.
    for (A_long y = 0; y < 203; ++y)
        differing_rows += std::memcmp(&At<PF_PixelFloat>(*results[0], 0, y),
                                      &At<PF_PixelFloat>(*results[1], 0, y),
                                      301 * sizeof(PF_PixelFloat)) != 0;
    EXPECT_EQ(differing_rows, 0);
}

TEST_F(IterateTest, ProgressRunsFromBaseToFinalAndIsNeverConcurrent) {
    host.Iterate().SetThreads(0);
    std::mutex m;
    std::vector<std::pair<long, long>> seen;
    std::atomic<int> inside{0}, overlaps{0};
    host.Iterate().on_progress = [&](long done, long total) {
        // fetch_add returns the number of callers already inside, so anything but 0 means two
        // progress calls overlapped. The mutex below starts after this check and cannot hide an
        // overlap.
        if (inside.fetch_add(1) != 0) ++overlaps;
        {
            std::lock_guard<std::mutex> lock(m);
            seen.emplace_back(done, total);
        }
        inside.fetch_sub(1);
    };
    PF_EffectWorld& w = World(64, 1000);
    ASSERT_EQ(pixels->iterate(&in, 10, 90, nullptr, nullptr, nullptr, Wobble, &w), PF_Err_NONE);
    ASSERT_FALSE(seen.empty());
    // The last report must be complete: done has reached 90, the final value passed to iterate.
    EXPECT_EQ(seen.back(), std::make_pair(90L, 90L));
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].second, 90);
        EXPECT_GE(seen[k].first, 10);
        if (k > 0) {
            // Progress may repeat a value but must not go back.
            EXPECT_GE(seen[k].first, seen[k - 1].first);
        }
    }
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(IterateTest, SeveralFramesMayIterateAtOnce) {
    host.Iterate().SetThreads(0);
    constexpr int kFrames = 4;
    // Held by pointer because Visits contains an atomic member and so cannot be moved when a
    // vector grows.
    std::vector<std::unique_ptr<Visits>> visits;
    for (int f = 0; f < kFrames; ++f) {
        visits.push_back(std::make_unique<Visits>(20000));
        visits.back()->threads = host.Iterate().ThreadsInUse();
    }
    // Starts at -1, so a frame that never stored a result fails the check at the end.
    std::vector<A_Err> results(kFrames, -1);
    std::vector<std::thread> frames;
    for (int f = 0; f < kFrames; ++f) {
        // f is captured by value, since the loop goes on changing it while the thread runs.
        frames.emplace_back([&, f] {
            // Each thread enters its own scope before it calls into the host.
            standin::Host::Scope frame_scope(host.InstanceContext());
            for (int round = 0; round < 5; ++round) {
                // Counters go back to 0 before each round, because NotOnce expects exactly one
                // visit.
                for (auto& c : visits[f]->count) c = 0;
                results[f] = generic->AEGP_IterateGeneric(20000, visits[f].get(), Visits::Visit);
                // A miscount is stored as an error of its own, and the break below keeps a later
                // good round from overwriting it.
                if (results[f] == A_Err_NONE && visits[f]->NotOnce() != 0) results[f] = 1;
                if (results[f] != A_Err_NONE) break;
            }
        });
    }
    for (auto& t : frames) t.join();
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(results[f], A_Err_NONE) << "frame " << f;
        EXPECT_EQ(visits[f]->bad_thread.load(), 0);
    }
}

}  // namespace
