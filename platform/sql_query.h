#pragma once
// One query component of a connection: runs one statement at a time with its values bound in
// order ("?" placeholders) and reads its rows forward. Every statement text is prepared once per
// component and kept for the next run, so a statement run for every staff-day costs only its
// binding and stepping.
//
// On the embedded database the component talks to SQLite directly through the connection's own
// handle: the generic driver layer builds a record of field descriptions for every execution and
// a variant per value, which was most of the cost of a reprocess run. On the server the generic
// layer stays unless the component is made Direct (see Server). A component is used on the
// thread of its connection; the list of components that ForgetConnection walks is shared by
// every thread under one lock.
//
// Values read as text follow the generic layer: NULL is the empty text, integers and reals their
// decimal form. A text is bound as a text, also when it is empty or null (QString()): reports
// tell an empty value from NULL, and the programs never mean NULL by an empty text. Only an
// invalid QVariant binds NULL.
//
// On the server, while the connection has a transaction open, every statement runs in a
// savepoint of its own, so that a failed statement undoes itself alone and the transaction goes
// on (as on the embedded database) instead of failing every later statement.

#include <QByteArrayView>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_result;

namespace vp {

// Appends UTF-8 bytes to text as text.
void AppendUtf8(QString& text, QByteArrayView utf8);

class SqlQuery {
  public:
    // How statements reach the server (the embedded database is always reached directly).
    // Generic: the driver layer, which writes each value into the statement text as an escaped
    // literal (a text holding a NUL byte ends that text early). Direct: libpq with the values
    // sent apart from the statement (see ServerExec); each result is read whole.
    enum class Server { Generic, Direct };
    explicit SqlQuery(const QSqlDatabase& db, Server server = Server::Generic);
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    // Ends the current statement and runs sql with values. A select is left before its first
    // row. false when the statement could not be prepared or run; error() then tells why.
    bool Exec(const QString& sql, const QVariantList& values = {});

    // On the server inside a transaction, whether each statement runs in a savepoint of its own
    // (the default, see above). A caller that undoes the whole transaction at the first failure
    // switches them off and saves two round trips per statement.
    void SetStatementSavepoints(bool on) { m_savepoints = on; }

    // Moves to the next row of a select; false after the last (or on an error, see error()).
    bool next();
    // Ends the current statement (its rows are no longer readable); the prepared text stays.
    void finish();
    // A statement ran and has not been finished.
    bool isActive() const { return m_active; }
    // The component stands on a row.
    bool isValid() const { return m_onRow; }

    // The value of column (0-based) of the current row as text; NULL and no row read as empty.
    QString Text(int column) const;
    // Appends what Text(column) gives to text without a text of its own in between; false (nothing
    // appended) when the value is NULL or there is no row.
    bool AppendText(int column, QString& text) const;
    // Position of a column by its name in any case, or -1.
    int ColumnIndex(const QString& name) const;
    int ColumnCount() const;
    // Name of a column (0-based) as the database reports it, or empty.
    QString ColumnName(int column) const;

    // Rows of the open select, counted by running it again; afterwards the component stands on
    // its first row again. 0 when nothing is open.
    int CountRows();

    QString error() const { return m_error; }
    QString lastQuery() const { return m_sql; }

    // Drops the prepared statements of every component of that connection (before it closes).
    static void ForgetConnection(const QString& connectionName);

  private:
    struct Prepared {
        sqlite3_stmt* stmt = nullptr; // embedded
        QSqlQuery server;             // server: the prepared statement
        QHash<QString, int> columns;  // lower-case name -> position, filled on first look-up
    };

    bool ExecEmbedded(const QString& sql, const QVariantList& values);
    bool ExecServer(const QString& sql, const QVariantList& values);
    bool ExecServerStatement(const QString& sql, const QVariantList& values);
    bool ExecDirect(const QString& sql, const QVariantList& values);
    bool StepEmbedded();
    void Release();

    QSqlDatabase m_db;
    QString m_connection;
    bool m_embedded = false;
    bool m_direct = false;
    bool m_savepoints = true;
    pg_result* m_result = nullptr; // Direct: the result of the current statement
    int m_resultRow = -1;
    sqlite3* m_handle = nullptr; // the embedded connection, taken once it is open
    std::unordered_map<QString, Prepared> m_prepared;
    Prepared m_unprepared; // server: a statement without values, run as it is
    Prepared* m_current = nullptr;
    std::vector<std::string> m_bound; // the texts bound to the current statement, by position
    QString m_sql;
    QString m_error;
    bool m_active = false;
    bool m_onRow = false;
    bool m_rowWaiting = false; // the first row has been stepped on by Exec and not yet handed out
    bool m_done = false;
};

} // namespace vp
