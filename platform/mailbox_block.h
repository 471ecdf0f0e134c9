#pragma once
// The shared-memory block through which the suite's launcher and the agent exchange requests:
// a POSIX shared-memory object of the same user, mode 0600, opened when it exists and created
// otherwise. An object that another user owns, or whose mode lets others in, is never used: it
// is removed and made afresh when that is allowed, and refused otherwise.
//
// The block lives while some program holds it: every holder keeps a shared lock on the object,
// and a program that finds no other holder when it opens the block (it can lock it exclusively)
// starts from an empty block, so a text left by a crash or a close is never read as a request.
// Apart from that the content is not initialised here. One object per process, main thread.
//
// A program that only talks to an agent (the launcher's side, the link importer) opens the block
// with ExistingOnly: it never creates, clears or replaces it, and learns that no agent is there.
// The agent marks the block as served by taking its agent lock (an open-file-description lock
// on the object, apart from the holders' lock), so a second agent on the same block is told.

#include <QString>
#include <cstddef>

namespace vp {

class MailboxBlock {
  public:
    MailboxBlock() = default;
    ~MailboxBlock();
    MailboxBlock(const MailboxBlock&) = delete;
    MailboxBlock& operator=(const MailboxBlock&) = delete;

    enum class Status { Mapped, NoHandle, NoView, NoAgent };
    enum class OpenMode {
        CreateOrOpen, // the agent (and test fixtures): made when missing, a foreign one replaced
        ExistingOnly, // a client of the agent: only an existing block of this user that an agent serves
    };
    // Opens or creates the object name ("/VM3MapFile") of size bytes and maps all of it.
    // NoHandle: the object could not be opened, sized or trusted (LastError() says why);
    // NoView: it could not be mapped; NoAgent (ExistingOnly): there is no such block, it is not
    // sized yet (an agent starting) or no agent serves it (LastError() says which). Notice() tells of a
    // foreign object that was replaced.
    Status Open(const QString& name, std::size_t size, OpenMode mode = OpenMode::CreateOrOpen);
    // Unmaps the view, drops the holder's lock and closes the handle; the object itself stays
    // for the other programs.
    void Close();

    bool HasHandle() const { return m_fd >= 0; }
    char* View() const { return m_view; }
    std::size_t Size() const { return m_size; }
    const QString& LastError() const { return m_error; }
    // What Open found wrong with an existing object and did about it; empty when nothing.
    const QString& Notice() const { return m_notice; }

    // Marks the open block as served by this program; false when another program (an agent)
    // already serves it. Held until Close.
    bool ClaimAgent();
    // Whether some program holds the agent lock of the open block (this one's own claim aside).
    bool AgentServes() const;

    // The text of the block up to its first zero byte, one character per byte.
    QString ReadText() const;
    // Writes text (one byte per character, cut to fit) followed by a zero byte, and then detail
    // and its zero byte where they fit: readers of the text alone never see the detail.
    void WriteText(const QString& text, const QString& detail = QString());
    // What follows the text's zero byte, up to the next one: meaningful only after a text that
    // was written with its detail.
    QString ReadDetail() const;

  private:
    bool Trusted(const QByteArray& shmName, OpenMode mode);

    int m_fd = -1;
    char* m_view = nullptr;
    std::size_t m_size = 0;
    QString m_error;
    QString m_notice;
};

} // namespace vp
