// The host's ledger of a kind of resource: a handle is live from each time
// it is handed out until it is handed back as often, and the host's count
// follows it, so a handle given back twice or never handed out is refused
// without touching the count.
#include <gtest/gtest.h>

#include "standin/host.h"
#include "standin/resource_ledger.h"

namespace {

using standin::Resource;

TEST(ResourceLedger, AHandleIsLiveAndCountedUntilHandedBackAsOftenAsHandedOut) {
    standin::Host host;
    standin::ResourceLedger<const int*, int> ledger(host, Resource::StreamValue);
    const int a = 0, b = 0;
    ledger.Note(&a, 1);
    ledger.Note(&a, 2);
    ledger.Note(&b, 3);
    EXPECT_EQ(host.Outstanding(Resource::StreamValue), 3);
    ASSERT_NE(ledger.Find(&b), nullptr);
    EXPECT_EQ(*ledger.Find(&b), 3);

    const struct {
        const int* handle;
        bool live;
        long outstanding_after;
    } steps[] = {
        {&a, true, 2},       {&a, true, 1},  {&a, false, 1},  // twice handed out, twice back
        {nullptr, false, 1},                                  // never a handle
        {&b, true, 0},       {&b, false, 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(ledger.Forget(step.handle), step.live);
        EXPECT_EQ(host.Outstanding(Resource::StreamValue), step.outstanding_after);
    }
    EXPECT_FALSE(ledger.Knows(&a));
    EXPECT_EQ(ledger.Find(&b), nullptr);
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
