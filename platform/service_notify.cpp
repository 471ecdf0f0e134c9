/*
 * Talks to the service manager by sending short datagrams to the socket named in NOTIFY_SOCKET.
 * AnnounceServiceReady sends the ready message first, then reads the watchdog interval and starts
 * a timer of pings at half of it.
 */
#include "platform/service_notify.h"

#include <QTimer>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vp {

bool NotifyServiceManager(const QByteArray& state) {
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    // The address is zeroed first, so a path shorter than sun_path keeps a terminating zero after
    // the copy.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) return false;
    if (path[0] != '/' && path[0] != '@') return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (path[0] == '@') address.sun_path[0] = '\0'; // an abstract name
    // The length counts the path bytes alone, so an abstract name is exactly those bytes, with no
    // trailing NUL.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A failed send (-1) or a partial one both give false.
    return sent == state.size();
}

std::chrono::microseconds ServiceWatchdogInterval() {
    bool ok = false;
    const qulonglong usec = qEnvironmentVariable("WATCHDOG_USEC").toULongLong(&ok);
    if (!ok || usec == 0) return {};
    // An interval meant for another process reads as zero.
    if (qEnvironmentVariableIsSet("WATCHDOG_PID") &&
        qEnvironmentVariable("WATCHDOG_PID").toLongLong() != qint64(::getpid()))
        return {};
    return std::chrono::microseconds(usec);
}

void AnnounceServiceReady(QObject* owner) {
    // Without a ready message no watchdog timer is started.
    if (!NotifyServiceManager("READY=1")) return;
    const std::chrono::microseconds interval = ServiceWatchdogInterval();
    if (interval.count() == 0) return;
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [] { NotifyServiceManager("WATCHDOG=1"); });
    // For example, WATCHDOG_USEC=30000000 gives a ping every 15000 ms.
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2));
}

} // namespace vp
