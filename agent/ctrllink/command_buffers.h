#pragma once
// The command buffers of the controller units: one queue of texts per unit (1 to 16), sent oldest
// first by the unit's poll task, one text per exchange. A buffer holds at most kCapacity texts;
// queuing one more drops the oldest unread text (the ring of 10000 slots the units were designed
// with, of which one always stays free). Not thread-safe: the controller link keeps its buffers
// behind its own lock.

#include <QByteArray>
#include <array>
#include <deque>

namespace vp {

class CommandBuffers {
  public:
    static constexpr int kUnits = 16;
    static constexpr int kCapacity = 9999;

    // Empties every buffer.
    void InitCommandBuffers();
    // Queues a copy of text for unit (1-16; other numbers are ignored). True when the oldest
    // unread text had to be dropped to make room.
    bool BufferUp(const QByteArray& text, int unit);
    // Takes the oldest text of unit, or gives an empty text when there is none.
    QByteArray GetOneCmd(int unit);
    bool HasCommands(int unit) const;
    int Count(int unit) const;

  private:
    static bool ValidUnit(int unit) { return unit >= 1 && unit <= kUnits; }
    std::array<std::deque<QByteArray>, kUnits + 1> m_buffers; // [1..16]
};

} // namespace vp
