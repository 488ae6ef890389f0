/*
 * Exercises the host's pixel worlds: creating and disposing them through two suites, reusing their
 * memory through a block cache, and the copy and fill callbacks. Coordinate-coded pixels show
 * where a copied pixel came from, and worlds fenced with sentinel pixels show writes outside the
 * bounds. The fixture holds two suites for the length of each test, which is why the leak report
 * reads Suite=2 when no world is outstanding. A test has to dispose of the worlds it makes, since
 * the fixture does not track them.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "standin/blocks.h"
#include "standin/image.h"
#include "standin/iterate.h"
#include "support/world_pixels.h"
#include "support/host_fixture.h"
#include "standin/worlds.h"

namespace {

using velmora_test::At;

// Compares bits, not values, so a result that is merely close fails, and 0 and -0 count as
// different.
bool Same(const PF_PixelFloat& a, const PF_PixelFloat& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Red and green carry the pixel's own coordinates, which float holds exactly at the sizes used
// here, so a copied pixel names its source position.
PF_PixelFloat Code(A_long x, A_long y) {
    return {1.0f, static_cast<float>(x), static_cast<float>(y), 0.5f};
}

// A float world of the test's own making, surrounded by a margin of sentinel
// pixels that no host operation may touch.
struct FencedWorld {
    static constexpr A_long kMargin = 3;
    // A 4 x 4 world gets a stride of 10 and 100 pixels, and its pixel (0, 0) sits at index 3 x 10
    // + 3 = 33. The flags can be overridden to describe a depth that makes no sense.
    FencedWorld(A_long w, A_long h, A_long flags = standin::kWorldFlagFloat | PF_WorldFlag_WRITEABLE)
        : stride(w + 2 * kMargin),
          pixels(static_cast<size_t>(stride) * (h + 2 * kMargin), kSentinel) {
        world.world_flags = flags;
        // The world points into this object's own vector, so a copied FencedWorld would still
        // describe the original's pixels.
        world.data = reinterpret_cast<PF_PixelPtr>(&pixels[kMargin * stride + kMargin]);
        // The row step spans the margins too, which makes a write past the right edge land on
        // sentinels.
        world.rowbytes = static_cast<A_long>(stride * sizeof(PF_PixelFloat));
        world.width = w;
        world.height = h;
        world.extent_hint = {0, 0, w, h};
    }
    // Is (x, y), in world coordinates, margin included, still the sentinel?
    bool Untouched(A_long x, A_long y) const {
        // Valid from -kMargin up to kMargin - 1 past the width or height; beyond that the index
        // leaves the row or the buffer.
        return Same(pixels[(y + kMargin) * stride + x + kMargin], kSentinel);
    }
    // Negative in every channel, so neither Code nor the fill colours used here can produce it by
    // chance.
    static constexpr PF_PixelFloat kSentinel{-7.0f, -7.0f, -7.0f, -7.0f};
    // Must stay declared before pixels, whose initialiser uses it to work out the size.
    A_long stride;
    std::vector<PF_PixelFloat> pixels;
    PF_EffectWorld world{};
};

class WorldsTest : public velmora_test::HostTest {
protected:
    // One untyped pointer serves both requests, so the first result is stored before the second
    // call overwrites it.
    WorldsTest() : scope(host.InstanceContext()), in(host.MakeInData(nullptr)) {
        const void* s = nullptr;
        EXPECT_EQ(host.AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &s), kSPNoError);
        pf = static_cast<const PF_WorldSuite2*>(s);
        EXPECT_EQ(host.AcquireSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, &s), kSPNoError);
        aegp = static_cast<const AEGP_WorldSuite3*>(s);
    }
    ~WorldsTest() override {
        host.ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
        host.ReleaseSuite(kAEGPWorldSuite, kAEGPWorldSuiteVersion3);
    }
    // The true argument asks for cleared pixels. The caller owns the world and has to hand it to
    // PF_DisposeWorld, or the leak report will list it.
    PF_EffectWorld New(A_long w, A_long h, PF_PixelFormat format) {
        PF_EffectWorld world{};
        EXPECT_EQ(pf->PF_NewWorld(in.effect_ref, w, h, true, format, &world), PF_Err_NONE);
        return world;
    }
    // A null rectangle stands for the whole world on that side.
    PF_Err Copy(PF_EffectWorld& src, PF_EffectWorld& dst, PF_Rect* s, PF_Rect* d) {
        return in.utils->copy(in.effect_ref, &src, &dst, s, d);
    }

    standin::Host::Scope scope;
    PF_InData in;
    const PF_WorldSuite2* pf = nullptr;
    const AEGP_WorldSuite3* aegp = nullptr;
};

TEST_F(WorldsTest, NewWorldsAreAlignedPaddedClearedAndCounted) {
    struct Case {
        PF_PixelFormat format;
        size_t pixel;
        A_long flags;
    };
    const Case cases[] = {{PF_PixelFormat_ARGB32, 4, 0},
                          {PF_PixelFormat_ARGB64, 8, PF_WorldFlag_DEEP},
                          {PF_PixelFormat_ARGB128, 16, standin::kWorldFlagFloat}};
    for (const Case& c : cases) {
        // At 4 bytes a pixel, width 8 fills exactly 32 bytes, the case where rounding up to the
        // alignment alone would add no padding.
        for (A_long width : {1, 8, 13}) {
            SCOPED_TRACE(testing::Message() << c.pixel << " bytes, width " << width);
            // Memory given back dirty and handed out again must come back cleared.
            PF_EffectWorld dirty = New(width, 7, c.format);
            // The padding is dirtied along with the pixels, since the check for zeros below covers
            // whole rows.
            std::memset(dirty.data, 0xAB, 7 * dirty.rowbytes);
            EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &dirty), PF_Err_NONE);
            PF_EffectWorld w = New(width, 7, c.format);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(w.data) % 32, 0u);
            EXPECT_EQ(w.rowbytes % 32, 0);
            // Strictly greater, so a row is padded even when its pixels already end on a multiple
            // of 32: 8 pixels of 4 bytes need at least 64 bytes, and 13 pixels of 16 bytes, 208 in
            // all, need at least 224.
            EXPECT_GT(static_cast<size_t>(w.rowbytes), width * c.pixel);
            EXPECT_EQ(w.width, width);
            EXPECT_EQ(w.height, 7);
            EXPECT_EQ(w.world_flags, c.flags | PF_WorldFlag_WRITEABLE);
            EXPECT_EQ(w.extent_hint.left, 0);
            EXPECT_EQ(w.extent_hint.top, 0);
            EXPECT_EQ(w.extent_hint.right, width);
            EXPECT_EQ(w.extent_hint.bottom, 7);
            EXPECT_EQ(w.origin_x, 0);
            EXPECT_EQ(w.origin_y, 0);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(w.data);
            EXPECT_EQ(std::count(bytes, bytes + 7 * w.rowbytes, 0), 7 * w.rowbytes);
            PF_PixelFormat format = 0;
            EXPECT_EQ(pf->PF_GetPixelFormat(&w, &format), PF_Err_NONE);
            EXPECT_EQ(format, c.format);
            // The dirty world was given back, so just the second one counts beside the fixture's
            // two suites.
            EXPECT_EQ(host.Leaks(), "Suite=2 PFWorld=1");
            EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &w), PF_Err_NONE);
            EXPECT_EQ(host.Leaks(), "Suite=2");
        }
    }
}

TEST_F(WorldsTest, LargeBlocksGivenBackAreReusedClearedAndCountedOnce) {
    // Frame-sized memory is kept when given back and serves the next world
    // or image of its size, whoever used it last and however it was left.
    constexpr A_long kW = 1024, kH = 512;
    const auto all_zero = [](const PF_EffectWorld& w) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(w.data);
        return std::all_of(b, b + static_cast<size_t>(w.rowbytes) * w.height,
                           [](unsigned char v) { return v == 0; });
    };
    PF_EffectWorld first = New(kW, kH, PF_PixelFormat_ARGB128);
    void* const memory = first.data;
    std::memset(first.data, 0xAB, static_cast<size_t>(first.rowbytes) * kH);
    // Allocated while the first is in use, it has to get a different block. It stays alive until
    // near the end and is the PFWorld=1 in the reports below.
    PF_EffectWorld other = New(kW, kH, PF_PixelFormat_ARGB128);  // while the first lives
    EXPECT_NE(other.data, memory);
    standin::BlockCache& cache = standin::BlockCache::Shared();
    // The cache is shared and may already hold blocks, so later checks compare with this figure
    // and not with zero.
    const size_t kept = cache.KeptBytes();
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &first), PF_Err_NONE);
    EXPECT_EQ(host.Leaks(), "Suite=2 PFWorld=1");
    // Only a lower bound, 1024 x 512 x 16 = 8388608 bytes, because row padding makes the real
    // block larger.
    EXPECT_GE(cache.KeptBytes(), kept + static_cast<size_t>(kW) * kH * sizeof(PF_PixelFloat));

    AEGP_WorldH h = nullptr;
    // The request goes through the other suite on purpose: both draw on the same cache, so the
    // block a PF world gave back turns up here.
    ASSERT_EQ(aegp->AEGP_New(0, AEGP_WorldType_32, kW, kH, &h), A_Err_NONE);
    PF_EffectWorld again{};
    ASSERT_EQ(aegp->AEGP_FillOutPFEffectWorld(h, &again), A_Err_NONE);
    EXPECT_EQ(again.data, memory);
    // A block that is handed out no longer counts as kept, so the figure returns to the one taken
    // before the disposal.
    EXPECT_EQ(cache.KeptBytes(), kept);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again.data) % 32, 0u);
    EXPECT_TRUE(all_zero(again));
    EXPECT_EQ(host.Leaks(), "Suite=2 PFWorld=1 AEGPWorld=1");
    // Dirtied again so that the zeros found in the last world prove a fresh clearing and not a
    // leftover one.
    std::memset(again.data, 0xCD, static_cast<size_t>(again.rowbytes) * kH);
    EXPECT_EQ(aegp->AEGP_Dispose(h), A_Err_NONE);

    {
        // An image of the frame's size takes the block as it was left...
        standin::Image image = standin::Image::Uninitialised(kW, kH);
        EXPECT_EQ(static_cast<void*>(image.pixels.data()), memory);
    }
    // ...and the next world still comes back cleared.
    PF_EffectWorld last = New(kW, kH, PF_PixelFormat_ARGB128);
    // The image gave the block back at the end of its scope, which is what lets this world receive
    // the same address.
    EXPECT_EQ(last.data, memory);
    EXPECT_TRUE(all_zero(last));
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &last), PF_Err_NONE);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &other), PF_Err_NONE);
    EXPECT_EQ(host.Leaks(), "Suite=2");
    EXPECT_EQ(host.Worlds().Live(), 0u);
    EXPECT_LE(cache.KeptBytes(), cache.Limit());

    // Released, the cache keeps nothing, and a new world is fresh and cleared.
    EXPECT_GT(cache.KeptBytes(), 0u);
    // The worlds disposed of above left blocks in the cache, so there is something to release.
    cache.Release();
    EXPECT_EQ(cache.KeptBytes(), 0u);
    PF_EffectWorld fresh = New(kW, kH, PF_PixelFormat_ARGB128);
    EXPECT_TRUE(all_zero(fresh));
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &fresh), PF_Err_NONE);
}

// A frame gives back every block it had at its peak; the next one takes them
// all again. Blocks past the default limit are kept too, so that no frame
// maps and clears memory afresh, while a fixed limit still bounds the cache.
TEST(BlockCacheTest, KeepsEveryBlockAFrameHadOutAtItsPeak) {
    // A cache of the test's own, so that changing its limit does not affect the shared one.
    standin::BlockCache cache;
    const size_t block = size_t(96) << 20;  // mapped, never touched: no memory is used
    // The division rounds down, so one more block would already pass the default limit, and two
    // more pass it by over a whole block. With a limit of 1000 MiB, for instance, it gives 10 + 2
    // = 12 blocks, or 1152 MiB.
    const size_t count = standin::BlockCache::kDefaultLimit / block + 2;
    std::vector<void*> frame;
    for (size_t i = 0; i < count; ++i) {
        // Starts as the opposite of what is expected, so a Take that never wrote the flag would
        // fail. The second round below starts from true for the same reason.
        bool cleared = false;
        frame.push_back(cache.Take(block, &cleared));
        ASSERT_NE(frame.back(), nullptr);
        EXPECT_TRUE(cleared);
    }
    for (void* b : frame) cache.Give(b);
    EXPECT_GE(cache.KeptBytes(), count * block);
    EXPECT_GT(cache.KeptBytes(), standin::BlockCache::kDefaultLimit);
    // Together with the line above, this requires the cache's own limit to have risen beyond the
    // default.
    EXPECT_LE(cache.KeptBytes(), cache.Limit());

    std::vector<void*> next;
    for (size_t i = 0; i < count; ++i) {
        bool cleared = true;
        next.push_back(cache.Take(block, &cleared));
        EXPECT_FALSE(cleared) << "block " << i << " was mapped afresh";
    }
    // The second round took back everything the first had given, leaving nothing behind.
    EXPECT_EQ(cache.KeptBytes(), 0u);

    // Set while all the blocks are out, so the limit has to be enforced as each one is given back.
    cache.SetLimit(block);
    EXPECT_EQ(cache.Limit(), block);
    for (void* b : next) cache.Give(b);
    EXPECT_LE(cache.KeptBytes(), block);
}

TEST_F(WorldsTest, BadRequestsAreRefusedWithoutAllocating) {
    struct Case {
        A_long w, h;
        PF_PixelFormat format;
        PF_Err expected;
    };
    // The last three fail on size, not on form. 100000 pixels of 16 bytes make a row of 1600000
    // bytes, which fits, so there it is the total that is refused; with INT32_MAX pixels the row
    // size itself no longer fits in 32 bits.
    const Case cases[] = {
        {0, 10, PF_PixelFormat_ARGB128, PF_Err_BAD_CALLBACK_PARAM},
        {10, -1, PF_PixelFormat_ARGB128, PF_Err_BAD_CALLBACK_PARAM},
        {10, 10, PF_PixelFormat_INVALID, PF_Err_BAD_CALLBACK_PARAM},
        {10, 10, 0x12345678, PF_Err_BAD_CALLBACK_PARAM},
        {INT32_MAX, 1, PF_PixelFormat_ARGB128, PF_Err_OUT_OF_MEMORY},    // rowbytes overflows
        {100000, 100000, PF_PixelFormat_ARGB128, PF_Err_OUT_OF_MEMORY},  // 160 GB
        {INT32_MAX, INT32_MAX, PF_PixelFormat_ARGB32, PF_Err_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        PF_EffectWorld w{};
        EXPECT_EQ(pf->PF_NewWorld(in.effect_ref, c.w, c.h, true, c.format, &w), c.expected)
            << c.w << "x" << c.h;
        // A refused request must leave no pixel pointer that a caller could mistake for a world.
        EXPECT_EQ(w.data, nullptr);
    }
    EXPECT_EQ(pf->PF_NewWorld(in.effect_ref, 4, 4, true, PF_PixelFormat_ARGB128, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    AEGP_WorldH h = nullptr;
    for (AEGP_WorldType type : {AEGP_WorldType(AEGP_WorldType_NONE), AEGP_WorldType(4)}) {
        EXPECT_NE(aegp->AEGP_New(0, type, 4, 4, &h), A_Err_NONE);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_NE(aegp->AEGP_New(0, AEGP_WorldType_32, 4, 4, nullptr), A_Err_NONE);
    EXPECT_EQ(host.Worlds().Live(), 0u);
    EXPECT_EQ(host.Leaks(), "Suite=2");
}

TEST_F(WorldsTest, DisposingWhatTheHostDidNotHandOutIsRefused) {
    FencedWorld foreign(4, 4);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &foreign.world), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, nullptr), PF_Err_BAD_CALLBACK_PARAM);

    PF_EffectWorld w = New(4, 4, PF_PixelFormat_ARGB128);
    // A copy of the structure names the same pixels, so once the original is disposed of, the copy
    // must not free them a second time.
    PF_EffectWorld copy = w;
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &w), PF_Err_NONE);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &copy), PF_Err_BAD_CALLBACK_PARAM);

    // An AEGP world goes back through its own suite only.
    AEGP_WorldH h = nullptr;
    ASSERT_EQ(aegp->AEGP_New(0, AEGP_WorldType_32, 5, 3, &h), A_Err_NONE);
    PF_EffectWorld filled{};
    ASSERT_EQ(aegp->AEGP_FillOutPFEffectWorld(h, &filled), A_Err_NONE);
    // The filled structure is a view of pixels the handle owns. The refusal has to leave them
    // allocated, which the report on the next line confirms.
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &filled), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.Leaks(), "Suite=2 AEGPWorld=1");
    EXPECT_EQ(aegp->AEGP_Dispose(h), A_Err_NONE);
    EXPECT_NE(aegp->AEGP_Dispose(h), A_Err_NONE);
    EXPECT_NE(aegp->AEGP_Dispose(nullptr), A_Err_NONE);
    EXPECT_EQ(host.Leaks(), "Suite=2");
}

TEST_F(WorldsTest, AegpWorldsOfEachType) {
    const struct {
        AEGP_WorldType type;
        PF_PixelFormat format;
    } cases[] = {{AEGP_WorldType_8, PF_PixelFormat_ARGB32},
                 {AEGP_WorldType_16, PF_PixelFormat_ARGB64},
                 {AEGP_WorldType_32, PF_PixelFormat_ARGB128}};
    for (const auto& c : cases) {
        AEGP_WorldH h = nullptr;
        ASSERT_EQ(aegp->AEGP_New(0, c.type, 9, 2, &h), A_Err_NONE);
        PF_EffectWorld w{};
        ASSERT_EQ(aegp->AEGP_FillOutPFEffectWorld(h, &w), A_Err_NONE);
        EXPECT_EQ(w.width, 9);
        EXPECT_EQ(w.height, 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w.data) % 32, 0u);
        EXPECT_GT(static_cast<size_t>(w.rowbytes), 9 * standin::PixelSize(c.format));
        PF_PixelFormat format = 0;
        EXPECT_EQ(pf->PF_GetPixelFormat(&w, &format), PF_Err_NONE);
        EXPECT_EQ(format, c.format);
        // Each world is disposed of inside the loop, so the count is 1 in every round and does not
        // grow.
        EXPECT_EQ(host.Outstanding(standin::Resource::AEGPWorld), 1);
        EXPECT_EQ(aegp->AEGP_Dispose(h), A_Err_NONE);
    }
    EXPECT_EQ(host.Leaks(), "Suite=2");
}

TEST_F(WorldsTest, CopyIntoAReachingRectangleWritesOnlyInsideTheWorld) {
    PF_EffectWorld src = New(1000, 500, PF_PixelFormat_ARGB128);
    for (A_long y = 0; y < 500; ++y)
        for (A_long x = 0; x < 1000; ++x) At<PF_PixelFloat>(src, x, y) = Code(x, y);
    FencedWorld dst(1000, 500);
    // Source (20, 10) lands on (0, 0) and source (999, 499) on (979, 489). The 20 columns and 10
    // rows that fall off the top left are dropped, leaving a band at the right and bottom
    // unwritten.
    PF_Rect d{-20, -10, 980, 490};
    ASSERT_EQ(Copy(src, dst.world, nullptr, &d), PF_Err_NONE);
    // Mismatches are counted, not reported one by one, because the loops visit 1006 x 506 = 509036
    // pixels.
    long wrong = 0;
    for (A_long y = -FencedWorld::kMargin; y < 500 + FencedWorld::kMargin; ++y) {
        for (A_long x = -FencedWorld::kMargin; x < 1000 + FencedWorld::kMargin; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < 980 && y < 490;
            if (inside ? !Same(At<PF_PixelFloat>(dst.world, x, y), Code(x + 20, y + 10))
                       : !dst.Untouched(x, y))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);

    // The same window taken by a source rectangle instead.
    FencedWorld dst2(1000, 500);
    // This rectangle reaches 20 columns and 10 rows past the source, and the missing part must
    // leave the destination alone. The outcome has to match the first copy byte for byte, margins
    // included.
    PF_Rect s{20, 10, 1020, 510};
    ASSERT_EQ(Copy(src, dst2.world, &s, nullptr), PF_Err_NONE);
    EXPECT_EQ(
        std::memcmp(dst2.pixels.data(), dst.pixels.data(), dst.pixels.size() * sizeof(PF_PixelFloat)),
        0);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &src), PF_Err_NONE);
}

TEST_F(WorldsTest, CopyOfDifferentSizedRectanglesTakesTheOverlap) {
    PF_EffectWorld src = New(10, 10, PF_PixelFormat_ARGB128);
    for (A_long y = 0; y < 10; ++y)
        for (A_long x = 0; x < 10; ++x) At<PF_PixelFloat>(src, x, y) = Code(x, y);
    FencedWorld dst(10, 10);
    // Nothing is scaled: the top left corners are lined up and the smaller size wins on each axis,
    // min(6, 2) x min(3, 10) = 2 x 3. Source (1, 2) therefore lands on destination (3, 0).
    PF_Rect s{1, 2, 7, 5};   // 6 x 3
    PF_Rect d{3, 0, 5, 10};  // 2 x 10
    ASSERT_EQ(Copy(src, dst.world, &s, &d), PF_Err_NONE);
    for (A_long y = 0; y < 10; ++y) {
        for (A_long x = 0; x < 10; ++x) {
            if (x >= 3 && x < 5 && y < 3)
                EXPECT_TRUE(Same(At<PF_PixelFloat>(dst.world, x, y), Code(x - 2, y + 2)))
                    << x << "," << y;
            else
                EXPECT_TRUE(dst.Untouched(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &src), PF_Err_NONE);
}

TEST_F(WorldsTest, CopyWithinOneWorldMovesOverlappingRows) {
    PF_EffectWorld w = New(4, 40, PF_PixelFormat_ARGB128);
    for (A_long y = 0; y < 40; ++y)
        for (A_long x = 0; x < 4; ++x) At<PF_PixelFloat>(w, x, y) = Code(x, y);
    // The rectangles share 38 rows. Copying from the top down without care would repeat row 0,
    // since row 1 would be overwritten before it was read for row 2.
    PF_Rect s{0, 0, 4, 39}, d{0, 1, 4, 40};
    ASSERT_EQ(Copy(w, w, &s, &d), PF_Err_NONE);
    for (A_long y = 1; y < 40; ++y)
        EXPECT_TRUE(Same(At<PF_PixelFloat>(w, 2, y), Code(2, y - 1))) << y;
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &w), PF_Err_NONE);
}

TEST_F(WorldsTest, CopyRefusesWorldsOfDifferentOrUnknownDepth) {
    PF_EffectWorld f = New(4, 4, PF_PixelFormat_ARGB128);
    PF_EffectWorld b = New(4, 4, PF_PixelFormat_ARGB32);
    // Gives the float world something other than zero, so the zero read from the 8-bit world means
    // that nothing was copied there.
    At<PF_PixelFloat>(f, 1, 1) = Code(1, 1);
    EXPECT_EQ(Copy(f, b, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(At<A_u_long>(b, 1, 1), 0u);
    // Float and deep set together describe no single depth, so both copy and fill must refuse the
    // world.
    FencedWorld odd(4, 4, standin::kWorldFlagFloat | PF_WorldFlag_DEEP);
    EXPECT_EQ(Copy(f, odd.world, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(in.utils->fill(in.effect_ref, nullptr, nullptr, &odd.world), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(odd.Untouched(1, 1));
    EXPECT_EQ(in.utils->copy(in.effect_ref, nullptr, &f, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &f), PF_Err_NONE);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &b), PF_Err_NONE);
}

TEST_F(WorldsTest, FillClipsAndScalesTheColourToTheDepth) {
    FencedWorld f(6, 5);
    const PF_Pixel c{255, 51, 0, 102};
    // Clipped to the 6 x 5 world, this leaves columns 0 to 3 and rows 3 to 4. The 8-bit colour is
    // divided by 255, so 51 becomes 0.2 and 102 becomes 0.4.
    PF_Rect r{-2, 3, 4, 99};
    ASSERT_EQ(in.utils->fill(in.effect_ref, &c, &r, &f.world), PF_Err_NONE);
    for (A_long y = -FencedWorld::kMargin; y < 5 + FencedWorld::kMargin; ++y) {
        for (A_long x = -FencedWorld::kMargin; x < 6 + FencedWorld::kMargin; ++x) {
            if (x >= 0 && x < 4 && y >= 3 && y < 5)
                EXPECT_TRUE(
                    Same(At<PF_PixelFloat>(f.world, x, y), PF_PixelFloat{1.0f, 0.2f, 0.0f, 0.4f}));
            else
                EXPECT_TRUE(f.Untouched(x, y)) << x << "," << y;
        }
    }
    // A null colour means transparent black and a null rectangle the whole world. Pixel (5, 0) is
    // the last one of its row, and (6, 0) is already margin.
    ASSERT_EQ(in.utils->fill(in.effect_ref, nullptr, nullptr, &f.world), PF_Err_NONE);
    EXPECT_TRUE(Same(At<PF_PixelFloat>(f.world, 5, 0), PF_PixelFloat{0, 0, 0, 0}));
    EXPECT_TRUE(f.Untouched(6, 0));

    // Three pixels of 4 bytes end at byte 12, the first byte of padding. A fill that ran on would
    // put the alpha, 255, there in place of the zero left by the clearing.
    PF_EffectWorld b = New(3, 2, PF_PixelFormat_ARGB32);
    ASSERT_EQ(in.utils->fill(in.effect_ref, &c, nullptr, &b), PF_Err_NONE);
    const PF_Pixel& p = At<PF_Pixel>(b, 2, 1);
    EXPECT_EQ(std::memcmp(&p, &c, sizeof p), 0);
    // The row padding past the last pixel is left alone.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(b.data)[3 * 4], 0);
    EXPECT_EQ(pf->PF_DisposeWorld(in.effect_ref, &b), PF_Err_NONE);
}

}  // namespace
