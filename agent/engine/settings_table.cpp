#include "agent/engine/settings_table.h"

#include "agent/engine/query_helpers.h"

#include <QSqlError>

namespace vp {

namespace {
const QString kSelect = QStringLiteral("select i_value from vm_ini where i_group=? and i_entry=?");
}

void ReadVMINI(QSqlQuery& query, Logger& log, const QString& group, const QString& entry, QString& value,
               const QString& def) {
    query.finish();
    if (!query.prepare(kSelect)) {
        log.WriteLog(QStringLiteral("<ReadVMINI>") + query.lastError().text());
        return;
    }
    query.addBindValue(group);
    query.addBindValue(entry);
    if (!query.exec()) {
        log.WriteLog(QStringLiteral("<ReadVMINI>") + query.lastError().text());
        return;
    }
    value = query.next() ? FieldText(query, 0) : def;
    query.finish();
}

bool WriteVMINI(QSqlQuery& query, Logger& log, const QString& group, const QString& entry,
                const QString& value) {
    // RunSQL reports its own failures as "<RunSQL>"; this routine's own tag covers the outcome.
    MemoryLog failures;
    const bool exists = RunSQL(query, kSelect, true, failures, {group, entry});
    if (failures.Lines().isEmpty()) {
        if (exists)
            RunSQL(query,
                   QStringLiteral("update vm_ini set i_value=? where i_user='-' and i_group=? and i_entry=?"),
                   false, failures, {value, group, entry});
        else
            RunSQL(query,
                   QStringLiteral("insert into vm_ini (i_user,i_group,i_entry,i_value) values ('-',?,?,?)"),
                   false, failures, {group, entry, value});
    }
    query.finish();
    if (!failures.Lines().isEmpty()) {
        log.WriteLog(QStringLiteral("<WriteVMIni>") +
                     failures.Lines().first().mid(QStringLiteral("<RunSQL>").size()));
        return false;
    }
    return true;
}

} // namespace vp
