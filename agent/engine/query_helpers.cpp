#include "agent/engine/query_helpers.h"

#include <QSqlError>
#include <QSqlRecord>

namespace vp {

bool RunSQL(QSqlQuery& query, const QString& sql, bool open, Logger& log, const QVariantList& values) {
    query.finish();
    query.clear();
    bool ok = false;
    if (values.isEmpty()) {
        // Statements without values run as they are (the server does not prepare every kind).
        ok = query.exec(sql);
    } else if (query.prepare(sql)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        log.WriteLog(QStringLiteral("<RunSQL>") + query.lastError().text());
        return false;
    }
    if (!open) return false;
    return query.first();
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
    const QVariant v = query.value(column);
    return v.isNull() ? QString() : v.toString();
}

QString FieldText(const QSqlQuery& query, int column) {
    const QVariant v = query.value(column);
    return v.isNull() ? QString() : v.toString();
}

int RecordCount(QSqlQuery& query) {
    if (!query.isActive() || !query.isSelect()) return 0;
    int count = query.size();
    if (count < 0) {
        count = query.last() ? query.at() + 1 : 0;
    }
    query.first();
    return count;
}

} // namespace vp
