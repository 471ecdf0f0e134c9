/*
 * Decides whether the agent may run, whether server mode is asked for, and the mailbox name.
 */
#include "common/launch_guard.h"

namespace vp {

QString MailboxName() {
    const QString name = qEnvironmentVariable("VELMARP_MAILBOX");
    // For example, "/box" is accepted, while "/", "box" and "/a/b" all fall back to the default
    // name.
    const bool plain = name.size() > 1 && name.startsWith(u'/') && name.indexOf(u'/', 1) < 0;
    return plain ? name : QLatin1String(kMailboxName);
}

bool ServerModeArgument(const QStringList& args) {
    return !args.isEmpty() && args[0].toUpper() == u"/S";
}

bool AgentLaunchAllowed(const QStringList& args) {
    return ServerModeArgument(args) || (args.size() >= 3 && args[2] == QLatin1String(kLaunchCode));
}

} // namespace vp
