/*
 * Implements PgCluster by running the PostgreSQL programs as child processes through Run, which
 * spawns them without a shell and gathers both output streams. A cluster of its own goes through
 * MakeBase, InitDb and then Start, and Stop undoes that only when owned_ is set. Pools are
 * described by small "name=value" files: MakeTemplate and Hand write them, while StartSeveral,
 * Join and StopHanded read them back. A per-slot flock file decides which process uses a handed
 * cluster. Shared keeps one cluster per process in a static holder and remembers a failure.
 */
#include "support/pg_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

// The process's own environment, which Run merges into each child's.
extern char** environ;

namespace vorlund::test {
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the program could not be started; otherwise it is the exit status, or 128
// plus the signal number for a child killed by a signal.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (no shell) with extra environment values and collects both output streams.
RunResult Run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {}) {
    // Inherited entries whose name `env` overrides are dropped, so each name appears once. For
    // example, PGPORT=5432 inherited and {PGPORT: 6001} given leaves only PGPORT=6001.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (!env.count(name)) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The arguments are copied because the spawn call takes non-const char* and argv is const.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    // Both pipes are close-on-exec. The dup2 actions give the child fresh descriptors 1 and 2
    // without that flag, so the child keeps only those write ends.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is /dev/null, so a program that tries to read input sees end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    pid_t pid = -1;
    // posix_spawnp looks argp[0] up in PATH when it holds no slash, so "cp" and "runuser" work as
    // well as full paths. On failure it returns an error number rather than setting errno.
    int rc = posix_spawnp(&pid, argp[0], &fa, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // Both pipes are drained together. Reading one to its end before the other could stall the
    // child once the unread pipe's buffer filled.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are also handled by a read, which then returns 0 or an error.
            // The descriptor is closed and set to -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // The child is reaped only after both pipes have closed; waitpid is repeated only while a
    // signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, a child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Picks the highest numeric folder under /usr/lib/postgresql that holds both initdb and pg_ctl,
// comparing names as numbers, so 16 beats 9. A missing /usr/lib/postgresql sets ec and leaves the
// loop empty, which leads to the error below.
std::string NewestBinDir() {
    std::vector<int> versions;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = e.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit) &&
            fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl")) {
            versions.push_back(std::stoi(name));
        }
    }
    if (versions.empty()) {
        throw std::runtime_error(
            "PgCluster: no PostgreSQL server found (/usr/lib/postgresql/<N>/bin/initdb); "
            "install the Debian package 'postgresql' (scripts/install-deps.sh)");
    }
    return "/usr/lib/postgresql/" +
           std::to_string(*std::max_element(versions.begin(), versions.end())) + "/bin";
}

// Binding port 0 makes the kernel pick a free loopback port, read back with getsockname. The
// socket is then closed, so the port may be taken before the server binds it.
int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("PgCluster: socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("PgCluster: cannot find a free port");
    }
    int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Appends both captured streams, so the exception carries the program's own messages.
std::string DescribeFailure(const std::string& what, const RunResult& r) {
    return "PgCluster: " + what + " failed (exit " + std::to_string(r.exitCode) + ")\n" + r.out +
           r.err;
}

// The "name=value" lines of a file a fixture wrote; throws when one of `needed` is missing.
std::map<std::string, std::string> ReadValues(const std::string& file,
                                              const std::vector<std::string>& needed) {
    // A missing file reads as no lines and is reported through the `needed` check. Each line
    // splits at its first '=', so a value may itself hold '='. A repeated name keeps its last
    // value, and lines without '=' are skipped.
    std::ifstream in(file);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const std::string& name : needed) {
        if (!values.count(name))
            throw std::runtime_error("PgCluster: no cluster described in " + file +
                                     " (made by vorlund_test_cluster)");
    }
    return values;
}

constexpr const char* kTemplateFile = "template.txt";

