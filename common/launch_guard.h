#pragma once
// What the suite's programs repeat alike: the launch guard and the mailbox block's name and size.

#include <QString>
#include <QStringList>
#include <cstddef>

namespace vp {

inline constexpr char kMailboxName[] = "/VM3MapFile";
inline constexpr std::size_t kMailboxSize = 10000;

// The mailbox block's name: kMailboxName, or the name in VELMARP_MAILBOX (a "/" and a plain name),
// so that tests and several agents on one machine (each with its own launcher) can keep apart.
QString MailboxName();
inline constexpr char kLaunchCode[] = "4738";
inline constexpr char kNotExecutableText[] = "Velmar Plus Module - Not Executable.";

// args are the command-line arguments without the program name. The agent runs when the first
// argument, upper-cased, is "/S" or the third is the launch code.
bool AgentLaunchAllowed(const QStringList& args);

// Server mode requested on the command line: first argument "/S" in any case.
bool ServerModeArgument(const QStringList& args);

} // namespace vp
