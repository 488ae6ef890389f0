// A real single-node Slurm cluster for one test: munged, slurmctld and
// slurmd from the system's packages, with a configuration, key, state and
// spool folders of their own in a temporary folder, listening on free
// unprivileged ports of the loopback interface. The daemons are the test's
// children, stopped by their process ids when the cluster goes (jobs are
// cancelled first) and killed by the kernel should the test die.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace velmora_test {

class SlurmCluster {
public:
    // Where the daemons and clients are; empty when Slurm is not installed.
    static std::string Program(const std::string& name) {
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
            const std::string path = std::string(dir) + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return "";
    }
    static bool Installed() {
        for (const char* p : {"munged", "mungekey", "slurmctld", "slurmd", "sbatch", "scancel",
                              "squeue", "sinfo", "scontrol"})
            if (Program(p).empty()) return false;
        return true;
    }

    // `dir` must exist and stay until the cluster is gone. Start() brings it up.
    explicit SlurmCluster(const std::string& dir) : dir_(dir) {}
    ~SlurmCluster() { Stop(); }
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    // False with the reason (and the daemons' logs) in `why`.
    bool Start(int cpus, std::string* why) {
        namespace fs = std::filesystem;
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        node_ = std::string(host).substr(0, std::string(host).find('.'));
        const passwd* user = getpwuid(getuid());
        user_ = user ? user->pw_name : "root";
        for (const char* sub : {"state", "spool", "log"}) fs::create_directories(dir_ + "/" + sub);
        fs::create_directories(dir_ + "/spool/" + node_);
        conf_ = dir_ + "/slurm.conf";
        const std::string socket = dir_ + "/munge.socket";

        if (Run({Program("mungekey"), "--create", "--keyfile=" + dir_ + "/munge.key"}).code != 0)
            return Fail("mungekey could not make a key", why);
        munged_ = Daemon(
            "munged",
            {Program("munged"), "--foreground", "--force", "--key-file=" + dir_ + "/munge.key",
             "--socket=" + socket, "--pid-file=" + dir_ + "/munged.pid",
             "--log-file=" + dir_ + "/log/munged.log", "--seed-file=" + dir_ + "/munged.seed"});
        if (!WaitFor([&] { return fs::exists(socket); }, std::chrono::seconds(10)))
            return Fail("munged did not open its socket", why);

        // A port found free may be taken by another test before the daemon
        // binds it: then the daemon exits, and the cluster starts again on
        // other ports.
        for (int attempt = 1;; ++attempt) {
            WriteConfiguration(cpus, socket);
            slurmctld_ = Daemon("slurmctld", {Program("slurmctld"), "-D", "-i", "-f", conf_});
            slurmd_ = Daemon("slurmd", {Program("slurmd"), "-D", "-N", node_, "-f", conf_});
            bool exited = false;
            const bool idle = WaitFor(
                [&] {
                    exited = slurmctld_->Finished() || slurmd_->Finished();
                    if (exited) return true;
                    const RunResult r = Client({Program("sinfo"), "-h", "-o", "%T"});
                    return r.code == 0 && r.out.find("idle") == 0;
                },
                std::chrono::seconds(30));
            if (idle && !exited) return true;
            if (!exited || attempt == 3) return Fail("the node did not come up idle", why);
            for (std::unique_ptr<ChildProcess>* d : {&slurmd_, &slurmctld_}) {
                (*d)->Stop(SIGTERM, std::chrono::seconds(10));
                d->reset();
            }
        }
    }

    // A client command (sbatch, squeue, scancel, ...) against this cluster.
    RunResult Client(std::vector<std::string> argv, const std::string& tag = "client") {
        return Run(std::move(argv), tag, {"SLURM_CONF=" + conf_});
    }
    // The same, left running (sbatch --wait), with `env` ("NAME=value")
    // added to the test's environment.
    std::unique_ptr<ChildProcess> StartClient(std::vector<std::string> argv, const std::string& tag,
                                              std::vector<std::string> env = {}) {
        env.push_back("SLURM_CONF=" + conf_);
        return std::make_unique<ChildProcess>(std::move(argv), EnvironmentWith(env),
                                              dir_ + "/" + tag + ".out", dir_ + "/" + tag + ".err",
                                              true);
    }

