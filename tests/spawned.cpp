// SPDX-License-Identifier: MIT
// Starting the built program and collecting what it writes and its exit status.
#include "spawned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Spawns the built program with a prepared environment, descriptors and signal dispositions, and
// hands back a Program holding the read ends of its output pipes. The readers used while it runs
// append what they take to out_text or err_text, so finish adds only the remainder. It also reaps
// the process, and exited_with has a real status to judge only after that. The picture helpers
// judge frames that their callbacks supply, and run_queue_delay works from the scheduler's
// counters under /proc.
extern char **environ;

// The program seeds its field from time(NULL), which a preloaded library pins. By default to a
// field whose pictures stay well clear of every threshold below while the tests look;
// DRALLEN_TEST_SEED=N replays field N, and =random takes a new one (printed, so it can be
// replayed).
unsigned field_seed()
{
    // Chosen once per test process, so that with =random each launch, its printed line and the
    // failure messages all name the same field.
    static const unsigned seed = [] {
        const char *chosen = getenv("DRALLEN_TEST_SEED");
        if (!chosen)
            return 22u;
        if (std::string(chosen) == "random")
            return unsigned(std::random_device{}() % 1000000);
        // Text that does not begin with a number gives field 0, with no error.
        return unsigned(std::strtoul(chosen, nullptr, 10));
    }();
    return seed;
}

std::string drallen_command()
{
    const std::string emulator = DRALLEN_EMULATOR;
    return emulator.empty() ? DRALLEN_EXE : emulator + " " + DRALLEN_EXE;
}

bool under_emulator()
{
    return *DRALLEN_EMULATOR != '\0';
}

Setting environment(Environment changes)
{
    Setting setting;
    setting.env = std::move(changes);
    return setting;
}

Program launch(const Setting &setting)
{
    // Bare, it keeps only what picks the runtime and the test's own tools.
    const std::set<std::string> kept = {"PATH",           "LD_LIBRARY_PATH", "LD_PRELOAD",
                                        "ASAN_OPTIONS",   "LSAN_OPTIONS",    "UBSAN_OPTIONS",
                                        "XDG_RUNTIME_DIR"};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e, name = entry.substr(0, entry.find('='));
        // A name the setting mentions is dropped here even when its value is `unset`, which is how
        // a variable is taken out; one with a value is added back below, so it never appears
        // twice.
        if (!setting.env.count(name) && (!setting.bare || kept.count(name)))
            env.push_back(entry);
    }
    for (const auto &[name, value] : setting.env)
        if (value)
            env.push_back(name + "=" + *value);
    // After the sanitizers' runtime, if any: it must come first.
    const char *preload = getenv("LD_PRELOAD");
    // Any entry inherited or set through `env` goes, so that the one built below stands alone.
    // With /a.so preloaded in the test, the result is LD_PRELOAD=/a.so: followed by the time
    // library.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string &e) { return e.rfind("LD_PRELOAD=", 0) == 0; }),
              env.end());
    const std::string preloads = std::string("LD_PRELOAD=") +
                                 (preload ? std::string(preload) + ":" : "") + PINNED_TIME_LIBRARY;
    if (setting.wrapper.empty())
        env.push_back(preloads);
    env.push_back("DRALLEN_PINNED_TIME=" + std::to_string(field_seed()));
    std::printf("drallen on field seed %u (DRALLEN_TEST_SEED=%u replays it)\n", field_seed(),
                field_seed());
    // These pointers lead into the strings of `env`, which must not change from here until the
    // spawn.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    // Closed before the program starts, so that even its first write finds no reader. The -1 makes
    // later polls skip this stream.
    if (setting.reader_gone) {
        close(out[0]);
        out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order added: the pipes must be duplicated onto 1
    // and 2 before everything from 3 up is closed, and the streams the setting wants closed come
    // last, or the duplication would open them again.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Only the three standard streams, as from a shell: none of this process's own.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    for (int fd : setting.closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    // An ignored signal stays ignored across exec, so a runner that ignores SIGHUP, say, would
    // otherwise pass that on to the program.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGALRM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attrs, &defaults);
    posix_spawnattr_setflags(
        &attrs, short(POSIX_SPAWN_SETSIGDEF | (setting.own_session ? POSIX_SPAWN_SETSID : 0)));
    Program p;
    // A wrapper (prlimit) may be of another architecture than the program's libraries: only
    // the program gets them.
    std::vector<std::string> words = setting.wrapper;
    if (!words.empty()) {
        words.push_back("env");
        words.push_back(preloads);
    }
    // Split at white space with no quoting, so an emulator may carry options, but no path in the
    // command may contain a space.
    std::istringstream command(drallen_command());
    for (std::string word; command >> word;)
        words.push_back(word);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&p.pid, argv[0], &actions, &attrs, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    // While this process held a write end, reading would never come to an end of file, and finish
    // would run to its deadline.
    close(out[1]);
    close(err[1]);
    p.out = out[0];
    p.err = err[0];
    if (setting.closed.count(1)) {
        close(p.out);
        p.out = -1;
    }
    if (setting.closed.count(2)) {
        close(p.err);
        p.err = -1;
    }
    return p;
}

