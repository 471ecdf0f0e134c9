#include "platform/mailbox_block.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {

namespace {

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString UserName(uid_t uid) {
    const struct passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// Why an object of another user cannot serve as this program's block: its owner, and how an
// operator clears it. The object of a shared-memory name lives in /dev/shm.
QString ForeignBlockText(const QByteArray& shmName, const struct stat& info) {
    const QString name = QString::fromLocal8Bit(shmName);
    return QStringLiteral("the mailbox block %1 belongs to %2 (uid %3, mode %4), not to %5 who runs this "
                          "program; once no program of %2 uses it, remove it as %2 or root "
                          "(rm /dev/shm%1) and start again as %5")
        .arg(name, UserName(info.st_uid))
        .arg(info.st_uid)
        .arg(info.st_mode & 0777, 4, 8, QChar(u'0'))
        .arg(UserName(::geteuid()));
}

} // namespace

MailboxBlock::~MailboxBlock() {
    Close();
}

bool MailboxBlock::Trusted(const QByteArray& shmName, OpenMode mode) {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = ErrnoText();
        return false;
    }
    if (info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0600 && S_ISREG(info.st_mode)) return true;
    const QString found =
        QStringLiteral("owner %1, mode %2").arg(info.st_uid).arg(info.st_mode & 0777, 4, 8, QChar(u'0'));
    ::close(m_fd);
    m_fd = -1;
    if (mode == OpenMode::ExistingOnly) {
        // Only the agent's own side may replace a block; a client run by another user (root)
        // would otherwise leave the agent with a block it cannot open.
        m_error = info.st_uid == ::geteuid()
                      ? QStringLiteral("the mailbox block %1 (%2) is not private")
                            .arg(QString::fromLocal8Bit(shmName), found)
                      : QStringLiteral("the mailbox block %1 belongs to another user (%2)")
                            .arg(QString::fromLocal8Bit(shmName), found);
        return false;
    }
    // Another user's object, or one that lets others in, could carry requests from anyone.
    if (::shm_unlink(shmName.constData()) != 0) {
        const QString why = ErrnoText();
        m_error = info.st_uid == ::geteuid()
                      ? QStringLiteral("the mailbox block %1 (%2) is not private and cannot be removed: %3")
                            .arg(QString::fromLocal8Bit(shmName), found, why)
                      : ForeignBlockText(shmName, info) +
                            QStringLiteral(" (it is not private and cannot be removed: %1)").arg(why);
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

MailboxBlock::Status MailboxBlock::Open(const QString& name, std::size_t size, OpenMode mode) {
    Close();
    m_error.clear();
    m_notice.clear();
    const QByteArray shmName = name.toLocal8Bit();
    const bool create = mode == OpenMode::CreateOrOpen;
    m_fd = ::shm_open(shmName.constData(), O_RDWR | (create ? O_CREAT : 0), S_IRUSR | S_IWUSR);
    if (m_fd < 0) {
        const bool missing = errno == ENOENT && !create;
        struct stat info {};
        const bool foreign = errno == EACCES;
        m_error = missing   ? QStringLiteral("no agent is running (there is no mailbox block %1)").arg(name)
                  : foreign ? (::stat(("/dev/shm" + shmName).constData(), &info) == 0
                                   ? ForeignBlockText(shmName, info)
                                   : QStringLiteral("the mailbox block %1 belongs to another user").arg(name))
                            : ErrnoText();
        return missing ? Status::NoAgent : Status::NoHandle;
    }
    struct stat info {};
    const bool stated = Trusted(shmName, mode) && ::fstat(m_fd, &info) == 0;
    const bool small = stated && std::size_t(info.st_size) < size;
    if (!stated || (small && (!create || ::ftruncate(m_fd, off_t(size)) != 0))) {
        if (m_error.isEmpty())
            m_error = create || !stated ? ErrnoText()
                                        : QStringLiteral("the mailbox block %1 is too small").arg(name);
        Close();
        // An agent that is starting has made its block and not yet given it its size: whoever
        // waits for an agent waits for that too.
        return small && !create ? Status::NoAgent : Status::NoHandle;
    }
    if (!create && !AgentServes()) {
        Close();
        m_error = QStringLiteral("no agent is running (no agent serves the mailbox block %1)").arg(name);
        return Status::NoAgent;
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
    if (create && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) std::memset(m_view, 0, m_size);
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

namespace {

// The agent lock: the first byte of the object, write-locked by the serving agent. Locks of an
// open file description are kept apart from flock's and are not dropped when another
// descriptor of the same process closes.
struct flock AgentLockRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

} // namespace

bool MailboxBlock::ClaimAgent() {
    if (m_fd < 0) return false;
    struct flock range = AgentLockRange(F_WRLCK);
    return ::fcntl(m_fd, F_OFD_SETLK, &range) == 0;
}

bool MailboxBlock::AgentServes() const {
    if (m_fd < 0) return false;
    struct flock range = AgentLockRange(F_WRLCK);
    if (::fcntl(m_fd, F_OFD_GETLK, &range) != 0) return false;
    return range.l_type != F_UNLCK;
}

QString MailboxBlock::ReadText() const {
    if (!m_view) return {};
    return QString::fromLatin1(m_view, qsizetype(::strnlen(m_view, m_size)));
}

QString MailboxBlock::ReadDetail() const {
    if (!m_view) return {};
    const std::size_t text = ::strnlen(m_view, m_size);
    if (text + 1 >= m_size) return {};
    const char* detail = m_view + text + 1;
    return QString::fromLatin1(detail, qsizetype(::strnlen(detail, m_size - text - 1)));
}

void MailboxBlock::WriteText(const QString& text, const QString& detail) {
    if (!m_view || m_size == 0) return;
    const QByteArray bytes = text.toLatin1().left(qsizetype(m_size) - 1);
    const QByteArray more = detail.toLatin1().left(qMax<qsizetype>(0, qsizetype(m_size) - bytes.size() - 2));
    // The detail goes first, so that a reader never finds the new text before it.
    if (!more.isEmpty() || !detail.isEmpty()) {
        char* after = m_view + bytes.size() + 1;
        std::memcpy(after, more.constData(), std::size_t(more.size()));
        if (bytes.size() + 1 + more.size() < qsizetype(m_size)) after[more.size()] = '\0';
        std::atomic_thread_fence(std::memory_order_release);
    }
    std::memcpy(m_view, bytes.constData(), std::size_t(bytes.size()));
    m_view[bytes.size()] = '\0';
}

} // namespace vp
