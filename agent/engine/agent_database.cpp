#include "agent/engine/agent_database.h"

#include "platform/database.h"
#include "platform/program_folder.h"
#include "platform/tab_credentials.h"

#include <QFile>

namespace vp {

bool SplitCommaList(const QString& text, QStringList& list) {
    qsizetype start = 0;
    for (qsizetype comma = text.indexOf(u','); comma >= 0; comma = text.indexOf(u',', start)) {
        list << text.mid(start, comma - start).trimmed();
        start = comma + 1;
    }
    return !list.isEmpty();
}

QString CredentialFilePath(const AgentOptions& options, const QString& folder) {
    const QString& integrated = options.Integrated;
    QString name = QStringLiteral("Velmarp.tab");
    if (integrated == u"MERVIK")
        name = QStringLiteral("Mervik.tab");
    else if (integrated == u"ZIDAZIDAD")
        name = QStringLiteral("Zidazidad.tab");
    else if (integrated == u"KESTROLAN")
        name = QStringLiteral("Rerudariz3.tab");
    const QString& tabFolder = options.TabFilePath;
    if (tabFolder.isEmpty()) return FindFileCaseInsensitive(folder, name);
    if (tabFolder.endsWith(u'/')) return FindFileCaseInsensitive(tabFolder, name);
    return tabFolder + name; // the folder text is joined to the name as it stands
}

bool OpenAgentDatabase(const AgentOptions& options, const QString& folder, const QString& connectionName,
                       Logger& log, QString* error) {
    std::optional<Credentials> credentials;
    if (options.SQLIDChecking) {
        const QString path = CredentialFilePath(options, folder);
        QString user, password, tabError;
        if (!ReadTabCredentials(user, password, path, &tabError))
            log.WriteLog(QFile::exists(path) ? tabError : QStringLiteral("Failed to locate: ") + path);
        if (user != u"NULL") credentials = Credentials{user, password == u"NULL" ? QString() : password};
    }
    SetStatementLimits(connectionName, {options.StatementTimeoutSec * 1000, options.LockTimeoutSec * 1000});
    return OpenDatabase(connectionName, folder, options.DBAlias, OpenMode::ExistingOnly, credentials, error);
}

} // namespace vp