// Wraps the name in double quotes and doubles any inner one, so a"b becomes "a""b"; quoting also
// keeps upper-case letters as they are.
std::string SqlIdent(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Wraps the text in single quotes and doubles any inner one, so it's becomes 'it''s'.
std::string SqlLiteral(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += (c == '\'') ? std::string("''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// A constructor that throws never reaches the destructor, so Stop runs here instead. It removes
// the folder MakeBase made and stops the server only if Start got as far as setting started_.
PgCluster::PgCluster() {
    try {
        MakeBase();
        InitDb();
        Start();
    } catch (...) {
        Stop();
        throw;
    }
}

// MakeBase gives the copy its own folder and server user before cp -a copies fresh's data folder
// in. cp runs as the server user, so the copied files belong to it. owned_ stays true, so this
// object stops and removes the copy.
PgCluster::PgCluster(CopyOf, const PgCluster& fresh) {
    try {
        MakeBase();
        // A copy of a cluster initdb made and nobody started is a cluster of its own.
        const RunResult copy = Run(AsServer({"cp", "-a", fresh.DataDir(), DataDir()}));
        if (copy.exitCode != 0) throw std::runtime_error(DescribeFailure("cp", copy));
        Start();
    } catch (...) {
        Stop();
        throw;
    }
}

std::vector<std::unique_ptr<PgCluster>> PgCluster::StartSeveral(int count,
                                                                const std::string& templ) {
    // The Joined constructor leaves owned_ false, so for a template the fresh object only points
    // at the template's folder and removes nothing. Without a template, owned_ is set so initdb's
    // folder is removed on failure or when the object goes.
    std::unique_ptr<PgCluster> fresh(new PgCluster(Joined{}));
    if (templ.empty()) {
        fresh->owned_ = true;
        fresh->MakeBase();
        fresh->InitDb();
    } else {
        const auto values = ReadValues(templ + "/" + kTemplateFile, {"base", "bin"});
        fresh->baseDir_ = values.at("base");
        fresh->binDir_ = values.at("bin");
        fresh->runAs_ = values.count("runas") ? values.at("runas") : "";
    }
    std::vector<std::unique_ptr<PgCluster>> clusters;
    // Without a template, the fresh cluster is one of the `count`, so only count-1 copies are
    // made. It is started only after every copy is taken, then put first. For example, count 3
    // gives two copies and the started fresh one. If a copy throws, the owned fresh object is
    // destroyed and removes its folder.
    for (int i = templ.empty() ? 1 : 0; i < count; ++i)
        clusters.push_back(std::unique_ptr<PgCluster>(new PgCluster(CopyOf{}, *fresh)));
    if (templ.empty()) {
        fresh->Start();
        clusters.insert(clusters.begin(), std::move(fresh));
    }
    return clusters;
}

// Any earlier template described in the folder is removed first. fresh is owned while initdb runs,
// so a failure removes its folder. Clearing baseDir_ at the end leaves Stop nothing to remove, so
// the data folder the file names stays.
void PgCluster::MakeTemplate(const std::string& folder) {
    RemoveTemplate(folder);
    PgCluster fresh(Joined{});
    fresh.owned_ = true;
    fresh.MakeBase();
    fresh.InitDb();
    fs::create_directories(folder);
    std::ofstream out(folder + "/" + kTemplateFile, std::ios::trunc);
    out << "base=" << fresh.baseDir_ << "\nbin=" << fresh.binDir_ << "\nrunas=" << fresh.runAs_
        << "\n";
    if (!out.flush()) throw std::runtime_error("PgCluster: cannot write into " + folder);
    fresh.baseDir_.clear();  // kept for the copies
}

void PgCluster::RemoveTemplate(const std::string& folder) {
    const std::string file = folder + "/" + kTemplateFile;
    // Without a description there is nothing to remove. Otherwise the base folder it names and
    // then the file are removed, with errors ignored.
    if (!fs::exists(file)) return;
    std::error_code ec;
    fs::remove_all(ReadValues(file, {"base"}).at("base"), ec);
    fs::remove(file, ec);
}

std::vector<std::string> PgCluster::AsServer(std::vector<std::string> argv) const {
    // When runAs_ is set, each program runs through runuser as that user. For example, {initdb,
    // ...} becomes {runuser, -u, postgres, --, initdb, ...}.
    if (!runAs_.empty()) argv.insert(argv.begin(), {"runuser", "-u", runAs_, "--"});
    return argv;
}

void PgCluster::MakeBase() {
    binDir_ = NewestBinDir();
    std::string tmpl = (fs::temp_directory_path() / "vorlund-pg-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("PgCluster: mkdtemp failed");
    baseDir_ = tmpl;
    // As root, the folder is handed to the postgres user and the server programs run as that user.
    if (geteuid() == 0) {
        passwd* pw = getpwnam("postgres");
        if (!pw) throw std::runtime_error("PgCluster: running as root but no 'postgres' user");
        runAs_ = "postgres";
        if (chown(baseDir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            throw std::runtime_error("PgCluster: cannot hand " + baseDir_ + " to postgres");
        }
    }
    // Owner gets all rights and others only search rights, so other users can reach paths inside,
    // such as the unix socket, without listing the folder.
    fs::permissions(baseDir_,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// The superuser password reaches initdb through a file in the base folder. That file is handed to
// the server user when there is one and removed right after initdb, whatever the result. -N skips
// initdb's sync to disk.
void PgCluster::InitDb() {
    const std::string pwFile = baseDir_ + "/pwfile";
    {
        std::ofstream pw(pwFile, std::ios::trunc);
        pw << password_ << "\n";
    }
    if (!runAs_.empty()) {
        passwd* pw = getpwnam(runAs_.c_str());
        if (chown(pwFile.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            throw std::runtime_error("PgCluster: cannot hand the password file to postgres");
        }
    }
    RunResult init =
        Run(AsServer({binDir_ + "/initdb", "-D", DataDir(), "-U", user_, "--pwfile=" + pwFile,
                      "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
                      "--locale=C.UTF-8", "-N"}));
    fs::remove(pwFile);
    if (init.exitCode != 0) throw std::runtime_error(DescribeFailure("initdb", init));
}

void PgCluster::Start() {
    // A port found free may be taken before the server binds it: try a few.
    std::string lastError;
    // Each attempt takes a new port and rewrites postgresql.auto.conf, which the server reads
    // after postgresql.conf, so these values win. A failed attempt keeps pg_ctl's output and the
    // server log, and only the last failure's text is thrown after four tries.
    for (int attempt = 0; attempt < 4 && !started_; ++attempt) {
        port_ = FreeLoopbackPort();
        {
            std::ofstream conf(DataDir() + "/postgresql.auto.conf", std::ios::trunc);
            // Durability settings are off because the data is thrown away with the folder.
            conf << "listen_addresses = '127.0.0.1'\n"
                 << "port = " << port_ << "\n"
                 << "unix_socket_directories = '" << baseDir_ << "'\n"
                 << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                 << "max_connections = 50\nshared_buffers = 32MB\n";
        }
        // -w makes pg_ctl wait up to 60 seconds until the server accepts connections, so exit code
        // 0 means the server is ready.
        RunResult start = Run(AsServer({binDir_ + "/pg_ctl", "-D", DataDir(), "-l",
                                        baseDir_ + "/server.log", "-w", "-t", "60", "start"}));
        if (start.exitCode == 0) {
            started_ = true;
        } else {
            std::ifstream log(baseDir_ + "/server.log");
            std::string logText((std::istreambuf_iterator<char>(log)),
                                std::istreambuf_iterator<char>());
            lastError = DescribeFailure("pg_ctl start", start) + logText;
        }
    }
    if (!started_) throw std::runtime_error(lastError);
}

PgCluster::~PgCluster() { Stop(); }

// Does nothing for a cluster this object does not own. Immediate mode skips a clean shutdown,
// since the folder is removed right after. Every exception is swallowed because this runs from
// destructors and catch blocks.
void PgCluster::Stop() noexcept {
    if (!owned_) return;
    try {
        if (started_) {
            std::vector<std::string> argv = {binDir_ + "/pg_ctl", "-D", DataDir(), "-m",
                                             "immediate",         "-w", "stop"};
            if (!runAs_.empty()) argv.insert(argv.begin(), {"runuser", "-u", runAs_, "--"});
            Run(argv);
            started_ = false;
        }
        if (!baseDir_.empty()) {
            std::error_code ec;
            fs::remove_all(baseDir_, ec);
        }
    } catch (...) {
    }
}

namespace {
constexpr const char* kHandedFile = "cluster.txt";

// A handed slot must name port, base and bin; runas may be absent.
std::map<std::string, std::string> ReadHanded(const std::string& folder) {
    return ReadValues(folder + "/" + kHandedFile, {"port", "base", "bin"});
}
}  // namespace

// Clearing started_ and baseDir_ after the description is written leaves Stop nothing to stop or
// remove, so the server keeps running when this object goes. A failed write throws before that
// point, so the cluster is still stopped and removed then.
void PgCluster::Hand(const std::string& folder) {
    fs::create_directories(folder);
    {
        std::ofstream out(folder + "/" + kHandedFile, std::ios::trunc);
        out << "port=" << port_ << "\nbase=" << baseDir_ << "\nbin=" << binDir_
            << "\nrunas=" << runAs_ << "\n";
        if (!out.flush()) throw std::runtime_error("PgCluster: cannot write into " + folder);
    }
    started_ = false;
    baseDir_.clear();
}

namespace {
// The slots of a pool folder: "0", "1", ... as far as each describes a cluster.
std::vector<std::string> Slots(const std::string& folder) {
    // Counting stops at the first number without a description, so a gap hides the slots after it.
    std::vector<std::string> slots;
    for (int i = 0; fs::exists(folder + "/" + std::to_string(i) + "/" + kHandedFile); ++i)
        slots.push_back(folder + "/" + std::to_string(i));
    return slots;
}

// Takes the lock of a slot: at once when `wait` is false (false when another holds it), else
// when it comes free. The descriptor stays open, and the lock held, until the process ends.
bool LockSlot(const std::string& slot, bool wait) {
    const std::string lockFile = slot + "/lock";
    // O_CREAT makes the lock file on first use. After a successful flock the descriptor is left
    // open, since closing it would release the lock.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("PgCluster: cannot open " + lockFile);
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    const int error = errno;
    ::close(fd);
    // Only a busy lock in no-wait mode counts as an answer; every other failure throws.
    if (!wait && error == EWOULDBLOCK) return false;
    throw std::runtime_error("PgCluster: cannot lock " + lockFile);
}
}  // namespace

std::unique_ptr<PgCluster> PgCluster::Join(const std::string& folder) {
    const std::vector<std::string> slots = Slots(folder);
    if (slots.empty())
        throw std::runtime_error("PgCluster: no cluster described in " + folder +
                                 " (start it with: vorlund_test_cluster start " + folder + ")");
    // Cases of one test program use the same database and role names, so a case has a
    // cluster to itself: the first free one of the pool, else it queues on one slot (the lock
    // wakes it when that slot's case ends).
    const size_t first = static_cast<size_t>(getpid()) % slots.size();
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string& slot = slots[(first + i) % slots.size()];
        if (LockSlot(slot, false)) return Describe(slot);
    }
    LockSlot(slots[first], true);
    return Describe(slots[first]);
}

// Joined leaves owned_ false, so the returned object never stops or removes the cluster. Setting
// slot_ makes Once keep its record in the slot folder.
std::unique_ptr<PgCluster> PgCluster::Describe(const std::string& slot) {
    const auto values = ReadHanded(slot);
    std::unique_ptr<PgCluster> pg(new PgCluster(Joined{}));
    pg->port_ = std::stoi(values.at("port"));
    pg->baseDir_ = values.at("base");
    pg->binDir_ = values.at("bin");
    pg->runAs_ = values.count("runas") ? values.at("runas") : "";
    pg->slot_ = slot;
    return pg;
}

void PgCluster::StopHanded(const std::string& folder) {
    for (const std::string& slot : Slots(folder)) {
        // Taking the lock waits for a case still using the cluster.
        LockSlot(slot, true);
        // The description is turned into an owned, started object, so Stop runs pg_ctl stop and
        // removes the base folder. The lock stays with this process until it ends.
        const std::unique_ptr<PgCluster> pg = Describe(slot);
        pg->owned_ = true;
        pg->started_ = true;
        pg->Stop();
        // What the cases made on it (Once) went with it.
        fs::remove_all(slot);
    }
}

PgCluster& PgCluster::Shared() {
    // Death tests and forked children must not stop the parent's cluster when they exit: the
    // owner's process id decides who stops it.
    struct Holder {
        std::unique_ptr<PgCluster> cluster;
        pid_t owner = 0;
        std::string error;
        ~Holder() {
            // In a process other than the owner, clearing started_ and baseDir_ makes the
            // cluster's destruction leave the server and folder alone. In the owner, destroying an
            // owned cluster stops and removes it.
            if (getpid() != owner && cluster) {
                cluster->started_ = false;
                cluster->baseDir_.clear();
            }
        }
    };
    static Holder holder;
    static std::mutex mutex;
    // The mutex makes concurrent first calls create a single cluster.
    std::lock_guard<std::mutex> lock(mutex);
    if (!holder.cluster) {
        if (!holder.error.empty()) throw std::runtime_error(holder.error);
        try {
            const char* handed = std::getenv("VORLUND_TEST_CLUSTER");
            // A non-empty VORLUND_TEST_CLUSTER names a pool folder to join; an empty or missing
            // one starts a cluster of its own.
            holder.cluster = handed && *handed ? Join(handed) : std::make_unique<PgCluster>();
            holder.owner = getpid();
        } catch (const std::exception& e) {
            holder.error = e.what();
            throw;
        }
    }
    return *holder.cluster;
}

std::map<std::string, std::string> PgCluster::ClientEnv() const {
    // Run merges these over the test's environment, so inherited PG variables of the same names do
    // not reach psql.
    return {{"PGHOST", host_},
            {"PGPORT", std::to_string(port_)},
            {"PGUSER", user_},
            {"PGPASSWORD", password_}};
}

std::string PgCluster::PsqlArgs(const std::vector<std::string>& args,
                                const std::string& database) const {
    // -X skips psqlrc files, -A and -t give bare unaligned rows, and ON_ERROR_STOP=1 turns a
    // failing statement into a nonzero exit, which throws below. The extra arguments follow -d.
    std::vector<std::string> argv = {binDir_ + "/psql", "-X", "-q",    "-A", "-t", "-v",
                                     "ON_ERROR_STOP=1", "-d", database};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = Run(argv, ClientEnv());
    if (r.exitCode != 0) throw std::runtime_error(DescribeFailure("psql", r));
    return r.out;
}

std::string PgCluster::Psql(const std::string& sql, const std::string& database) const {
    return PsqlArgs({"-c", sql}, database);
}

void PgCluster::CreateDatabase(const std::string& name) const {
    DropDatabase(name);
    // template0 lets the new database take the UTF8 encoding whatever template1 uses.
    Psql("CREATE DATABASE " + SqlIdent(name) + " TEMPLATE template0 ENCODING 'UTF8'");
}

void PgCluster::DropDatabase(const std::string& name) const {
    // WITH (FORCE) ends other sessions on the database, so the drop does not fail while they are
    // connected.
    Psql("DROP DATABASE IF EXISTS " + SqlIdent(name) + " WITH (FORCE)");
}

// A cluster of its own records finished work in made_; a joined one keeps it in the slot's
// made.txt, one `what` per line, which later cases on that cluster read. The record is written
// only after make returns, so a make that throws runs again next time.
void PgCluster::Once(const std::string& what, const std::function<void()>& make) {
    if (slot_.empty()) {
        if (made_.count(what)) return;
        make();
        made_.insert(what);
        return;
    }
    const std::string file = slot_ + "/made.txt";
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line == what) return;
    make();
    std::ofstream out(file, std::ios::app);
    out << what << "\n";
    if (!out.flush()) throw std::runtime_error("PgCluster: cannot write " + file);
}

void PgCluster::CreateRole(const std::string& name, const std::string& password) const {
    // A role that an earlier test of the same cluster made may hold rights in databases that
    // still exist, so it cannot be dropped: it is given the password again instead.
    Psql("DO $$BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = " + SqlLiteral(name) +
         ") THEN ALTER ROLE " + SqlIdent(name) + " LOGIN PASSWORD " + SqlLiteral(password) +
         "; ELSE CREATE ROLE " + SqlIdent(name) + " LOGIN PASSWORD " + SqlLiteral(password) +
         "; END IF; END$$");
}

}  // namespace vorlund::test
