/*
 * Keeps each packet with its unit in one deque under m_mutex. InsertPacket appends and, once there
 * are more than 99 packets, removes the entry that Evictee picks; TakePacket pops from the front.
 */
#include "agent/ctrllink/packet_queue.h"

#include <map>

namespace vp {

void PacketQueue::InitPacketQueue() {
    MutexLock lock(m_mutex);
    m_packets.clear();
}

void PacketQueue::InsertPacket(QString packet, int unit) {
    if (packet.startsWith(u'C')) packet[0] = u'O';
    MutexLock lock(m_mutex);
    m_packets.push_back({unit, std::move(packet)});
    if (m_packets.size() > size_t(kCapacity)) m_packets.erase(Evictee(unit));
}

std::deque<PacketQueue::Packet>::iterator PacketQueue::Evictee(int inserting) {
    std::map<int, int> held;
    for (const Packet& p : m_packets)
        ++held[p.unit];
    int unit = inserting;
    // Only a strictly larger count replaces the inserting unit, so a tie keeps it; the chosen unit
    // always holds a packet (the inserting unit has just added one), so the search below always
    // ends.
    for (const auto& [u, count] : held)
        if (count > held[unit]) unit = u;
    for (auto it = m_packets.begin();; ++it)
        if (it->unit == unit) return it;
}

std::optional<QString> PacketQueue::TakePacket() {
    MutexLock lock(m_mutex);
    if (m_packets.empty()) return std::nullopt;
    QString text = std::move(m_packets.front().text);
    m_packets.pop_front();
    return text;
}

int PacketQueue::Count() const {
    MutexLock lock(m_mutex);
    return int(m_packets.size());
}

} // namespace vp
