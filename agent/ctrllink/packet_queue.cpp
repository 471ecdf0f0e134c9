#include "agent/ctrllink/packet_queue.h"

namespace vp {

void PacketQueue::InitPacketQueue() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write = 1;
    m_read = 1;
    for (QString& slot : m_slots)
        slot.clear();
}

void PacketQueue::InsertPacket(QString packet) {
    if (packet.startsWith(u'C')) packet[0] = u'O';
    std::lock_guard<std::mutex> lock(m_mutex);
    m_write = Advance(m_write);
    m_slots[size_t(m_write)] = std::move(packet);
    if (m_write == m_read) m_read = Advance(m_read);
}

std::optional<QString> PacketQueue::TakePacket() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_read == m_write) return std::nullopt;
    m_read = Advance(m_read);
    return m_slots[size_t(m_read)];
}

int PacketQueue::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (m_write - m_read + kSlots) % kSlots;
}

} // namespace vp
