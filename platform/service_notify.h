#pragma once
// Telling the service manager (systemd) how a program is doing, without linking its library: a
// datagram to the socket named by NOTIFY_SOCKET. Outside a service nothing is sent. Main thread.

#include <QByteArray>
#include <chrono>

class QObject;

namespace vp {

// Sends state (for example "READY=1") to $NOTIFY_SOCKET, a socket path or, starting with "@",
// an abstract socket name. False when there is no such socket or the datagram was not sent.
bool NotifyServiceManager(const QByteArray& state);

// The watchdog interval the service manager asks of this process: $WATCHDOG_USEC when set (and
// $WATCHDOG_PID, when set, is this process); zero otherwise.
std::chrono::microseconds ServiceWatchdogInterval();

// Sends "READY=1" and, when the service manager watches the process, "WATCHDOG=1" every half
// interval from a timer owned by owner: the pings come from owner's event loop, so a loop that
// hangs stops them and the service manager restarts the program.
void AnnounceServiceReady(QObject* owner);

} // namespace vp
