#pragma once

#include <cstdio>
#include <fcntl.h>
#include <QByteArray>
#include <unistd.h>

namespace zs::test {

// Captures what is written to standard output (or error) while it lives, through a
// temporary file behind the descriptor, so lines printed with printf or std::cout show.
class StreamCapture {
public:
    explicit StreamCapture(FILE* stream = stdout) : m_stream(stream), m_fd(fileno(stream))
    {
        std::fflush(m_stream);
        char name[] = "/tmp/zs-capture.XXXXXX";
        m_file = ::mkstemp(name);
        ::unlink(name);
        m_saved = ::dup(m_fd);
        ::dup2(m_file, m_fd);
    }
    ~StreamCapture() { finish(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Restores the stream and returns everything written since construction.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            ::lseek(m_file, 0, SEEK_SET);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_file, buffer, sizeof buffer)) > 0)
                m_text.append(buffer, n);
            ::close(m_file);
        }
        return m_text;
    }

private:
    FILE* m_stream;
    int m_fd;
    int m_file = -1;
    int m_saved = -1;
    QByteArray m_text;
};

} // namespace zs::test
