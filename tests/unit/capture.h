// Captures standard output or error into a file of the build tree
// (GoogleTest's own capture writes to the host's /tmp).
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Redirects a descriptor from construction until Finish() or destruction. The file name holds the
// process id and descriptor, so stdout and stderr captures do not collide.
class TestCapture {
public:
    explicit TestCapture(int fd) : m_fd(fd)
    {
        mkdir(UNIT_SCRATCH_DIR, 0755);
        m_path = std::string(UNIT_SCRATCH_DIR) + "/capture-" + std::to_string(getpid()) + "-" + std::to_string(fd);
        // Text still buffered from before the capture would otherwise land in the file.
        fflush(nullptr);
        m_saved = dup(fd);
        int tmp = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(tmp, fd);
        close(tmp);
    }
    ~TestCapture() { Finish(); }
    // Restores the stream and returns what was written to it.
    std::string Finish()
    {
        // m_saved also marks a running capture: after the first call it is -1, so the destructor's
        // call restores nothing twice.
        if (m_saved >= 0) {
            // Must come before dup2, while the descriptor still leads to the file, or buffered
            // output would miss the captured text.
            fflush(nullptr);
            dup2(m_saved, m_fd);
            close(m_saved);
            m_saved = -1;
            std::ifstream in(m_path);
            std::stringstream ss;
            ss << in.rdbuf();
            m_text = ss.str();
            unlink(m_path.c_str());
        }
        return m_text;
    }

private:
    int m_fd;
    int m_saved = -1;
    std::string m_path;
    std::string m_text;
};

// Drop-in replacements for GoogleTest's internal capture functions.
inline TestCapture *&CurrentStdoutCapture()
{
    // A static in an inline function is one object for the whole program, so every test source
    // shares this pointer.
    static TestCapture *p = nullptr;
    return p;
}
inline TestCapture *&CurrentStderrCapture()
{
    static TestCapture *p = nullptr;
    return p;
}
inline void CaptureStdout()
{
    // An unfinished capture must restore the stream first, or the new one would save the old
    // capture file as the original.
    delete CurrentStdoutCapture();
    CurrentStdoutCapture() = new TestCapture(STDOUT_FILENO);
}
inline std::string GetCapturedStdout()
{
    // Without a running capture the result is an empty string.
    std::string s = CurrentStdoutCapture() != nullptr ? CurrentStdoutCapture()->Finish() : "";
    delete CurrentStdoutCapture();
    CurrentStdoutCapture() = nullptr;
    return s;
}
inline void CaptureStderr()
{
    delete CurrentStderrCapture();
    CurrentStderrCapture() = new TestCapture(STDERR_FILENO);
}
inline std::string GetCapturedStderr()
{
    std::string s = CurrentStderrCapture() != nullptr ? CurrentStderrCapture()->Finish() : "";
    delete CurrentStderrCapture();
    CurrentStderrCapture() = nullptr;
    return s;
}
