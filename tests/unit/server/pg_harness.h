// A real PostgreSQL server for the relay's tests: initdb and pg_ctl in a
// private folder under /tmp, listening on 127.0.0.1 on a free port. The
// server refuses to run as root, so when the tests do, the cluster belongs to
// the unprivileged user "nobody". Connections over TCP need the password,
// which the tests and the relays they start read from a PGPASSFILE.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/server/relay_harness.h"

namespace relaytest {

// The newest installed server's program folder, "" when there is none.
inline std::string PostgresBinDir() {
    std::string best;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = entry.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") && (best.empty() || bin > best)) {
            best = bin;
        }
    }
    return best;
}

// A port nothing listens on right now.
inline uint16_t FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class PostgresCluster {
  public:
    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster() { Stop(); }

    // initdb, then start; false with *error set when either fails.
    bool Start(std::string* error) {
        bin_ = PostgresBinDir();
        if (bin_.empty()) {
            *error = "no PostgreSQL server installed under /usr/lib/postgresql (scripts/deps.sh installs it)";
            return false;
        }
        if (dir_.path.empty()) {
            *error = "cannot make a temporary folder";
            return false;
        }
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody) {
                *error = "running as root and there is no user nobody to run the server as";
                return false;
            }
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            chown(dir_.path.c_str(), uid_, gid_);
            chmod(dir_.path.c_str(), 0755);
        }
        std::random_device entropy;
        char password[33] = {};
        std::snprintf(password, sizeof password, "%08x%08x%08x%08x", entropy(), entropy(), entropy(), entropy());
        password_ = password;
        const std::string passwordFile = dir_.File("password");
        WriteFile(passwordFile, password_ + "\n", 0600);
        chown(passwordFile.c_str(), uid_, gid_);
        port_ = FreeTcpPort();
        // The tests and every relay they start find the password in one file
        // that lists every cluster of this program.
        static TempDir passwords;
        const std::string pgpass = passwords.File("pgpass");
        const std::string line = "127.0.0.1:" + std::to_string(port_) + ":*:kraterra:" + password_ + "\n";
        WriteFile(pgpass, ReadWholeFile(pgpass) + line, 0600);
        setenv("PGPASSFILE", pgpass.c_str(), 1);
        if (!RunAsOwner({bin_ + "/initdb", "-D", DataDir(), "-U", "kraterra", "--auth-local=trust",
                         "--auth-host=scram-sha-256", "--pwfile=" + passwordFile, "--no-sync", "-E", "UTF8",
                         "--locale=C"},
                        dir_.File("initdb.log"))) {
            *error = "initdb failed: " + ReadWholeFile(dir_.File("initdb.log"));
            return false;
        }
        return Resume(error);
    }

    // Starts the server on the existing cluster (after Start, Stop or Kill).
    bool Resume(std::string* error) {
        const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.path +
                                    " -c listen_addresses=127.0.0.1 -c max_connections=60";
        if (!RunAsOwner({bin_ + "/pg_ctl", "-D", DataDir(), "-l", dir_.File("server.log"), "-w", "-t", "60", "-o",
                         options, "start"},
                        dir_.File("pg_ctl.log"))) {
            *error = "pg_ctl start failed: " + ReadWholeFile(dir_.File("pg_ctl.log")) +
                     ReadWholeFile(dir_.File("server.log"));
            return false;
        }
        running_ = true;
        return true;
    }

    // A fast, orderly stop.
    void Stop() {
        if (running_) {
            RunAsOwner({bin_ + "/pg_ctl", "-D", DataDir(), "-m", "immediate", "-w", "stop"}, dir_.File("stop.log"));
            running_ = false;
        }
    }

    // kill -9 of the postmaster, as a crash would; its backends end with it.
    void Kill() {
        const std::string pidText = ReadWholeFile(DataDir() + "/postmaster.pid");
        const pid_t pid = static_cast<pid_t>(std::atoi(pidText.c_str()));
        if (pid > 0) {
            kill(pid, SIGKILL);
            // The backends notice their postmaster is gone; wait until none holds the port.
            for (int attempt = 0; attempt < 2000 && kill(pid, 0) == 0; ++attempt) {
                usleep(10000);
            }
        }
        running_ = false;
    }

    uint16_t Port() const { return port_; }
    const std::string& Password() const { return password_; }
    std::string Uri(const std::string& database) const {
        return "postgresql://kraterra@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }
    std::string ServerLog() const { return ReadWholeFile(dir_.File("server.log")); }

    // A new, empty database; false with *error set when it cannot be made.
    bool CreateDatabase(const std::string& name, std::string* error) const {
        PGconn* connection = PQconnectdb(("host=127.0.0.1 port=" + std::to_string(port_) +
                                          " user=kraterra dbname=postgres connect_timeout=10")
                                             .c_str());
        bool ok = PQstatus(connection) == CONNECTION_OK;
        if (ok) {
            // The name is the test's own constant, never outside input.
            PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
            ok = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
        }
        if (!ok) {
            *error = PQerrorMessage(connection);
        }
        PQfinish(connection);
        return ok;
    }

  private:
    std::string DataDir() const { return dir_.path + "/data"; }

    static void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd >= 0) {
            const ssize_t ignored = write(fd, text.data(), text.size());
            (void)ignored;
            close(fd);
        }
    }

    // Runs args as the cluster's owner with its output in logPath; true when it exits 0.
    bool RunAsOwner(std::vector<std::string> args, const std::string& logPath) const {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            fchown(log, uid_, gid_);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (log >= 0) {
            close(log);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempDir dir_;
    std::string bin_;
    std::string password_;
    uint16_t port_ = 0;
    uid_t uid_ = getuid();
    gid_t gid_ = getgid();
    bool running_ = false;
};

// One cluster for the whole test program, started on first use and stopped
// at exit; null (and *error set) when it cannot start.
inline PostgresCluster* SharedCluster(std::string* error) {
    static PostgresCluster* cluster = nullptr;
    static std::string startError;
    static bool tried = false;
    if (!tried) {
        tried = true;
        cluster = new PostgresCluster;
        if (!cluster->Start(&startError)) {
            delete cluster;
            cluster = nullptr;
        } else {
            std::atexit([] { delete cluster; });
        }
    }
    *error = startError;
    return cluster;
}

// A fresh database on the shared cluster; its URI, or "" with *error set.
inline std::string FreshDatabase(std::string* error) {
    static int counter = 0;
    PostgresCluster* cluster = SharedCluster(error);
    if (!cluster) {
        return "";
    }
    const std::string name = "kraterra_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    return cluster->CreateDatabase(name, error) ? cluster->Uri(name) : "";
}

}  // namespace relaytest
