#pragma once
// The framed protocol between Tessaro and its Corvane child, on Corvane's standard input (Tessaro
// to Corvane) and standard output (Corvane to Tessaro). Standard output carries nothing else.
//
// Every message is one frame: a 4-byte little-endian length of the rest, a message letter, then its
// fields in a fixed order. A number is 8 bytes little-endian; a text is a 4-byte little-endian
// length and its UTF-8 bytes. Both processes build and read frames only through this header.
//
// Corvane to Tessaro:
//   Hello    version                                       once, when ready
//   Result   obj, seq, accepted                            only when a call is refused
//   Event    obj, ev, kind, host, port, file, request, data   the request's completion
// Tessaro to Corvane:
//   Create   obj                                           a new request object
//   Release  obj                                           the object is gone (no event follows)
//   Call     obj, seq, kind, host, port, file, request, timeout
//   Done     obj, ev                                       the event's handler has returned
//
// Tessaro decides itself whether a call is taken (it knows when the object is idle: Corvane hears
// of the end of a completion before any later call, the pipe keeps order), so it never waits for
// Corvane; a refusal from Corvane would only come from a disagreement, and completes the call empty.
// Every complete frame in Corvane's input is handled before Corvane returns to its event loop,
// and the calls of that batch start only then. The object stays busy from the start of its request
// until Done arrives for its event. Corvane ends when its standard input closes.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace corvane::protocol {

inline constexpr qint64 Version = 2;

enum class Message : char {
    Hello = 'H',
    Result = 'A',
    Event = 'E',
    Create = 'C',
    Release = 'R',
    Call = 'Q',
    Done = 'K',
};

// Request kinds.
enum class Kind : qint64 { Download = 1, Get = 2 };

// A frame longer than this is not ours: the stream is broken.
inline constexpr qsizetype MaxFrame = 64 * 1024 * 1024;

// Appends one frame to `out`; the length is filled in when the writer goes out of scope.
class FrameWriter {
public:
    FrameWriter(QByteArray& out, Message type) : m_Out(out), m_Start(out.size())
    {
        m_Out.append(4, '\0');
        m_Out.append(char(type));
    }
    ~FrameWriter()
    {
        const auto length = quint32(m_Out.size() - m_Start - 4);
        char* p = m_Out.data() + m_Start;
        for (int i = 0; i < 4; ++i)
            p[i] = char((length >> (8 * i)) & 0xFF);
    }
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    FrameWriter& number(qint64 value)
    {
        char bytes[8];
        const auto u = quint64(value);
        for (int i = 0; i < 8; ++i)
            bytes[i] = char((u >> (8 * i)) & 0xFF);
        m_Out.append(bytes, 8);
        return *this;
    }
    FrameWriter& bytes(QByteArrayView data)
    {
        const auto length = quint32(data.size());
        char head[4];
        for (int i = 0; i < 4; ++i)
            head[i] = char((length >> (8 * i)) & 0xFF);
        m_Out.append(head, 4);
        m_Out.append(data.data(), data.size());
        return *this;
    }
    FrameWriter& text(const QString& value) { return bytes(value.toUtf8()); }

private:
    QByteArray& m_Out;
    qsizetype m_Start;
};

// Reads the fields of one frame's payload in order. A field that is not there reads as 0 or empty
// and clears ok().
class FrameReader {
public:
    explicit FrameReader(QByteArrayView payload) : m_Data(payload)
    {
        if (m_Data.isEmpty())
            m_Ok = false;
        else
            m_Type = Message(m_Data.at(0));
        m_Pos = 1;
    }
    Message type() const { return m_Type; }
    bool ok() const { return m_Ok; }

    qint64 number()
    {
        if (m_Data.size() - m_Pos < 8) {
            m_Ok = false;
            return 0;
        }
        quint64 u = 0;
        for (int i = 0; i < 8; ++i)
            u |= quint64(quint8(m_Data.at(m_Pos + i))) << (8 * i);
        m_Pos += 8;
        return qint64(u);
    }
    QByteArrayView bytes()
    {
        if (m_Data.size() - m_Pos < 4) {
            m_Ok = false;
            return {};
        }
        quint32 length = 0;
        for (int i = 0; i < 4; ++i)
            length |= quint32(quint8(m_Data.at(m_Pos + i))) << (8 * i);
        m_Pos += 4;
        if (qsizetype(length) > m_Data.size() - m_Pos) {
            m_Ok = false;
            return {};
        }
        const QByteArrayView field = m_Data.sliced(m_Pos, qsizetype(length));
        m_Pos += qsizetype(length);
        return field;
    }
    QString text() { return QString::fromUtf8(bytes()); }

private:
    QByteArrayView m_Data;
    qsizetype m_Pos = 0;
    Message m_Type = Message::Hello;
    bool m_Ok = true;
};

// The payload of the frame that starts at `from` in `buffer`. Returns the offset after that frame,
// `from` itself when the frame is not complete yet, or -1 when the length cannot be ours.
inline qsizetype nextFrame(QByteArrayView buffer, qsizetype from, QByteArrayView* payload)
{
    if (buffer.size() - from < 4)
        return from;
    quint32 length = 0;
    for (int i = 0; i < 4; ++i)
        length |= quint32(quint8(buffer.at(from + i))) << (8 * i);
    if (length == 0 || qsizetype(length) > MaxFrame)
        return -1;
    if (buffer.size() - from - 4 < qsizetype(length))
        return from;
    *payload = buffer.sliced(from + 4, qsizetype(length));
    return from + 4 + qsizetype(length);
}

// Appends to `buffer` whatever the non-blocking pipe `fd` holds. Returns false once the other end
// has closed it (or it cannot be read any more), true while more may come.
inline bool readAvailable(int fd, QByteArray& buffer)
{
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, n);
            if (size_t(n) < sizeof chunk)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Writes what the pipe `fd` takes of `size` bytes, like write(), but never raises SIGPIPE when the
// other end is gone: that comes back as -1 with errno EPIPE, whatever the process does with the
// signal. SIGPIPE is held back on this thread for the call, and one raised by this write is taken
// off again before it could be delivered; one that was already waiting is left alone.
inline ssize_t writeWithoutSignal(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    if (::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0)
        return -1;
    sigset_t waiting;
    sigemptyset(&waiting);
    const bool alreadyWaiting = ::sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
    ssize_t n;
    do
        n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE && !alreadyWaiting) {
        const timespec none{};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

} // namespace corvane::protocol
