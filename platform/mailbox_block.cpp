#include "platform/mailbox_block.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {

namespace {

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

MailboxBlock::~MailboxBlock() {
    Close();
}

bool MailboxBlock::Trusted(const QByteArray& shmName) {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = ErrnoText();
        return false;
    }
    if (info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0600 && S_ISREG(info.st_mode)) return true;
    const QString found = QStringLiteral("owner %1, mode %2").arg(info.st_uid).arg(info.st_mode & 0777, 4, 8, QChar(u'0'));
    ::close(m_fd);
    m_fd = -1;
    // Another user's object, or one that lets others in, could carry requests from anyone.
    if (::shm_unlink(shmName.constData()) != 0) {
        m_error = QStringLiteral("the mailbox block %1 (%2) is not private and cannot be removed: %3")
                      .arg(QString::fromLocal8Bit(shmName), found, ErrnoText());
        return false;
    }
    m_fd = ::shm_open(shmName.constData(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (m_fd < 0 || ::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0) {
        m_error = ErrnoText();
        return false;
    }
    m_notice = QStringLiteral("the mailbox block %1 (%2) was not private: replaced by a new one")
                   .arg(QString::fromLocal8Bit(shmName), found);
    return true;
}

MailboxBlock::Status MailboxBlock::Open(const QString& name, std::size_t size) {
    Close();
    m_error.clear();
    m_notice.clear();
    const QByteArray shmName = name.toLocal8Bit();
    m_fd = ::shm_open(shmName.constData(), O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
    if (m_fd < 0) {
        m_error = ErrnoText();
        return Status::NoHandle;
    }
    struct stat info {};
    if (!Trusted(shmName) || ::fstat(m_fd, &info) != 0 ||
        (std::size_t(info.st_size) < size && ::ftruncate(m_fd, off_t(size)) != 0)) {
        if (m_error.isEmpty()) m_error = ErrnoText();
        Close();
        return Status::NoHandle;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        m_error = ErrnoText();
        Close();
        return Status::NoView;
    }
    m_view = static_cast<char*>(view);
    m_size = size;
    // The first holder clears what an earlier generation of programs left behind; every holder
    // then keeps a shared lock for as long as it has the block.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) std::memset(m_view, 0, m_size);
    ::flock(m_fd, LOCK_SH);
    return Status::Mapped;
}

void MailboxBlock::Close() {
    if (m_view) ::munmap(m_view, m_size);
    m_view = nullptr;
    m_size = 0;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

QString MailboxBlock::ReadText() const {
    if (!m_view) return {};
    return QString::fromLatin1(m_view, qsizetype(::strnlen(m_view, m_size)));
}

void MailboxBlock::WriteText(const QString& text) {
    if (!m_view || m_size == 0) return;
    const QByteArray bytes = text.toLatin1().left(qsizetype(m_size) - 1);
    std::memcpy(m_view, bytes.constData(), std::size_t(bytes.size()));
    m_view[bytes.size()] = '\0';
}

} // namespace vp
