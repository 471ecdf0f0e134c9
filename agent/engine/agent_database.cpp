/*
 * Opens the agent's database connection, reading the login from the integration's credential file
 * when SQLIDChecking is on.
 */
#include "agent/engine/agent_database.h"

#include "platform/database.h"
#include "platform/program_folder.h"
#include "platform/tab_credentials.h"

#include <QFile>

namespace vp {

bool SplitCommaList(const QString& text, QStringList& list) {
    // Appends to list without clearing it; each comma ends one item, so "a, b," gives "a" and "b",
    // and "a,b" only "a". The result counts earlier items too.
    qsizetype start = 0;
    for (qsizetype comma = text.indexOf(u','); comma >= 0; comma = text.indexOf(u',', start)) {
        list << text.mid(start, comma - start).trimmed();
        start = comma + 1;
    }
    return !list.isEmpty();
}

QString CredentialFilePath(const AgentOptions& options, const QString& folder) {
    const QString& integrated = options.Integrated;
    // Velmarp.tab unless Integrated names one of the three integrations below; the comparisons are
    // exact, so case matters.
    QString name = QStringLiteral("Velmarp.tab");
    if (integrated == u"MERVIK")
        name = QStringLiteral("Mervik.tab");
    else if (integrated == u"ZIDAZIDAD")
        name = QStringLiteral("Zidazidad.tab");
    else if (integrated == u"KESTROLAN")
        name = QStringLiteral("Rerudariz3.tab");
    const QString& tabFolder = options.TabFilePath;
    // A folder written without its trailing "/" names the same folder.
    return FindFileCaseInsensitive(tabFolder.isEmpty() ? folder : WithSlash(tabFolder), name);
}

bool OpenAgentDatabase(const AgentOptions& options, const QString& folder, const QString& connectionName,
                       Logger& log, QString* error) {
    std::optional<Credentials> credentials;
    QString tabProblem;
    if (options.SQLIDChecking) {
        const QString path = CredentialFilePath(options, folder);
        QString user, password, tabError;
        if (!ReadTabCredentials(user, password, path, &tabError)) {
            tabProblem = QFile::exists(path) ? tabError : QStringLiteral("Failed to locate: ") + path;
            log.WriteLog(tabProblem);
        }
        // A user of NULL means logging in without credentials; a password of NULL stands for an
        // empty one.
        if (user != u"NULL") credentials = Credentials{user, password == u"NULL" ? QString() : password};
    }
    // The settings are in seconds and the limits in milliseconds, so 30 becomes 30000.
    SetStatementLimits(connectionName, {options.StatementTimeoutSec * 1000, options.LockTimeoutSec * 1000});
    if (OpenDatabase(connectionName, folder, options.DBAlias, OpenMode::ExistingOnly, credentials, error))
        return true;
    // A refused login says nothing of the credential file that was meant to supply it.
    if (error && !tabProblem.isEmpty()) *error += QStringLiteral(" (credential file: ") + tabProblem + u')';
    return false;
}

} // namespace vp
