#pragma once
// The shared-memory block through which the suite's launcher and the agent exchange requests:
// a POSIX shared-memory object, opened when it exists and created otherwise (mode 0600, so only
// the same user reaches it). The content is never initialised here. One object per process.

#include <QString>
#include <cstddef>

namespace vp {

class MailboxBlock {
  public:
    MailboxBlock() = default;
    ~MailboxBlock();
    MailboxBlock(const MailboxBlock&) = delete;
    MailboxBlock& operator=(const MailboxBlock&) = delete;

    enum class Status { Mapped, NoHandle, NoView };
    // Opens or creates the object name ("/VM3MapFile") of size bytes and maps all of it.
    // NoHandle: the object could not be opened or sized; NoView: it could not be mapped.
    Status Open(const QString& name, std::size_t size);
    // Unmaps the view and closes the handle; the object itself stays for the other programs.
    void Close();

    bool HasHandle() const { return m_fd >= 0; }
    char* View() const { return m_view; }
    std::size_t Size() const { return m_size; }
    const QString& LastError() const { return m_error; }

  private:
    int m_fd = -1;
    char* m_view = nullptr;
    std::size_t m_size = 0;
    QString m_error;
};

} // namespace vp
