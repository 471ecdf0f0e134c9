#include "agent/engine/query_helpers.h"

#include "platform/statement_cache.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace vp {

bool ExecSQL(QSqlQuery& query, const QString& sql, const QVariantList& values, QString* error) {
    query.finish();
    bool ok = false;
    const bool server = query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    if (values.isEmpty() && server) {
        // Statements without values run as they are (the server does not prepare every kind).
        query.clear();
        ok = query.exec(sql);
    } else {
        // The component takes on the prepared statement kept for this text (a shared result),
        // so the statement is prepared once however often it runs.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        query = CachedStatement(query.driver(), sql);
        QT_WARNING_POP
        query.finish();
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        ok = query.exec();
    }
    if (!ok && error) *error = query.lastError().text();
    return ok;
}

bool RunSQL(QSqlQuery& query, const QString& sql, bool open, Logger& log, const QVariantList& values) {
    QString error;
    if (!ExecSQL(query, sql, values, &error)) {
        log.WriteLog(QStringLiteral("<RunSQL>") + error);
        return false;
    }
    if (!open) return false;
    return query.next();
}

QString GetDesc(QSqlQuery& common2, const QString& sql, Logger& log, const QVariantList& values) {
    if (RunSQL(common2, sql, true, log, values)) return FieldText(common2, 0);
    return QString();
}

QString EscapeQuotes(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'`')
            out += u' ';
        else if (c == u'\'')
            out += QStringLiteral("''");
        else
            out += c;
    }
    return out;
}

QString SqlWithValues(const QString& sql, const QVariantList& values) {
    QString out;
    qsizetype next = 0;
    bool inQuotes = false;
    for (const QChar c : sql) {
        if (c == u'\'') inQuotes = !inQuotes;
        if (c == u'?' && !inQuotes && next < values.size()) {
            const QVariant& v = values[next++];
            const bool number = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                                v.typeId() == QMetaType::Double || v.typeId() == QMetaType::UInt;
            out += number ? v.toString()
                          : u'\'' + QString(v.toString()).replace(u'\'', QStringLiteral("''")) + u'\'';
        } else {
            out += c;
        }
    }
    return out;
}

QString FieldText(const QSqlQuery& query, const QString& column) {
    const int index = CachedColumn(query, column);
    if (index < 0) return QString();
    const QVariant v = query.value(index);
    return v.isNull() ? QString() : v.toString();
}

QString FieldText(const QSqlQuery& query, int column) {
    const QVariant v = query.value(column);
    return v.isNull() ? QString() : v.toString();
}

int RecordCount(QSqlQuery& query) {
    if (!query.isActive() || !query.isSelect()) return 0;
    int count = query.size();
    if (count >= 0) return count;
    if (!query.isForwardOnly()) {
        count = query.last() ? query.at() + 1 : 0;
        query.first();
        return count;
    }
    // A forward-only result is counted by reading it, then run again to stand on its first row.
    count = query.isValid() ? 1 : 0;
    while (query.next())
        ++count;
    query.exec();
    query.next();
    return count;
}

} // namespace vp
