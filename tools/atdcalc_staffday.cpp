// atdcalc staffday: one staff-day of the attendance database, computed as the agent computes it.

#include "agent/engine/agent_database.h"
#include "common/program_options.h"
#include "platform/database.h"
#include "platform/program_folder.h"
#include "tools/staffday/staff_day_calculation.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>

namespace {

using namespace vp;

void Print(FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

// QJsonDocument writes only arrays and objects, so the value is wrapped in a one-element array and
// the brackets cut off: the text ab comes out as "ab" with its quotes, a number as its digits.
QString JsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A row as a JSON object with its columns in table order (NULL as the empty text).
QString RowJson(const QSqlRecord& record) {
    QStringList members;
    for (int i = 0; i < record.count(); ++i) {
        const QVariant v = record.value(i);
        const bool number = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
        members << JsonText(record.fieldName(i)) + QStringLiteral(": ") +
                       (number ? QString::number(v.toLongLong())
                               : JsonText(v.isNull() ? QString() : v.toString()));
    }
    return u'{' + members.join(QStringLiteral(", ")) + u'}';
}

// The two placeholders are bound in order, staff then date; a query that fails to run gives no
// rows, the same as no match.
QStringList Rows(const QSqlDatabase& db, const QString& sql, const QString& staff, const QString& date) {
    QSqlQuery q(db);
    QStringList rows;
    q.prepare(sql);
    q.addBindValue(staff);
    q.addBindValue(date);
    if (q.exec())
        while (q.next())
            rows << RowJson(q.record());
    return rows;
}

// Opens the site's attendance database, computes the staff-day inside a transaction and prints the
// rows as JSON, then commits only for --store after a success and rolls back otherwise.
int Run(const QString& staff, const QString& date, const QString& source, bool store) {
    const QString folder = ProgramFolder();
    const AgentOptions options = ReadSiteOptions(folder);
    MemoryLog log;
    log.SetDetails(options.ATA_Details);
    const QString connection = QLatin1String(kDatabaseName);
    QString error;
    if (!OpenAgentDatabase(options, folder, connection, log, &error)) {
        Print(stderr, QStringLiteral("atdcalc: cannot open the attendance database %1: %2\n")
                          .arg(options.DBAlias, error));
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    int exitCode = 0;
    {
        // The calculation lives in this block so it is gone before the handle is dropped and the
        // connection closed.
        StaffDayCalculation calculation(options, folder, db, log);
        // The transaction is opened before Compute writes, and the engine is told it runs inside
        // it.
        db.transaction();
        calculation.Engine().SetOuterTransaction(true);
        if (!calculation.Compute(staff, date, source)) {
            Print(stderr, QStringLiteral("atdcalc: no staff member %1 (cards with vm_cdext) in %2\n")
                              .arg(staff, options.DBAlias));
            exitCode = 1;
        } else {
            // The rows are read inside the still-open transaction, so they show what Compute wrote
            // even when it is rolled back afterwards.
            const QStringList attnd = Rows(
                db, QStringLiteral("select * from vm_attnd where staff_number=? and at_date=?"), staff, date);
            const QStringList otsap = Rows(
                db, QStringLiteral("select * from otsap where staff_number=? and at_date=?"), staff, date);
            const QStringList lerea = Rows(
                db, QStringLiteral("select * from vm_lerea where staff_number=? and le_date=?"), staff, date);
            QStringList logLines;
            for (const QString& line : log.Lines())
                logLines << JsonText(line);
            // vm_attnd prints its first row or null; otsap and vm_lerea print all their rows as
            // arrays.
            Print(stdout, QStringLiteral("{\n  \"vm_attnd\": %1,\n  \"otsap\": [%2],\n  \"vm_lerea\": [%3],\n"
                                         "  \"log\": [\n    %4\n  ]\n}\n")
                              .arg(attnd.isEmpty() ? QStringLiteral("null") : attnd.first(),
                                   otsap.join(QStringLiteral(", ")), lerea.join(QStringLiteral(", ")),
                                   logLines.join(QStringLiteral(",\n    "))));
        }
        // A failed Compute is rolled back even with --store; a failed commit sets exit code 1
        // after the JSON was already printed.
        if (store && exitCode == 0) {
            if (!db.commit()) {
                Print(stderr, QStringLiteral("atdcalc: could not store: %1\n").arg(db.lastError().text()));
                exitCode = 1;
            }
        } else {
            db.rollback();
        }
    }
    // The handle is dropped before CloseDatabase so no copy of the connection is still held.
    db = QSqlDatabase();
    CloseDatabase(connection);
    return exitCode;
}

} // namespace

int StaffDayCommand(const QStringList& args) {
    QString staff, date, source;
    bool store = false;
    QString problem;
    // Stops at the first problem; a value option last with no value is reported as unexpected, and
    // a repeated option keeps its last value.
    for (qsizetype i = 0; i < args.size() && problem.isEmpty(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == u"--staff" && hasValue)
            staff = args[++i];
        else if (a == u"--date" && hasValue)
            date = args[++i];
        else if (a == u"--source" && hasValue)
            source = args[++i].toUpper();
        else if (a == u"--store")
            store = true;
        else
            problem = QStringLiteral("unexpected argument '%1'").arg(a);
    }
    // Checks run in order staff, date, source, reporting only the first problem; the source was
    // upper-cased, so d and t pass, and an empty source is let through.
    if (problem.isEmpty() && staff.isEmpty()) problem = QStringLiteral("--staff is missing");
    // QDate refuses days a month does not have and any text not in the eight-digit form.
    if (problem.isEmpty() && !QDate::fromString(date, QStringLiteral("yyyyMMdd")).isValid())
        problem = date.isEmpty() ? QStringLiteral("--date is missing")
                                 : QStringLiteral("--date '%1' is not a date YYYYMMDD").arg(date);
    if (problem.isEmpty() && !(source.isEmpty() || source == u"D" || source == u"T"))
        problem = QStringLiteral("--source '%1' is neither D nor T").arg(source);
    if (!problem.isEmpty())
        return UsageError("atdcalc staffday", problem.toStdString(),
                          "atdcalc staffday --staff S --date YYYYMMDD [--source D|T] [--store]");
    return Run(staff, date, source, store);
}
