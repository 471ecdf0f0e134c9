// Clock records of any bytes through the whole intake: normalisation, classification, fields and
// FormatClockData with its look-ups on an in-memory database that has a few card holders. Nothing
// may fail, the display record has its ten fields, and the tables stay as they were.
#include "agent/shell/live_intake.h"
#include "platform/database.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlQuery>
#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture {
    Fixture() {
        static int argc = 1;
        static char name[] = "fuzz_clock_record";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open() || !vp::CreateSchema(db, nullptr)) std::abort();
        QSqlQuery q(db);
        q.exec(QStringLiteral(
            "insert into cards (staff_number, card_number, name, depart_code, card_type) values "
            "('S1', '000123', 'ONE', 'D1', ''), ('', '000900', 'TEMP', '', 'T')"));
        q.exec(QStringLiteral("insert into tempcard values ('000900', 'S1', '202601010000', '')"));
        q.exec(QStringLiteral("insert into department (depart_code, depart_desc) values ('D1', 'Dept')"));
        q.exec(QStringLiteral(
            "insert into vm_cdext (staff_number, ot_entitled, on_shift) values ('S1', 'Y', 'N')"));
        store = new vp::IntakeStore(db);
        settings.ATServer = true;
        settings.JobLcdTexts = {QStringLiteral("A IN"), QStringLiteral("A OUT")};
    }
    QCoreApplication* app;
    vp::IntakeStore* store;
    vp::IntakeSettings settings;
};

class CountingHost : public vp::IntakeHost {
  public:
    void OnTheFlyReprocess(const vp::StaffDayRequest& request) override {
        // Only a clocking of a date that exists is recomputed.
        if (!QDate::fromString(request.at_date, QStringLiteral("yyyyMMdd")).isValid()) std::abort();
    }
    void WriteMailbox(const QString&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const QString record = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    vp::MemoryLog log;
    log.SetDetails(size % 2 ? 999 : 0);
    CountingHost host;
    fixture.settings.DoorAccess2Clock = size % 3 == 0;
    const QString display = vp::FormatClockData(record, fixture.settings, QDate(2026, 12, 16), *fixture.store, &host, log);
    if (!display.isEmpty() && (!display.startsWith(QStringLiteral("09")) || display.count(u',') < 8))
        std::abort();
    if (record.size() >= 23) (void)vp::ReadClockFields(record, QStringLiteral("00"));
    for (const QString& line : log.Lines()) // every record in the log stays on its line
        if (line.contains(u'\n') || line.contains(u'\r')) std::abort();
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("fuzz")));
    if (!q.exec(QStringLiteral("select count(*) from cards")) || !q.next() || q.value(0).toInt() != 2)
        std::abort();
    return 0;
}
