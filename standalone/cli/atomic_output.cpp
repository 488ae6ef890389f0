#include "atomic_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "cli_error.h"
#include "console.h"

namespace velmora_cli {

namespace {

// Temporary files the interrupt handler must remove. A slot's path is
// complete before its state turns active, so the handler never reads a
// half-written name; it only calls unlink, which is async-signal-safe.
constexpr int kSlots = 256;
constexpr size_t kPathMax = 4096;
enum SlotState : int { kFree = 0, kClaimed = 1, kActive = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathMax];
};
Slot g_slots[kSlots];
std::atomic<unsigned long> g_counter{0};
std::atomic<void (*)()> g_hook{nullptr};

extern "C" void OnInterrupt(int sig) {
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == kActive) unlink(s.path);
    if (void (*hook)() = g_hook.load()) hook();
    static const char kMsg[] = "velmora: interrupted\n";
    ssize_t ignored = write(ErrFd(), kMsg, sizeof kMsg - 1);
    (void)ignored;
    _exit(128 + sig);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigfillset(&sa.sa_mask);  // no second signal while cleaning up
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void SetInterruptHook(void (*hook)()) { g_hook.store(hook); }

TempOutput::TempOutput(const std::string& target) : target_(target) {
    namespace fs = std::filesystem;
    const fs::path t(target);
    // Same directory (so the rename is atomic), hidden, same extension (so
    // tools that sniff names are not confused).
    const std::string name = "." + t.stem().string() + ".velmora-" + std::to_string(getpid()) +
                             "-" + std::to_string(g_counter.fetch_add(1)) + t.extension().string();
    temp_ = (t.parent_path() / name).string();
    if (temp_.size() + 1 > kPathMax) throw CliError(target, "path too long");
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) {
            std::memcpy(g_slots[i].path, temp_.c_str(), temp_.size() + 1);
            g_slots[i].state.store(kActive, std::memory_order_release);
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0) throw CliError(target, "too many outputs open at once");
}

TempOutput::~TempOutput() {
    if (!committed_) std::remove(temp_.c_str());
    g_slots[slot_].state.store(kFree, std::memory_order_release);
}

void TempOutput::Commit() {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw CliError(target_, std::string("cannot move the finished file into place: ") +
                                    std::strerror(errno));
    committed_ = true;
}

}  // namespace velmora_cli
