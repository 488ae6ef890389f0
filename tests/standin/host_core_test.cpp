#include <cstring>

#include "support/host_fixture.h"

namespace {

using velmora_test::HostTest;

TEST_F(HostTest, SuitesAreCountedUntilReleased) {
    standin::Host::Scope scope(host.InstanceContext());
    const SPBasicSuite* pica = host.BasicSuite();
    const void* suite = nullptr;
    ASSERT_EQ(pica->AcquireSuite(kPFANSISuite, 1, &suite), kSPNoError);
    EXPECT_NE(suite, nullptr);
    EXPECT_EQ(host.Leaks(), "Suite=1");
    EXPECT_EQ(pica->ReleaseSuite(kPFANSISuite, 1), kSPNoError);
    EXPECT_EQ(host.Leaks(), "");
    EXPECT_NE(pica->AcquireSuite("No Such Suite", 1, &suite), kSPNoError);
    EXPECT_EQ(suite, nullptr);
}

TEST_F(HostTest, NthCallFailsOnce) {
    // The count runs over host calls whatever their names: "b" gets 77 because it is the second
    // call, and "c" succeeds because the fault is spent.
    host.FailNthCall(2, 77);
    EXPECT_EQ(host.Enter("a"), 0);
    EXPECT_EQ(host.Enter("b"), 77);
    EXPECT_EQ(host.Enter("c"), 0);
    EXPECT_TRUE(host.FaultFired());
}

TEST_F(HostTest, SprintfNeverWritesPastReturnMsg) {
    PF_OutData out{};
    std::memset(&out, 0x5A, sizeof out);
    host.RegisterBuffer(out.return_msg, sizeof out.return_msg);
    standin::Host::Scope scope(host.InstanceContext());
    std::string longText(400, 'x');
    host.UtilCallbacks()->ansi.sprintf(out.return_msg, "%s", longText.c_str());
    // Of 400 characters 255 arrive, which leaves the last byte of the buffer for the terminator.
    EXPECT_EQ(std::strlen(out.return_msg), 255u);
    EXPECT_EQ(static_cast<unsigned char>(out.out_flags2 & 0xFF), 0x5A);
}

}  // namespace
