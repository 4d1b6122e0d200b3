#include "support/ShellProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

ShellProcess::ShellProcess(const std::string& program, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
    signal(SIGPIPE, SIG_IGN);
}

ShellProcess::~ShellProcess() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    CloseInput();
    if (FOut >= 0) close(FOut);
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
        char buf[4096];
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
    CloseInput();
    std::string line;
    while (ReadLine(line)) {
    }
    int status = 0;
    const pid_t pid = FPid;
    FPid = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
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
