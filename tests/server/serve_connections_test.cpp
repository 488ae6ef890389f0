// The server's connections before the HTTP library reads them: the bound
// per client address, what a stop closes, and the threads that serve them.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "connection_guard.h"
#include "connection_threads.h"

using velmora_serve::ConnectionGuard;
using velmora_serve::ConnectionThreads;

namespace {

// A connected pair of sockets: the server's end, which the guard holds,
// and the client's, which sees what the guard does to it.
class Pair {
public:
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fds_); }
    ~Pair() {
        close(fds_[0]);
        close(fds_[1]);
    }
    int Server() const { return fds_[0]; }
    // The guard shut the server's end: the client reads the end at once.
    bool ClosedForClient() const {
        pollfd p{fds_[1], POLLIN, 0};
        char byte;
        return poll(&p, 1, 0) == 1 && recv(fds_[1], &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(ConnectionGuard, OverTheBoundTheAddresssOldestIdleConnectionGoes) {
    ConnectionGuard guard(3, 100);
    std::vector<std::unique_ptr<Pair>> a;
    std::vector<uint64_t> ids;
    for (int k = 0; k < 3; ++k) {
        a.push_back(std::make_unique<Pair>());
        ids.push_back(guard.Admit(a.back()->Server(), "10.0.0.1").id);
        ASSERT_NE(ids.back(), 0u);
    }
    ASSERT_TRUE(guard.StartAnswering(ids[0]));  // the oldest is answering: it stays

    Pair fourth;
    const uint64_t fourth_id = guard.Admit(fourth.Server(), "10.0.0.1").id;
    EXPECT_NE(fourth_id, 0u);
    EXPECT_FALSE(a[0]->ClosedForClient());
    EXPECT_TRUE(a[1]->ClosedForClient());
    EXPECT_FALSE(a[2]->ClosedForClient());
    EXPECT_FALSE(guard.StartAnswering(ids[1])) << "a closed connection answers nothing more";
    EXPECT_EQ(guard.OpenFrom("10.0.0.1"), 3u);

    // Another address has a bound of its own.
    Pair other;
    EXPECT_NE(guard.Admit(other.Server(), "10.0.0.2").id, 0u);
    EXPECT_FALSE(a[2]->ClosedForClient());

    // With every connection of the address answering, a new one is refused.
    ASSERT_TRUE(guard.StartAnswering(ids[2]));
    ASSERT_TRUE(guard.StartAnswering(fourth_id));
    Pair fifth;
    EXPECT_EQ(guard.Admit(fifth.Server(), "10.0.0.1").id, 0u);
    EXPECT_FALSE(fifth.ClosedForClient()) << "a refused connection is its owner's to close";

    // A finished answer makes its connection idle again, and the first to go.
    guard.DoneAnswering(ids[0]);
    EXPECT_NE(guard.Admit(fifth.Server(), "10.0.0.1").id, 0u);
    EXPECT_TRUE(a[0]->ClosedForClient());
}

TEST(ConnectionGuard, AStopClosesWhatIsNotAnsweringAndAdmitsNothing) {
    ConnectionGuard guard(8, 100);
    Pair idle, answering, removed;
    const uint64_t idle_id = guard.Admit(idle.Server(), "::1").id;
    const uint64_t answering_id = guard.Admit(answering.Server(), "::1").id;
    const uint64_t removed_id = guard.Admit(removed.Server(), "::1").id;
    ASSERT_TRUE(guard.StartAnswering(answering_id));
    guard.Remove(removed_id);

    guard.Stop();
    EXPECT_TRUE(guard.Stopping());
    EXPECT_TRUE(idle.ClosedForClient());
    EXPECT_FALSE(answering.ClosedForClient()) << "an answer under way is finished";
    EXPECT_FALSE(removed.ClosedForClient()) << "a removed socket is no longer the guard's";
    guard.DoneAnswering(answering_id);
    EXPECT_FALSE(guard.StartAnswering(answering_id)) << "no request after the stop";
    EXPECT_FALSE(guard.StartAnswering(idle_id));
    Pair late;
    EXPECT_EQ(guard.Admit(late.Server(), "::1").id, 0u);
}

TEST(ConnectionGuard, OverTheBoundInAllTheOldestWithoutTheTokenGoesWhateverItsAddress) {
    ConnectionGuard guard(3, 4);
    std::vector<std::unique_ptr<Pair>> p;
    std::vector<uint64_t> ids;
    // Four connections of four addresses: the first shows the token, the
    // second answers a request.
    for (int k = 0; k < 4; ++k) {
        p.push_back(std::make_unique<Pair>());
        ids.push_back(guard.Admit(p.back()->Server(), "10.0.0." + std::to_string(k + 1)).id);
        ASSERT_NE(ids.back(), 0u);
    }
    guard.ShowedToken(ids[0]);
    ASSERT_TRUE(guard.StartAnswering(ids[1]));

    // A fifth, of an address of its own, closes the third: the oldest that
    // neither shows the token nor answers.
    Pair fifth;
    const uint64_t fifth_id = guard.Admit(fifth.Server(), "10.0.0.9").id;
    EXPECT_NE(fifth_id, 0u);
    EXPECT_FALSE(p[0]->ClosedForClient()) << "a request with the token is kept";
    EXPECT_FALSE(p[1]->ClosedForClient()) << "an answer under way is kept";
    EXPECT_TRUE(p[2]->ClosedForClient());
    EXPECT_FALSE(p[3]->ClosedForClient());

    // With only such connections left, a new one is refused, saying why.
    guard.ShowedToken(ids[3]);
    guard.ShowedToken(fifth_id);
    Pair sixth;
    const ConnectionGuard::Admission refused = guard.Admit(sixth.Server(), "10.0.0.10");
    EXPECT_EQ(refused.id, 0u);
    EXPECT_EQ(refused.refusal, "too many connections at once");

    // The token counts for the request it came with: once that is
    // answered, the connection is the first to go.
    ASSERT_TRUE(guard.StartAnswering(ids[0]));
    guard.DoneAnswering(ids[0]);
    EXPECT_NE(guard.Admit(sixth.Server(), "10.0.0.10").id, 0u);
    EXPECT_TRUE(p[0]->ClosedForClient());
}

TEST(ConnectionGuard, OverTheBoundPerAddressARequestWithTheTokenStays) {
    ConnectionGuard guard(2, 100);
    Pair with_token, without;
    const uint64_t token_id = guard.Admit(with_token.Server(), "127.0.0.1").id;
    ASSERT_NE(guard.Admit(without.Server(), "127.0.0.1").id, 0u);
    guard.ShowedToken(token_id);
    Pair third;
    EXPECT_NE(guard.Admit(third.Server(), "127.0.0.1").id, 0u);
    EXPECT_FALSE(with_token.ClosedForClient());
    EXPECT_TRUE(without.ClosedForClient());
    Pair fourth;
    guard.ShowedToken(guard.Admit(fourth.Server(), "127.0.0.1").id);  // closes the third
    Pair fifth;
    const ConnectionGuard::Admission refused = guard.Admit(fifth.Server(), "127.0.0.1");
    EXPECT_EQ(refused.id, 0u);
    EXPECT_EQ(refused.refusal, "too many connections from this address at once");
    EXPECT_TRUE(guard.StartAnswering(token_id));
}

TEST(ConnectionThreads, AConnectionNeverWaitsBehindOneBeingServed) {
    ConnectionThreads threads(4);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> done{0};
    // Three connections held open; a fourth is still served.
    for (int k = 0; k < 3; ++k)
        threads.enqueue([released, &done] {
            released.wait();
            ++done;
        });
    std::promise<void> fourth;
    threads.enqueue([&fourth] { fourth.set_value(); });
    EXPECT_EQ(fourth.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // At the bound (four held), connections wait for a thread; every one is
    // served.
    threads.enqueue([released, &done] {
        released.wait();
        ++done;
    });
    for (int k = 0; k < 6; ++k) threads.enqueue([&done] { ++done; });
    release.set_value();
    threads.shutdown();
    EXPECT_EQ(done.load(), 10);
}

}  // namespace
