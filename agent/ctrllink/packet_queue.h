#pragma once
// The queue of controller packets between the poll tasks (which insert) and the main thread
// (which takes), oldest first. It holds at most 99 packets; when full, inserting drops the oldest
// packet of the unit that holds the most packets (the inserting unit included), so that a unit
// that sends more than its share makes room from its own packets and never evicts the records of
// a quieter unit. A packet is a controller's reply text, one character per byte. Thread-safe: one
// lock, m_mutex, held only for the queue update and the copy.

#include "common/mutex.h"

#include <QString>
#include <deque>
#include <optional>

namespace vp {

class PacketQueue {
  public:
    static constexpr int kCapacity = 99;

    // Empties the queue.
    void InitPacketQueue() EXCLUDES(m_mutex);
    // Queues packet from unit (0: no unit); a leading "C" (an on-line clocking) is stored as "O".
    void InsertPacket(QString packet, int unit = 0) EXCLUDES(m_mutex);
    // The oldest packet, or nullopt when the queue is empty.
    std::optional<QString> TakePacket() EXCLUDES(m_mutex);
    int Count() const EXCLUDES(m_mutex);

  private:
    struct Packet {
        int unit;
        QString text;
    };
    // The position of the oldest packet of the unit with the most packets (ties: the inserting unit).
    std::deque<Packet>::iterator Evictee(int inserting) REQUIRES(m_mutex);

    mutable Mutex m_mutex;
    std::deque<Packet> m_packets GUARDED_BY(m_mutex);
};

} // namespace vp
