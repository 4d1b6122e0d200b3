// Runs a program as a real process with a given environment, its standard
// input a pipe that the test writes or closes, its standard output read line
// by line. A read that gets nothing within kReadTimeoutSeconds fails the
// test and stops the process, so that a run waiting where the test did not
// expect it fails in seconds instead of hanging.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

class ShellProcess {
public:
    // env: the whole environment, "NAME=value" each.
    ShellProcess(const std::string& program, const std::vector<std::string>& env);
    ~ShellProcess();
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    void WriteLine(const std::string& line);
    void CloseInput();
    // The next line of output; false at its end.
    bool ReadLine(std::string& line);
    // Reads lines until one begins with prefix; false when output ends first.
    bool WaitForLine(const std::string& prefix);
    // Closes the input, reads the rest of the output and returns the exit
    // code (-1 when the process did not exit normally).
    int Wait();

    const std::vector<std::string>& Lines() const { return FLines; }

    // What the process wrote on standard error so far; Wait also copies it
    // to the test's standard error.
    std::string ErrorText() const;

    static constexpr int kReadTimeoutSeconds = 20;

private:
    bool OutputReady();  // false when nothing came within the limit
    void Stop();         // kills and reaps the process
    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
    FILE* FErr = nullptr;
    std::string FPending;
    std::vector<std::string> FLines;
};

// The environment for a viewer run: PATH, TZ=UTC and the given extras.
std::vector<std::string> ViewerEnvironment(const std::vector<std::string>& extra);
