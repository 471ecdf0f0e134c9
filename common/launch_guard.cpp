#include "common/launch_guard.h"

namespace vp {

bool ServerModeArgument(const QStringList& args) {
    return !args.isEmpty() && args[0].toUpper() == u"/S";
}

bool AgentLaunchAllowed(const QStringList& args) {
    return ServerModeArgument(args) || (args.size() >= 3 && args[2] == QLatin1String(kLaunchCode));
}

} // namespace vp
