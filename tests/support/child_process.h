// A program run by a test: its arguments and environment given, standard
// input empty, standard output and error caught in files. A child still
// running when the object goes is killed and reaped, and with
// `die_with_test` it is also killed when the test process itself dies (a
// crash, a timeout's SIGKILL), so a service a test starts never outlives it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora_test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment of the test with `overrides` ("NAME=value") replacing
// or adding entries.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& o : overrides)
            if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

struct RunResult {
    int code = -1;  // exit code; 128 + n when killed by signal n
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // argv[0] is the program: a path, or a name looked up on the PATH.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                 const std::string& out_path, const std::string& err_path, bool die_with_test = false)
        : out_path_(out_path), err_path_(err_path) {
        if (!argv.empty() && argv[0].find('/') == std::string::npos) argv[0] = OnPath(argv[0]);
        std::vector<char*> args, envp;
        for (auto& s : argv) args.push_back(s.data());
        args.push_back(nullptr);
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        // Only async-signal-safe calls between fork and exec.
        pid_ = fork();
        if (pid_ == 0) {
            if (die_with_test) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(127);  // the test died already
            }
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The processor time the child has used so far, all its threads, in
    // seconds (user and system); negative once it is gone.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which is in parentheses.
        const size_t after = text.rfind(')');
        if (after == std::string::npos) return -1;
        std::istringstream fields(text.substr(after + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int k = 3; k <= 15 && fields >> field; ++k) {
            if (k == 14) utime = std::stod(field);
            if (k == 15) stime = std::stod(field);
        }
        return (utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    void Signal(int sig) {
        if (pid_ > 0 && !waited_) kill(pid_, sig);
    }
    RunResult Wait() {
        RunResult r;
        if (pid_ > 0 && !waited_ && waitpid(pid_, &status_, 0) == pid_) waited_ = true;
        if (waited_) r.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        r.out = ReadText(out_path_);
        r.err = ReadText(err_path_);
        return r;
    }
    bool Finished() {
        if (pid_ <= 0 || waited_) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
        return waited_;
    }
    // Asks the child to stop with `sig`, and kills it if it has not within
    // `grace`. True when it stopped of its own accord.
    bool Stop(int sig, std::chrono::milliseconds grace) {
        Signal(sig);
        return EndsWithin(grace);
    }
    // Waits for the child to end, and kills it if it has not within `grace`.
    // True when it ended of its own accord.
    bool EndsWithin(std::chrono::milliseconds grace) {
        const auto until = std::chrono::steady_clock::now() + grace;
        while (!Finished()) {
            if (std::chrono::steady_clock::now() > until) {
                Signal(SIGKILL);
                Wait();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static std::string OnPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        for (std::string dir; std::getline(dirs, dir, ':');) {
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return name;  // execve fails, and the child exits 127
    }

    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
    std::string out_path_, err_path_;
};

}  // namespace velmora_test