    // Cancels every job, waits for them to end, then stops the daemons by
    // process id.
    void Stop() {
        if (slurmctld_ && slurmctld_->Started() && !slurmctld_->Finished()) {
            Client({Program("scancel"), "--full", "-u", user_});
            WaitFor(
                [&] {
                    const RunResult r = Client({Program("squeue"), "-h", "-o", "%i"});
                    return r.code != 0 || r.out.empty();
                },
                std::chrono::seconds(20));
        }
        // Each takes a second or two to stop; they stop together.
        for (std::unique_ptr<ChildProcess>* d : {&slurmd_, &slurmctld_, &munged_})
            if (*d) (*d)->Signal(SIGTERM);
        for (std::unique_ptr<ChildProcess>* d : {&slurmd_, &slurmctld_, &munged_})
            if (*d) {
                (*d)->Stop(SIGTERM, std::chrono::seconds(10));
                d->reset();
            }
    }

    // The daemons' logs, for a failure's message.
    std::string Logs() const {
        std::string all;
        for (const char* name : {"slurmctld", "slurmd", "munged"})
            all += std::string("--- ") + name + "\n" + ReadText(dir_ + "/log/" + name + ".log") +
                   ReadText(dir_ + "/" + name + ".err");
        return all;
    }

    template <typename Condition>
    static bool WaitFor(Condition done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    void WriteConfiguration(int cpus, const std::string& socket) {
        const std::vector<int> ports = FreePorts(2);
        const int ctld_port = ports[0], slurmd_port = ports[1];
        std::ofstream conf(conf_);
        conf << "ClusterName=velmora\n"
             << "SlurmctldHost=" << node_ << "(127.0.0.1)\n"
             << "SlurmctldPort=" << ctld_port << "\n"
             << "SlurmdPort=" << slurmd_port << "\n"
             << "SlurmUser=" << user_ << "\nSlurmdUser=" << user_ << "\n"
             << "AuthType=auth/munge\nCredType=cred/munge\n"
             << "AuthInfo=socket=" << socket << "\n"
             << "StateSaveLocation=" << dir_ << "/state\n"
             << "SlurmdSpoolDir=" << dir_ << "/spool/%n\n"
             << "SlurmctldPidFile=" << dir_ << "/slurmctld.pid\n"
             << "SlurmdPidFile=" << dir_ << "/slurmd.pid\n"
             << "SlurmctldLogFile=" << dir_ << "/log/slurmctld.log\n"
             << "SlurmdLogFile=" << dir_ << "/log/slurmd.log\n"
             << "PlugStackConfig=" << dir_
             << "/plugstack.conf\n"
             // No cgroups, accounting or MPI: a bare machine's processes.
             << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
             << "JobAcctGatherType=jobacct_gather/none\n"
             << "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
             << "MpiDefault=none\nMailProg=/bin/true\n"
             << "SchedulerType=sched/builtin\nSelectType=select/cons_tres\n"
             << "SelectTypeParameters=CR_CPU\n"
             // The node as configured, whatever the machine has (CI has 2 cores).
             << "SlurmdParameters=config_overrides\nReturnToService=2\n"
             // A cancelled task gets SIGTERM, then SIGKILL after KillWait: 30 s,
             // Slurm's default, outlasts velmora's own wait for a frame being
             // written (20 s), so a loaded machine's slow write still ends whole.
             << "KillWait=30\nMinJobAge=600\nInactiveLimit=0\n"
             << "NodeName=" << node_ << " NodeAddr=127.0.0.1 CPUs=" << cpus
             << " RealMemory=1000 State=UNKNOWN\n"
             << "PartitionName=render Nodes=" << node_ << " Default=YES MaxTime=INFINITE State=UP\n";
        conf.close();
        std::ofstream(dir_ + "/plugstack.conf").close();
    }

    bool Fail(const std::string& what, std::string* why) {
        *why = what + "\n" + Logs();
        return false;
    }

    std::unique_ptr<ChildProcess> Daemon(const std::string& name, std::vector<std::string> argv) {
        return std::make_unique<ChildProcess>(std::move(argv), EnvironmentWith({}),
                                              dir_ + "/" + name + ".out", dir_ + "/" + name + ".err",
                                              true);
    }

    RunResult Run(std::vector<std::string> argv, const std::string& tag = "run",
                  const std::vector<std::string>& env = {}) {
        ChildProcess p(std::move(argv), EnvironmentWith(env), dir_ + "/" + tag + ".out",
                       dir_ + "/" + tag + ".err", true);
        return p.Wait();
    }

    // Distinct ports of the loopback interface nothing listens on now.
    static std::vector<int> FreePorts(int n) {
        std::vector<int> fds, ports;
        for (int k = 0; k < n; ++k) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            int port = 0;
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
                port = ntohs(addr.sin_port);
            fds.push_back(fd);
            ports.push_back(port);
        }
        for (int fd : fds) close(fd);
        return ports;
    }

    std::string dir_, conf_, node_, user_;
    std::unique_ptr<ChildProcess> munged_, slurmctld_, slurmd_;
};

}  // namespace velmora_test
