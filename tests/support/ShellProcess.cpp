/*
 * Runs a program as a child process with pipes for its standard input and output, and talks to it
 * line by line. ReadLine does the central work: it gathers output in FPending, hands out whole
 * lines and records them in FLines. WaitForLine and Wait are loops over it. A process id or
 * descriptor of -1 means ended or closed, which lets Stop and CloseInput be called repeatedly.
 */
#include "support/ShellProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

ShellProcess::ShellProcess(const std::string& program, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that the process never blocks on it.
    FErr = std::tmpfile();
    if (FErr == nullptr) throw std::runtime_error("tmpfile failed");
    // The pointers refer to the caller's strings, which live until the constructor returns; both
    // arrays must end with a null pointer for execve.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(fileno(FErr), 2);
        // The child drops the original pipe ends; if it kept in[1], it would never see the end of
        // its own input.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, reading the output would never come to an end.
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
    // Writing to a child that has ended then fails with an error instead of killing the test; the
    // setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

ShellProcess::~ShellProcess() {
    Stop();
    CloseInput();
    if (FOut >= 0) close(FOut);
    if (FErr) std::fclose(FErr);
}

std::string ShellProcess::ErrorText() const {
    std::string text;
    char buf[4096];
    ssize_t n;
    // pread leaves the file offset alone. The child shares that offset, so moving it would
    // misplace what it writes next.
    for (off_t at = 0; (n = pread(fileno(FErr), buf, sizeof buf, at)) > 0; at += n) text.append(buf, size_t(n));
    return text;
}

void ShellProcess::Stop() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

bool ShellProcess::OutputReady() {
    // A fixed deadline, so that polls interrupted by signals do not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadTimeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {FOut, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read reports it
    }
}

void ShellProcess::WriteLine(const std::string& line) {
    const std::string s = line + "\n";
    if (FIn >= 0 && write(FIn, s.data(), s.size()) != ssize_t(s.size())) throw std::runtime_error("write failed");
}

void ShellProcess::CloseInput() {
    if (FIn >= 0) close(FIn);
    FIn = -1;
}

bool ShellProcess::ReadLine(std::string& line) {
    while (true) {
        const size_t nl = FPending.find('\n');
        if (nl != std::string::npos) {
            line = FPending.substr(0, nl);
            FPending.erase(0, nl + 1);
            FLines.push_back(line);
            return true;
        }
        // The limit applies to each wait for more output, not to the line as a whole.
        if (FOut >= 0 && !OutputReady()) {
            // Nothing within the limit: the viewer waits where the test did
            // not expect it to (an unexpected message box, say). It is
            // ended, and the test fails with what it wrote.
            std::string seen;
            for (const std::string& l : FLines) seen += "\n  " + l;
            ADD_FAILURE() << "no output from the viewer within " << kReadTimeoutSeconds
                          << " s; it is stopped. Its lines so far:" << seen << (FPending.empty() ? "" : "\n  ")
                          << FPending << "\nIts standard error:\n" << ErrorText();
            Stop();
            close(FOut);
            FOut = -1;
        }
        char buf[4096];
        // After a timeout this counts as end of output, so a partial line is still handed out
        // before false is returned.
        const ssize_t n = FOut >= 0 ? read(FOut, buf, sizeof buf) : 0;
        if (n <= 0) {
            if (FPending.empty()) return false;
            line.swap(FPending);
            FPending.clear();
            FLines.push_back(line);
            return true;
        }
        FPending.append(buf, size_t(n));
    }
}

bool ShellProcess::WaitForLine(const std::string& prefix) {
    std::string line;
    while (ReadLine(line))
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

int ShellProcess::Wait() {
    // Ends the child's input, then drains its output, as a child blocked on a full pipe would
    // never exit.
    CloseInput();
    std::string line;
    while (ReadLine(line)) {
    }
    int status = 0;
    const pid_t pid = FPid;
    // Cleared before the wait, so that a later Stop cannot signal an id that is already reaped.
    FPid = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    // What the process wrote there (a sanitizer's report, say) is not lost.
    const std::string err = ErrorText();
    if (!err.empty()) std::cerr << err;
    // -1 stands for death by a signal, and above also for a process that Stop has already ended.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ViewerEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    // Sanitizer settings of the test run reach the viewer too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}
