#pragma once
// The server connection of a QSqlDatabase used through libpq itself, for the bulk reads and
// writes of reprocess runs: the generic layer sends a prepared statement's values inside one
// statement text and hands each value back as a variant, which for thousands of rows costs more
// than the work itself. Values are always sent apart from the statement (never in its text).
// On the thread of the connection only.

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vp {

// The libpq connection of an open server connection, or null (another driver, or closed).
pg_conn* ServerHandle(const QSqlDatabase& db);

// Runs one statement ("?" placeholders outside quotes) with its values sent apart from its text:
// an invalid QVariant is NULL, a text (also a null one) a text, anything else its text form. A
// text holding a NUL byte, which the server cannot store, is refused. Returns the result (free it
// with PQclear), or null with error set when the statement failed.
pg_result* ServerExec(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error);

// Runs one select ("?" placeholders outside quotes, values as texts) and hands over the column
// names (once, before the first row) and each row's values as texts (NULL as the empty text).
// False with error set when it failed.
bool ServerSelect(const QSqlDatabase& db, const QString& sql, const QStringList& values,
                  const std::function<void(const QStringList& columns)>& columns,
                  const std::function<void(QStringList&& row)>& row, QString* error);
// The same with each row's cells as they came (UTF-8, nullopt for NULL), valid during the call:
// for callers that keep the texts their own way.
using ServerCells = std::vector<std::optional<QByteArrayView>>;
bool ServerSelectCells(const QSqlDatabase& db, const QString& sql, const QStringList& values,
                       const std::function<void(const QStringList& columns)>& columns,
                       const std::function<void(const ServerCells& row)>& row, QString* error);

// The text of an array of texts, the value of a "CAST(? AS TEXT[])": one statement takes a whole
// list of keys (with unnest) in place of a statement per key.
QString ServerArray(const QStringList& texts);

// Writes rows into table (all its columns in order, or the named ones) with COPY. False with
// error set when it failed; inside a transaction the transaction is then failed too.
bool ServerCopyIn(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                  const std::vector<QStringList>& rows, QString* error);

// A row of COPY text being written: its values one after another (escaped here; a null text is
// written as the empty text, as above).
class CopyRow {
  public:
    explicit CopyRow(QByteArray& buffer) : m_buffer(buffer) {}
    void Add(QStringView value);

  private:
    QByteArray& m_buffer;
    int m_values = 0;
};
// The same with rows written by fill(row, line), row 0 to rows - 1, without texts of their own.
bool ServerCopyIn(const QSqlDatabase& db, const QString& table, const QStringList& columns, size_t rows,
                  const std::function<void(size_t row, CopyRow& line)>& fill, QString* error);

} // namespace vp
