// SPDX-License-Identifier: MIT
// Starts a private Xvfb for the test process, or a real Xorg with the dummy driver where
// DRALLEN_TEST_XORG_CONFIG names its configuration, and ends it with the process; gives the
// process a runtime folder of its own, as a session does.
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::string display_name;
std::string runtime_folder;

// The server picks a free display and writes its number on the pipe once it accepts clients.
void run_xvfb(XServer &server, const char *xorg_config = nullptr, bool resets = false)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t parent = getpid();
    server.pid = fork();
    ASSERT_GE(server.pid, 0);
    if (server.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        unsetenv("LD_PRELOAD"); // the sanitizers' runtime is for the program, not the server
        std::string fd = std::to_string(fds[1]);
        if (xorg_config) {
            // Its log in the process's runtime folder, not the system's.
            std::string log = runtime_folder + "/xorg.log";
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            execlp("Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", xorg_config, "-logfile",
                   log.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", resets ? "-reset" : "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << (xorg_config
                                         ? "Xorg did not start: see " + runtime_folder + "/xorg.log"
                                         : "Xvfb did not start (is it installed?)");
    server.name = ":" + number;
}

// A desktop session gives each user a private runtime folder (mode 0700); libraries that look
// for a Wayland compositor there complain where it is missing.
void make_runtime_folder()
{
    static char folder[] = "/tmp/drallen-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_folder = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    unsetenv("WAYLAND_DISPLAY");
}

void start_xvfb()
{
    XServer server;
    ASSERT_NO_FATAL_FAILURE(run_xvfb(server, std::getenv("DRALLEN_TEST_XORG_CONFIG")));
    display_name = server.name;
    setenv("DISPLAY", display_name.c_str(), 1);
    unsetenv("XAUTHORITY");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

// The server is not stopped here: SDL may still talk to it from its exit handler. It gets
// SIGTERM when this process ends.
struct VirtualDisplay : testing::Environment {
    void SetUp() override
    {
        if (std::getenv("DRALLEN_TEST_XORG_CONFIG") && geteuid() != 0)
            GTEST_SKIP() << "Xorg, which these cases run on, starts only as root here";
        make_runtime_folder();
        start_xvfb();
    }
    void TearDown() override
    {
        std::string remove = "rm -rf '" + runtime_folder + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }
};

const auto *registered = testing::AddGlobalTestEnvironment(new VirtualDisplay);

} // namespace

const char *virtual_display_name()
{
    return display_name.c_str();
}

XServer start_x_server(bool resets)
{
    XServer server;
    run_xvfb(server, nullptr, resets);
    return server;
}
