#pragma once
// One TCP session with a controller unit, driven with blocking waits by the one thread that owns
// it (the unit's poll task). Every wait is bounded by the caller, so that the thread can look for
// an end request between waits. Works on the descriptor directly: an idle unit is polled about
// seven times a second, and an exchange then costs a send, one wait and a read, nothing else (a
// QTcpSocket adds wake-ups of an event dispatcher nobody runs, and its blocking connect gives the
// attempt up when a wait times out). Not thread-safe.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <atomic>

namespace vp {

class UnitSocket {
  public:
    enum class Received { Data, TimedOut, Closed };

    UnitSocket() = default;
    UnitSocket(const UnitSocket&) = delete;
    UnitSocket& operator=(const UnitSocket&) = delete;
    ~UnitSocket() { Close(); }

    // Connects to address and port without delay on small sends (the units' exchanges are a few
    // bytes each). Waits in steps of stepMs, at most limitMs in all, and gives up at once when
    // stop is set. False when refused, unreachable, out of time or stopped (Error() tells).
    bool Connect(const QHostAddress& address, quint16 port, int limitMs, int stepMs,
                 const std::atomic<bool>& stop);
    // Sends all of text, waiting at most limitMs for room, in steps of stepMs, and gives up at once
    // when stop is set. False when the session is gone, took nothing for that long or the send was
    // stopped; the session is closed then.
    bool Send(const QByteArray& text, int limitMs, int stepMs, const std::atomic<bool>& stop);
    // Waits up to ms (0: not at all) for bytes and appends what came to received. Closed when the
    // unit ended the session or it broke (the socket is closed then, Error() tells); TimedOut
    // when nothing came in time.
    Received Receive(QByteArray& received, int ms);
    // A wait (Wait, or Receive with ms > 0) ends early only when at least bytes are there to read
    // or the session ended; a read without a wait takes whatever is there. 1 when not set.
    void SetWakeBytes(int bytes);
    // Waits up to ms (0: only looks) until the wake-up bytes or an end of the session are there to
    // read (Readable) or wake, a descriptor that another thread makes readable, is (Woken).
    enum class Waited { Readable, Woken, TimedOut };
    Waited Wait(int ms, int wake) const;
    bool IsOpen() const { return m_descriptor >= 0; }
    void Close();
    QString Error() const { return m_error; }

  private:
    bool Connected();
    void Fail(const QString& error);
    int m_descriptor = -1;
    int m_receiveLimitMs = 0; // the receive time-out set on the descriptor (0: none yet)
    QString m_error;
};

} // namespace vp
