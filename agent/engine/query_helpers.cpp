/*
 * Thin wrappers over SqlQuery. ExecSQL runs a statement and hands back its error text, RunSQL adds
 * logging and can step onto the first row, and GetDesc uses RunSQL to read one value. The rest
 * format text for SQL literals and log lines, or read columns.
 */
#include "agent/engine/query_helpers.h"

namespace vp {

bool ExecSQL(SqlQuery& query, const QString& sql, const QVariantList& values, QString* error) {
    const bool ok = query.Exec(sql, values);
    if (!ok && error) *error = query.error();
    return ok;
}

bool RunSQL(SqlQuery& query, const QString& sql, bool open, Logger& log, const QVariantList& values) {
    QString error;
    if (!ExecSQL(query, sql, values, &error)) {
        log.WriteLog(QStringLiteral("<RunSQL>") + error);
        return false;
    }
    // An executed statement gives false whether or not it ran; only the log shows a failure.
    if (!open) return false;
    return query.next();
}

QString GetDesc(SqlQuery& common2, const QString& sql, Logger& log, const QVariantList& values) {
    // No row and a failed query both give the empty text.
    if (RunSQL(common2, sql, true, log, values)) return FieldText(common2, 0);
    return QString();
}

QString EscapeQuotes(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // "it's" becomes "it''s", and "a\"b" becomes "a b".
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
        // Each quote toggles the state, so a doubled '' toggles twice and a "?" inside a literal
        // is kept. With [5], "x='?' and y=?" gives "x='?' and y=5".
        if (c == u'\'') inQuotes = !inQuotes;
        // A "?" beyond the last value is copied unchanged.
        if (c == u'?' && !inQuotes && next < values.size()) {
            const QVariant& v = values[next++];
            // Only these four types go unquoted. Every other value, bool included, becomes a
            // quoted literal with its quotes doubled.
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

QString FieldText(const SqlQuery& query, const QString& column) {
    return query.Text(query.ColumnIndex(column));
}

QString FieldText(const SqlQuery& query, int column) {
    return query.Text(column);
}

int RecordCount(SqlQuery& query) {
    return query.CountRows();
}

} // namespace vp