int millis_left(Clock::time_point deadline)
{
    // Never negative, since poll takes a negative timeout as waiting without end. Fractions are
    // cut: 0.9 ms left gives 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

std::string first_line(Program &p)
{
    auto deadline = Clock::now() + patience;
    while (p.out_text.find('\n') == std::string::npos) {
        pollfd fd{p.out, POLLIN, 0};
        char buf[256];
        ssize_t n;
        // A timeout, an end of file or an error ends the wait, and what came so far is returned as
        // the line. Anything read past the newline stays in out_text.
        if (poll(&fd, 1, millis_left(deadline)) != 1 || (n = read(p.out, buf, sizeof buf)) <= 0)
            break;
        p.out_text.append(buf, std::size_t(n));
    }
    return p.out_text.substr(0, p.out_text.find('\n'));
}

std::string output_so_far(Program &p)
{
    pollfd fd{p.out, POLLIN, 0};
    char buf[4096];
    ssize_t n;
    while (poll(&fd, 1, 0) == 1 && (n = read(p.out, buf, sizeof buf)) > 0)
        p.out_text.append(buf, std::size_t(n));
    return p.out_text;
}

void finish(Program &p, Clock::duration within)
{
    auto deadline = Clock::now() + within;
    // Watched beside the pipes because a program can close its streams well before it exits. If
    // the call fails, poll skips the -1 and waitpid alone waits for the exit.
    int ended = int(syscall(SYS_pidfd_open, p.pid, 0)); // readable once the program has exited
    pollfd fds[3] = {{p.out, POLLIN, 0}, {p.err, POLLIN, 0}, {ended, POLLIN, 0}};
    std::string *texts[2] = {&p.out_text, &p.err_text};
    auto waiting = [&] { return fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0; };
    while (waiting() && poll(fds, 3, millis_left(deadline)) > 0) {
        for (int i = 0; i < 3; i++) {
            if (!fds[i].revents)
                continue;
            char buf[4096];
            // The pidfd has nothing to read: its 0 takes the same branch as a pipe's end of file,
            // which closes the descriptor and has poll skip it from then on.
            ssize_t n = i < 2 ? read(fds[i].fd, buf, sizeof buf) : 0;
            if (n > 0) {
                texts[i]->append(buf, std::size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    // Killed so that waitpid below cannot block. The process has not been reaped yet, so its pid
    // cannot have passed to another.
    if (waiting()) {
        ADD_FAILURE() << "the program did not end";
        kill(p.pid, SIGKILL);
        for (pollfd &fd : fds)
            if (fd.fd >= 0)
                close(fd.fd);
    }
    waitpid(p.pid, &p.status, 0);
    p.out = p.err = -1;
}

bool exited_with(const Program &p, int code)
{
    // A program ended by a signal matches no code, not even 0.
    return WIFEXITED(p.status) && WEXITSTATUS(p.status) == code;
}

std::string measured(const Picture &p)
{
    if (p.empty())
        return "no frame could be read";
    std::ostringstream text;
    text << "last frame: " << p.lit() << " lit pixels, solidity " << p.solidity() << ", isolation "
         << p.isolation() << ", brightness " << p.mean_lit_brightness() << ", "
         << p.count([](Rgb c) { return !c.grey(); }) << " coloured, "
         << p.count([](Rgb c) { return !c.black() && !c.white(); }) << " neither black nor white"
         << "; field seed " << field_seed();
    return text.str();
}

testing::AssertionResult holds_in_a_row(const std::function<Picture()> &take,
                                        const std::function<bool(const Picture &)> &holds,
                                        int times, const std::function<bool()> &more)
{
    int in_a_row = 0, pictures = 0;
    Picture p;
    // At least one picture is taken, even if time is already up. An unreadable one breaks the run
    // like a failed check: with `times` 3, yes, yes, no, yes, yes, yes succeeds at the sixth.
    do {
        p = take();
        pictures++;
        in_a_row = !p.empty() && holds(p) ? in_a_row + 1 : 0;
        if (in_a_row >= times)
            return testing::AssertionSuccess();
    } while (more());
    return testing::AssertionFailure() << "not so in " << pictures << " pictures; " << measured(p);
}

double mean_brightness(const std::function<Picture()> &take)
{
    double sum = 0;
    for (int i = 0; i < 3; i++)
        sum += take().mean_lit_brightness();
    return sum / 3;
}

// How long a thread has waited on a run queue, as the scheduler counts it, in ns; -1 where the
// thread has gone or the system does not say.
static long long run_queue_wait(const std::string &stats_path)
{
    std::ifstream stats(stats_path);
    long long running = 0, waiting = 0;
    // The second figure is the wait: "5000 1200 7" gives 1200.
    return stats >> running >> waiting ? waiting : -1;
}

// Each thread's wait so far, by thread id.
static void sample_waits(pid_t pid, std::map<std::string, long long> &waits)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    for (dirent *e; folder && (e = readdir(folder));) {
        long long w =
            e->d_name[0] == '.' ? -1 : run_queue_wait(tasks + "/" + e->d_name + "/schedstat");
        // A thread that has gone leaves its last good figure in the map.
        if (w >= 0)
            waits[e->d_name] = w;
    }
    if (folder)
        closedir(folder);
}

Clock::duration run_queue_delay(pid_t pid, const std::function<bool(int)> &done)
{
    const std::string own = "/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/schedstat";
    const long long own_before = run_queue_wait(own);
    std::map<std::string, long long> before, last;
    sample_waits(pid, before);
    // Sampled until the end: a thread's figures go with it.
    auto deadline = Clock::now() + patience;
    do
        sample_waits(pid, last);
    while (!done(20) && Clock::now() < deadline);
    sample_waits(pid, last);
    long long longest = 0;
    // A thread missing from `before` started during the wait, so its whole figure counts. If one
    // goes from 5 to 30 ms and a new one reaches 40, the longest is 40; threads wait side by side,
    // so they are not summed.
    for (const auto &[thread, waited] : last)
        longest = std::max(longest, waited - (before.count(thread) ? before[thread] : 0));
    // Held at zero in case the second reading fails and gives -1.
    long long own_waited = std::max(0LL, run_queue_wait(own) - own_before);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(longest + own_waited));
}

bool error_line_within(Program &p, int ms)
{
    if (p.err_text.find('\n') != std::string::npos)
        return true;
    pollfd fd{p.err, POLLIN, 0};
    char buf[256];
    ssize_t n = 0;
    if (poll(&fd, 1, ms) == 1 && (n = read(p.err, buf, sizeof buf)) > 0)
        p.err_text.append(buf, std::size_t(n));
    // No bytes with an event set means end of file, and with none a timeout. Only one read is
    // made, so part of a line gives false before `ms` is up, and the next call carries on from it.
    return n < 0 || (fd.revents && n == 0) || p.err_text.find('\n') != std::string::npos;
}
