// Clock files are outside input: every format, with the duplicate check, the controller filter and
// the first-in/last-out mode, must take any bytes without crashing. Each input is imported into
// an in-memory database and rolled back.

#include "common/clock.h"
#include "common/log.h"
#include "importer/clock_import.h"
#include "platform/database.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Built once per process by the static in the fuzz entry. It holds a Qt application, an in-memory
// SQLite database under the connection name "KNET" with the schema, one card holder and one
// clocking, and a temporary folder for the input file.
struct Site {
    Site() {
        static int argc = 1;
        static char name[] = "fuzz_clock_records";
        static char* argv[] = {name, nullptr};
        // argc and argv are static because QCoreApplication keeps referring to them for as long as
        // it lives.
        app = new QCoreApplication(argc, argv);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("KNET"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        QString error;
        vp::CreateSchema(db, &error);
        QSqlQuery q(db);
        q.exec(QStringLiteral("INSERT INTO cards (staff_number, card_number) VALUES ('S1', '123456')"));
        q.exec(QStringLiteral("INSERT INTO vm_cdext (staff_number) VALUES ('S1')"));
        // This existing clocking gives the duplicate check something to match.
        q.exec(QStringLiteral("INSERT INTO vm_tmclk (staff_number, tc_date, tc_time, tran_code, card_number) "
                              "VALUES ('S1', '20240315', '0830', 'I', '123456')"));
        // The folder ends with a slash, and the input file name is appended to it.
        folder = dir.path() + QStringLiteral("/");
    }
    QCoreApplication* app = nullptr;
    QTemporaryDir dir;
    QString folder;
    // A fixed clock makes each run independent of the real time.
    vp::FixedClock clock{QDateTime(QDate(2025, 1, 2), QTime(9, 0))};
    vp::ConsoleStatus status;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static Site site;
    // An empty input has no settings byte.
    if (size == 0) return 0;
    const QString path = site.folder + QStringLiteral("input.vmm");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    // The bytes after the first one make up the clock file.
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    file.close();

    // The first byte chooses the settings.
    vp::ImporterOptions o;
    // Bits 0 to 5 each switch one option, and bit 3 set turns duplicate ignoring off. Bit 6 raises
    // the log's detail level to 11.
    const unsigned char mode = data[0];
    o.KWinRAWFormat = mode & 1;
    o.VMPVMMFormat = mode & 2;
    o.FILOOnly = mode & 4;
    o.TMCLKIgnoreDuplicate = !(mode & 8);
    o.SelectedControllersOnly = mode & 16;
    o.Controllers = {QStringLiteral("01")};
    o.TMCLKProcessImport = mode & 32;
    vp::MemoryLog log;
    log.SetDetails(mode & 64 ? 11 : 0);
    vp::ImporterStore store(QSqlDatabase::database(QStringLiteral("KNET")), log);
    vp::LinkContext context{o, store, log, site.status, site.clock, site.folder, site.folder, {}};
    vp::ClockImport import(context);
    // Begin and Rollback around the import restore the database to what Site made, so one input
    // cannot change how the next behaves.
    store.Begin();
    import.ImportClockData(path);
    store.Rollback();
    return 0;
}
