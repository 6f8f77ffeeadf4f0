/*
 * Starts child programs with fork and exec, their standard streams redirected, and turns their
 * wait status into a shell-style number. runprogram collects the output until both pipes end and
 * then reaps the child, while startprogram returns at once and leaves the child to waitprogram,
 * which must follow it to close the input and reap the process. Both pass their arguments through
 * wrapped first.
 */
#include "runprogram.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace zeb {

namespace {

// The words of KORVEL_WRAPPER (for example "valgrind -q --error-exitcode=99"),
// put in front of the korvel, korvel-tape and korvel-encode programs so that a checker runs
// them too; other programs run as they are.
std::vector<std::string> wrapped(const std::vector<std::string>& aArgs) {
    const char* wrapper = std::getenv("KORVEL_WRAPPER");
    // at() throws for an empty argument list, before any pipe or process is made.
    const std::string_view program = aArgs.at(0);
    // The slash in the suffix keeps out programs whose names merely end in the same letters.
    const bool ours = program == "korvel" || program.ends_with("/korvel") ||
                      program == "korvel-tape" || program.ends_with("/korvel-tape") ||
                      program == "korvel-encode" || program.ends_with("/korvel-encode");
    if (wrapper == nullptr || !ours) {
        return aArgs;
    }
    std::vector<std::string> out;
    const std::string words(wrapper);
    std::size_t at = 0;
    // After the last word end is npos; the search from there finds nothing and ends the loop. A
    // wrapper of blanks alone adds no words.
    while ((at = words.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = words.find(' ', at);
        out.push_back(words.substr(at, end - at));
        at = end;
    }
    out.insert(out.end(), aArgs.begin(), aArgs.end());
    return out;
}

} // namespace

TRun runprogram(const std::vector<std::string>& aArgs, const std::string& aStdoutPath) {
    const std::vector<std::string> args = wrapped(aArgs);
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        if (aStdoutPath.empty()) {
            dup2(outPipe[1], 1);
        } else {
            const int fd = open(aStdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                _exit(127);
            }
            dup2(fd, 1);
            close(fd);
        }
        // The copies on 1 and 2 stay open while the original pipe ends are closed, so the program
        // does not inherit stray descriptors.
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& each : args) {
            argv.push_back(const_cast<char*>(each.c_str()));
        }
        argv.push_back(nullptr);
        // A different size means that wrapper words were added. Without them execv takes the
        // program's path as given and does not search for it.
        if (args.size() != aArgs.size()) {
            execvp(argv[0], argv.data()); // the wrapper is found on the path
        } else {
            execv(argv[0], argv.data());
        }
        // Reached when exec fails; 127 is what a shell reports for a command it cannot find. _exit
        // leaves alone the stdio buffers copied from the parent.
        _exit(127);
    }
    // While the parent holds a write end, its reads would not see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    TRun run{{}, {}, -1};
    std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.iOut, &run.iErr};
    int open = 2;
    std::array<char, 65536> chunk{};
    // Both pipes are read as they fill. Reading one to its end first could block forever, with the
    // child stuck writing to the other.
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips a negative descriptor and clears its revents, so a finished pipe is
                // passed over from here on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Waits after the pipes are drained, since a child with a full pipe could not end.
    waitpid(pid, &status, 0);
    run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TStarted startprogram(const std::vector<std::string>& aArgs) {
    const std::vector<std::string> args = wrapped(aArgs);
    int input[2];
    if (pipe(input) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(input[0], 0);
        close(input[0]);
        // If the child kept this write end, its standard input would not end when the caller
        // closes iInput.
        close(input[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& each : args) {
            argv.push_back(const_cast<char*>(each.c_str()));
        }
        argv.push_back(nullptr);
        // Looks along the path even without a wrapper, unlike runprogram.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    return {pid, input[1]};
}

int waitprogram(const TStarted& aStarted) {
    // Closing comes first, because a program that reads its input to the end would otherwise keep
    // the wait from returning. The descriptor and the process are used up here, so call this once
    // for a TStarted.
    close(aStarted.iInput);
    int status = 0;
    waitpid(aStarted.iPid, &status, 0);
    // A child ended by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace zeb
