/*
 * Starts child processes and collects their output and exit codes. run and run_on_terminal share
 * one order of steps: fork, close the parent's copy of the child's end, read until nothing more
 * comes, then reap the child. start_with_stop_signals returns as soon as the child is started and
 * leaves the waiting to its caller.
 */
#include "support/run.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace zb::test {
namespace {

// Replaces the child with the program. The first argument must be a path, as execv does not search
// PATH. If it fails, _exit ends the child with 127 and without flushing output buffers copied from
// the parent.
[[noreturn]] void exec(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

int exit_code_of(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is reported the way a shell does it: signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult run(const std::vector<std::string> &arguments)
{
    RunResult result;
    int pipe_fds[2];
    // An empty command is refused before the fork, since there would be no program to name; the
    // exit code stays -1.
    if (arguments.empty() || pipe(pipe_fds) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        exec(arguments);
    }
    // Were the parent's write end left open, the read below would never see the end of the pipe.
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t got;
    // Drained before the wait: a child that prints more than the pipe holds would block, and
    // waiting for it first would never return.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(got));
    close(pipe_fds[0]);
    result.exit_code = exit_code_of(child);
    return result;
}

RunResult run_on_terminal(const std::vector<std::string> &arguments)
{
    RunResult result;
    int terminal = -1, user_side = -1;
    termios raw;
    cfmakeraw(&raw);
    if (arguments.empty() || openpty(&terminal, &user_side, nullptr, &raw, nullptr) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        // Must precede the ioctl: only a session leader without a terminal can take one as its
        // controlling terminal.
        setsid();
        ioctl(user_side, TIOCSCTTY, 0);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(user_side, fd);
        close(terminal);
        close(user_side);
        exec(arguments);
    }
    // A copy kept open here would count as a holder of the user side, and the loop below would not
    // end.
    close(user_side);
    char buffer[4096];
    ssize_t got;
    // The read fails (EIO) once the last holder of the user side is gone.
    while ((got = read(terminal, buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(got));
    close(terminal);
    // Guards the wait, because waitpid takes -1, a failed fork's result, to mean any child.
    result.exit_code = child > 0 ? exit_code_of(child) : -1;
    return result;
}

pid_t start_with_stop_signals(const std::vector<std::string> &arguments, const posix_spawn_file_actions_t &files,
                              bool own_group)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // One set serves twice: still empty, it becomes the mask, so no signal is blocked; filled
    // below, it names the signals to reset. The reset is needed because ignored signals stay
    // ignored across an exec.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&signals, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        // Group 0 stands for the child's own pid, so a caller can signal the whole group through
        // that pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // Each attribute set above takes effect only if its flag is given here.
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns an error number and may leave the pid unspecified on failure, hence the
    // reset.
    if (posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ) != 0)
        child = -1;
    posix_spawnattr_destroy(&attributes);
    return child;
}

}  // namespace zb::test
