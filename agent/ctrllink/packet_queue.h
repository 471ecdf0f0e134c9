#pragma once
// The queue of controller packets between the poll tasks (which insert) and the main thread
// (which takes): 100 slots in a ring; when full, inserting drops the oldest packet, so at most
// 99 packets are held. A packet is a controller's reply text, one character per byte. Thread-safe:
// one lock, m_mutex, held only for the index update and the slot copy.

#include <QString>
#include <array>
#include <mutex>
#include <optional>

namespace vp {

class PacketQueue {
  public:
    PacketQueue() { InitPacketQueue(); }
    // Empties the queue (both indices back to slot 1).
    void InitPacketQueue();
    // Queues packet; a leading "C" (an on-line clocking) is stored as "O".
    void InsertPacket(QString packet);
    // The oldest packet, or nullopt when the queue is empty.
    std::optional<QString> TakePacket();
    int Count() const;

  private:
    static constexpr int kSlots = 100;
    static int Advance(int index) { return index == kSlots ? 1 : index + 1; }
    mutable std::mutex m_mutex;
    std::array<QString, kSlots + 1> m_slots; // slots 1..100
    int m_write = 1;
    int m_read = 1;
};

} // namespace vp
