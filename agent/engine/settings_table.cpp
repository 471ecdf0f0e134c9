/*
 * Reads and writes settings rows of vm_ini through a query the caller supplies. ReadVMINI looks up
 * a group and entry, and WriteVMINI runs the same lookup to choose between an update and an
 * insert.
 */
#include "agent/engine/settings_table.h"

#include "agent/engine/query_helpers.h"

namespace vp {

namespace {
const QString kSelect = QStringLiteral("select i_value from vm_ini where i_group=? and i_entry=?");
}

void ReadVMINI(SqlQuery& query, Logger& log, const QString& group, const QString& entry, QString& value,
               const QString& def) {
    QString error;
    if (!ExecSQL(query, kSelect, {group, entry}, &error)) {
        log.WriteLog(QStringLiteral("<ReadVMINI>") + error);
        return;
    }
    // Only the first row returned is read; when several owners hold the pair, the server decides
    // which comes first.
    value = query.next() ? FieldText(query, 0) : def;
    query.finish();
}

bool WriteVMINI(SqlQuery& query, Logger& log, const QString& group, const QString& entry,
                const QString& value) {
    QString error;
    bool ok = ExecSQL(query, kSelect, {group, entry}, &error);
    if (ok) {
        const bool exists = query.next();
        // The select is finished here because the same query object then runs the update or
        // insert.
        query.finish();
        ok = exists ? ExecSQL(query,
                              QStringLiteral(
                                  "update vm_ini set i_value=? where i_user='-' and i_group=? and i_entry=?"),
                              {value, group, entry}, &error)
                    : ExecSQL(query,
                              QStringLiteral(
                                  "insert into vm_ini (i_user,i_group,i_entry,i_value) values ('-',?,?,?)"),
                              {group, entry, value}, &error);
    }
    query.finish();
    if (!ok) log.WriteLog(QStringLiteral("<WriteVMIni>") + error);
    return ok;
}

} // namespace vp
