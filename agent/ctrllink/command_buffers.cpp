#include "agent/ctrllink/command_buffers.h"

namespace vp {

void CommandBuffers::InitCommandBuffers() {
    for (auto& buffer : m_buffers)
        buffer.clear();
}

bool CommandBuffers::BufferUp(const QByteArray& text, int unit) {
    if (!ValidUnit(unit)) return false;
    auto& buffer = m_buffers[size_t(unit)];
    // A private copy: the text is taken and freed on a poll task's thread, and must share no data
    // with the caller's text.
    buffer.push_back(QByteArray(text.constData(), text.size()));
    if (buffer.size() <= size_t(kCapacity)) return false;
    buffer.pop_front();
    return true;
}

QByteArray CommandBuffers::GetOneCmd(int unit) {
    if (!ValidUnit(unit) || m_buffers[size_t(unit)].empty()) return {};
    QByteArray text = std::move(m_buffers[size_t(unit)].front());
    m_buffers[size_t(unit)].pop_front();
    return text;
}

bool CommandBuffers::HasCommands(int unit) const {
    return ValidUnit(unit) && !m_buffers[size_t(unit)].empty();
}

int CommandBuffers::Count(int unit) const {
    return ValidUnit(unit) ? int(m_buffers[size_t(unit)].size()) : 0;
}

} // namespace vp
