#include "platform/mailbox_block.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {

MailboxBlock::~MailboxBlock() {
    Close();
}

MailboxBlock::Status MailboxBlock::Open(const QString& name, std::size_t size) {
    Close();
    const QByteArray shmName = name.toLocal8Bit();
    m_fd = ::shm_open(shmName.constData(), O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Status::NoHandle;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 ||
        (std::size_t(info.st_size) < size && ::ftruncate(m_fd, off_t(size)) != 0)) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return Status::NoHandle;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Status::NoView;
    }
    m_view = static_cast<char*>(view);
    m_size = size;
    return Status::Mapped;
}

void MailboxBlock::Close() {
    if (m_view) ::munmap(m_view, m_size);
    m_view = nullptr;
    m_size = 0;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

} // namespace vp
