/*
 * Opens, drives and closes one TCP session on a raw descriptor. Connect makes a non-blocking
 * socket and waits for the connection in bounded steps. Connected then makes the descriptor
 * blocking, so Receive waits inside recv under a receive time-out, while Send passes MSG_DONTWAIT
 * and polls for room itself. Each failure goes through Fail, which keeps the text for Error and
 * closes the descriptor, so IsOpen tells callers whether the session survived.
 */
#include "agent/ctrllink/unit_socket.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vp {
namespace {

// Waits up to ms for events on descriptor; true when one came (errors and hang-ups included).
bool Ready(int descriptor, short events, int ms) {
    pollfd entry{descriptor, events, 0};
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The time left is recomputed after each interruption, so repeated EINTR never stretches
        // the wait past ms; a spent wait is clamped to 0, making the last poll only a look.
        const int left = int(std::max<qint64>(ms - clock.elapsed(), 0));
        const int n = ::poll(&entry, 1, left);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return true; // let the read or write that follows tell what is wrong
    }
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket address of address and port; its length, or 0 for an address of no IP kind.
socklen_t SocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage& peer) {
    // Zeroed first, so fields neither branch sets, such as padding and flow info, are 0.
    peer = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
        in6->sin6_scope_id = address.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

bool UnitSocket::Connect(const QHostAddress& address, quint16 port, int limitMs, int stepMs,
                         const std::atomic<bool>& stop) {
    // An earlier session of this object is closed first, so its descriptor is not lost when
    // m_descriptor is replaced.
    Close();
    sockaddr_storage peer;
    const socklen_t length = SocketAddress(address, port, peer);
    if (length == 0) {
        m_error = QStringLiteral("not an IP address");
        return false;
    }
    m_descriptor = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        m_error = ErrorText(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A connect that completes at once skips the wait; EINPROGRESS is the usual answer of a
    // non-blocking socket.
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&peer), length) == 0) return Connected();
    if (errno != EINPROGRESS) {
        Fail(ErrorText(errno));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!stop) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0) break;
        // Each poll lasts at most one step, so a stop set meanwhile is seen within stepMs; a quiet
        // step just loops to check stop and time again.
        if (!Ready(m_descriptor, POLLOUT, int(std::min<qint64>(left, stepMs)))) continue;
        int error = 0;
        socklen_t size = sizeof(error);
        // Writability only says the attempt ended; SO_ERROR tells whether it succeeded or why not.
        if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) return Connected();
        Fail(ErrorText(error));
        return false;
    }
    Fail(stop ? QStringLiteral("connection attempt ended") : QStringLiteral("connection attempt timed out"));
    return false;
}

bool UnitSocket::Send(const QByteArray& text, int limitMs, int stepMs, const std::atomic<bool>& stop) {
    if (!IsOpen()) {
        m_error = QStringLiteral("Socket is not connected");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a send on a broken session into an error instead of SIGPIPE, and
        // MSG_DONTWAIT keeps it from blocking on the now blocking descriptor. A short count only
        // advances sent.
        const ssize_t n = ::send(m_descriptor, text.constData() + sent, size_t(text.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(ErrorText(errno));
            return false;
        }
        const qint64 left = limitMs - clock.elapsed();
        // stop and the limit are looked at only when the send buffer is full; a send that keeps
        // making progress never checks them.
        if (stop) {
            Fail(QStringLiteral("sending ended"));
            return false;
        }
        if (left <= 0) {
            Fail(QStringLiteral("the unit takes no data"));
            return false;
        }
        (void)Ready(m_descriptor, POLLOUT, int(std::min<qint64>(left, stepMs)));
    }
    return true;
}

UnitSocket::Received UnitSocket::Receive(QByteArray& received, int ms) {
    if (!IsOpen()) return Received::Closed;
    // A wait is the read itself, bounded by the receive time-out (one call, no poll before it).
    if (ms > 0 && ms != m_receiveLimitMs) {
        // Set only when ms changes, since a wait of the same length reuses it: 1500 ms becomes 1 s
        // and 500000 µs. If the option fails, a poll of ms stands in for the wait.
        const timeval limit{ms / 1000, (ms % 1000) * 1000};
        if (::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0)
            m_receiveLimitMs = ms;
        else if (!Ready(m_descriptor, POLLIN, ms))
            return Received::TimedOut;
    }
    char buffer[8192];
    for (;;) {
        // With ms > 0 the recv blocks until data or the time-out, which shows as EAGAIN and maps
        // to TimedOut; with ms 0 MSG_DONTWAIT only takes what is buffered. One call takes at most
        // 8192 bytes; the rest stays for the next Receive.
        const ssize_t n = ::recv(m_descriptor, buffer, sizeof(buffer), ms > 0 ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, n);
            return Received::Data;
        }
        if (n == 0) {
            Fail(QStringLiteral("The remote host closed the connection"));
            return Received::Closed;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::TimedOut;
        Fail(ErrorText(errno));
        return Received::Closed;
    }
}

void UnitSocket::SetWakeBytes(int bytes) {
    if (IsOpen()) ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof(bytes));
}

UnitSocket::Waited UnitSocket::Wait(int ms, int wake) const {
    pollfd entries[2] = {{m_descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int left = int(std::max<qint64>(ms - clock.elapsed(), 0));
        const int n = ::poll(entries, 2, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || entries[0].revents != 0) return Waited::Readable; // the read tells what is wrong
        // With the socket quiet, an event counted by poll is on the wake descriptor; the caller
        // must read it, or the next Wait returns Woken at once.
        return n > 0 ? Waited::Woken : Waited::TimedOut;
    }
}

bool UnitSocket::Connected() {
    // From here on a read may wait (bounded by the receive time-out); sends never do, they say so.
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    // Clears O_NONBLOCK so that recv with flags 0 waits under SO_RCVTIMEO.
    if (flags >= 0) ::fcntl(m_descriptor, F_SETFL, flags & ~O_NONBLOCK);
    // The new descriptor has no receive time-out yet, so the first Receive with ms > 0 sets one.
    m_receiveLimitMs = 0;
    return true;
}

void UnitSocket::Close() {
    if (m_descriptor < 0) return;
    ::close(m_descriptor);
    m_descriptor = -1;
}

void UnitSocket::Fail(const QString& error) {
    m_error = error;
    Close();
}

} // namespace vp
