// The served month view as a clerk's browser and a script reach it: the month, a day's
// explanation (JSON and as the page shows it in headless Chromium), the answers to bad requests,
// and a database left as it was. Also the CSV's neutralising of texts a spreadsheet would run.
#include "tests/support/test_support.h"
#include "tools/monthview/month_grid.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vp {
namespace {

// Texts a spreadsheet would take for a formula stay text, whatever field they are in.
TEST(MonthCsv, NeutralisesFormulaStarts) {
    // Every text field starts with a character a spreadsheet would read as a formula: plus, tab,
    // carriage return, at and minus. The expected row shows each of them gains a leading
    // apostrophe. The department is also wrapped in double quotes, because it holds a carriage
    // return.
    StoredStaff row;
    row.staffNumber = QStringLiteral("+S1");
    row.name = QStringLiteral("\tName");
    row.department = QStringLiteral("\rDept");
    StoredDay day;
    day.remark = QStringLiteral("@SUM(A1)");
    day.leaveTag = QStringLiteral("-1");
    // The StoredDay keeps its default flags, and the expected row shows it comes out as kind
    // Present with present 1.
    row.days[QDate(2026, 10, 1)] = day;
    // MonthCsv output starts with the three-byte UTF-8 byte order mark, which mid(3) drops before
    // the text is searched.
    const QString csv = QString::fromUtf8(MonthCsv({row}).mid(3));
    // The leading CRLF anchors the match to the start of the data row, just after the header line.
    // The columns run staff number, name, department, date, kind, marks, present, leave tag, in
    // the header order shown in CsvOfTheSameRange.
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\n'+S1,'\tName,\"'\rDept\",2026-10-01,Present,,1,'-1,")));
    // The remark is the last column, so the row must end with the neutralised remark and CRLF. The
    // time and minute columns between are not checked here.
    EXPECT_TRUE(csv.endsWith(QStringLiteral(",'@SUM(A1)\r\n")));
}

// One HTTP answer. The status stays 0 when the reply carries no HTTP status code, because toInt of
// an empty QVariant gives 0.
struct Reply {
    int status = 0;
    QByteArray body;
};

// The fixture is parameterised by the database backend name. Each test gets a fresh folder, a
// database seeded with one staff member's day, and a running monthpage server pointed at that
// folder.
class MonthView : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // The database lives in m_folder, and the server is started with VELMARP_HOME set to the
        // same path.
        m_db = std::make_unique<test::TestDatabase>(GetParam(), m_folder.Path(), QStringLiteral("monthview"));
        // The schedule row gives the scheduled start '0800', which the day explanation shows as
        // 08:00. Its work job code '000' is what the punch with job code 999 is compared against.
        m_db->Exec(QStringLiteral(
            "insert into vm_sys(sys_in,sys_out,lunch_out,lunch_in,break1_out,break1_in,break2_out,"
            "break2_in,work_jobcode,meal_jobcode,ot_mode,ot_offset,ot_minimum_min,ot_rounding_min,"
            "break_select,offdays,datasource) values('0800','1730','1200','1300','1000','1015',"
            "'1500','1515','000','000','1','30','30','30','________','X_____X','0')"));
        // The name carries markup on purpose, so the tests can check it is escaped in HTML and
        // left as it is in JSON.
        m_db->Exec(QStringLiteral(
            "insert into cards(staff_number,card_number,name) values('S1','000123','Ann <b>')"));
        // S1 is marked entitled to overtime and not on shift. The recomputation is expected to
        // give an Overtime figure of 60 min for the 19:15 out punch.
        m_db->Exec(
            QStringLiteral("insert into vm_cdext(staff_number,ot_entitled,on_shift) values('S1','Y','N')"));
        // Late at 08:12, a punch doubled, one with another job's code, overtime until 19:15, and
        // one stored with a time that is no time of day.
        m_db->Exec(QStringLiteral(
            "insert into vm_tmclk(staff_number,tc_date,tc_time,job_code,tran_code,edited) values"
            "('S1','20040105','0812','000','I','N'),('S1','20040105','0812','000','I','N'),"
            "('S1','20040105','1230','999','O','N'),('S1','20040105','1915','000','O','N'),"
            "('S1','20040105','2400','000','O','N')"));
        // Stored before the punches were complete: not late, no overtime.
        m_db->Exec(QStringLiteral(
            "insert into vm_attnd(at_date,staff_number,name,absent,late,early,inc,off_day,holiday,in_time,"
            "out_time,total_wmin,late_min,early_min,ot_min,at_remark) values('20040105','S1','Ann <b>','N',"
            "'N','N','N','N','N','0812','1730',558,0,0,0,'08:12 17:30')"));
        // The environment must be in place before start(). The lambda copies the system
        // environment and adds VELMARP_HOME.
        m_server.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VELMARP_HOME"), m_folder.Path());
            return env;
        }());
        // Port 0 lets the server choose; the address it actually uses is read from its first line
        // of output.
        m_server.start(QStringLiteral(MONTHPAGE_PATH),
                       {QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")});
        // Waits up to 30 s for the first output. On timeout, the server's stderr is shown with the
        // failure.
        ASSERT_TRUE(m_server.waitForReadyRead(30000)) << m_server.readAllStandardError().toStdString();
        const QByteArray line = m_server.readLine().trimmed();
        ASSERT_TRUE(line.startsWith("monthpage: serving the month view on http://127.0.0.1:"))
            << line.toStdString();
        m_base = QString::fromUtf8(line.mid(line.indexOf("http://")));
    }
    // The server is stopped, waiting up to 10 s, before the database is dropped, so it no longer
    // holds it open.
    void TearDown() override {
        m_server.terminate();
        m_server.waitForFinished(10000);
        m_db.reset();
    }

    // Sends any HTTP verb, so POST and DELETE can be refused. A local event loop blocks until the
    // reply finishes. For 4xx answers the body is still read, and the refusal checks compare it
    // byte for byte.
    Reply Get(const QString& path, const QByteArray& method = "GET") {
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(m_base + path.mid(1)));
        QNetworkReply* reply = net.sendCustomRequest(request, method);
        QEventLoop loop;
        // The connection is made before exec(), so the loop always ends on finished.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return r;
    }
    // Snapshot of the row counts of vm_attnd, otsap and vm_lerea plus the stored late_min, as one
    // string. Comparing it before and after a request shows that the request wrote nothing. The
    // last subquery relies on vm_attnd holding the single seeded row.
    QString Stored() {
        QSqlQuery q(m_db->Db());
        q.exec(QStringLiteral("select (select count(*) from vm_attnd), (select count(*) from otsap), "
                              "(select count(*) from vm_lerea), (select late_min from vm_attnd)"));
        q.next();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    }

    // Members are destroyed in reverse order: the server first, then the database, then the folder
    // that holds it.
    test::TempFolder m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
    QProcess m_server;
    QString m_base;
};

// A linear search for the first element whose key has the given string value. It copies that
// element into out and returns &out, or nullptr when none matches, so ASSERT_TRUE can test the
// pointer.
const QJsonObject* Named(const QJsonArray& list, const QString& key, const QString& value, QJsonObject& out) {
    for (const QJsonValue& v : list)
        if (v[key].toString() == value) return &(out = v.toObject());
    return nullptr;
}

// The stored row says late 0 and overtime 0. Recomputing from the punches gives late 08:12 − 08:00
// = 12 min, with a grace of 0.
TEST_P(MonthView, ExplainsADayFromTheCalculation) {
    // Taken before the request so the final check can compare against it.
    const QString before = Stored();
    const Reply day = Get(QStringLiteral("/api/day?staff=S1&date=20040105"));
    ASSERT_EQ(day.status, 200) << day.body.toStdString();
    const QJsonObject d = QJsonDocument::fromJson(day.body).object();
    for (const char* key : {"stored", "recomputed", "shift", "punches", "figures"})
        EXPECT_TRUE(d.contains(QLatin1String(key))) << key;
    EXPECT_EQ(d["stored"]["late_min"].toInteger(), 0);
    EXPECT_EQ(d["recomputed"]["late_min"].toInteger(), 12);
    EXPECT_EQ(d["shift"]["scheduled_in"].toString(), QStringLiteral("08:00"));

    QJsonObject f;
    ASSERT_TRUE(Named(d["figures"].toArray(), QStringLiteral("name"), QStringLiteral("Late"), f));
    EXPECT_EQ(f["value"].toInteger(), 12);
    EXPECT_EQ(
        f["reason"].toString(),
        QStringLiteral("Came in at 08:12, 12 min after the scheduled start 08:00; less the grace of 0 min: "
                       "late 12 min."));
    ASSERT_TRUE(Named(d["figures"].toArray(), QStringLiteral("name"), QStringLiteral("Overtime"), f));
    EXPECT_EQ(f["value"].toInteger(), 60);

    const QJsonArray punches = d["punches"].toArray();
    // All five stored punches come back in stored order, including the doubled one and the
    // impossible 2400.
    ASSERT_EQ(punches.size(), 5);
    // Reasons are matched with contains, so the empty reason expected for the 19:15 punch matches
    // whatever text it has.
    const struct {
        const char* time;
        const char* takenAs;
        const char* reason;
    } expected[] = {
        {"08:12", "work in", "The work in time of the day."},
        {"08:12", "left out", "Doubled: the same time as the punch taken as work in."},
        {"12:30", "left out", "job code 999 is not the work job code 000"},
        {"19:15", "overtime out", ""},
        {"24:00", "left out", "Left out: the time 2400 is not a real time of day."},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(punches[i]["time"].toString(), QLatin1String(expected[i].time));
        EXPECT_EQ(punches[i]["taken_as"].toString(), QLatin1String(expected[i].takenAs)) << i;
        EXPECT_TRUE(punches[i]["reason"].toString().contains(QLatin1String(expected[i].reason)))
            << punches[i]["reason"].toString().toStdString();
    }
    // At least two figures differ: late (0 stored, 12 recomputed) and overtime (0 stored, 60
    // recomputed).
    EXPECT_GE(d["differences"].toInt(), 2) << "late and overtime changed since the day was stored";
    EXPECT_TRUE(d["comparison"].toString().contains(QStringLiteral("changed since it was last computed")));
    EXPECT_EQ(Stored(), before) << "the explanation writes nothing";
}

TEST_P(MonthView, AnswersTheMonthAndRefusesWhatItCannotUse) {
    const Reply page = Get(QStringLiteral("/?from=20040101&to=20040131"));
    ASSERT_EQ(page.status, 200);
    // The day cell carries the staff number and date as data attributes.
    EXPECT_TRUE(page.body.contains("data-s=\"S1\" data-d=\"20040105\""));
    EXPECT_TRUE(page.body.contains(">Ann &lt;b&gt;</td>"));
    EXPECT_FALSE(page.body.contains("Ann <b>"));
    const Reply month = Get(QStringLiteral("/api/month?from=20040101&to=20040131"));
    ASSERT_EQ(month.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(month.body)["staff"][0]["name"].toString(), QStringLiteral("Ann <b>"));
    // month=2004-01 stands in for a from/to pair. The late filter finds 0 of 1 staff because the
    // stored late flag is 'N', even though the recomputation says 12 min late.
    const Reply filtered = Get(QStringLiteral("/?month=2004-01&x=late&q=ann"));
    EXPECT_EQ(filtered.status, 200);
    EXPECT_TRUE(filtered.body.contains("0 staff of 1")) << "the stored day is not late";

    // Each refused request has its expected status and the exact body, which the loop compares
    // with a trailing newline added.
    const struct {
        const char* path;
        const char* method;
        int status;
        const char* says;
    } refused[] = {
        {"/api/day?staff=S2&date=20040105", "GET", 404, "Nothing is stored for staff member S2 on 20040105."},
        {"/api/day?staff=S1&date=20040106", "GET", 404, "Nothing is stored for staff member S1 on 20040106."},
        {"/api/day?staff=S1&date=20040230", "GET", 404, "There is no date 20040230."},
        {"/api/day?staff=S1&date=2004-01", "GET", 400, "date must be a date YYYYMMDD"},
        {"/api/day?date=20040105", "GET", 400, "staff is needed"},
        {"/?from=20040201&to=20040101", "GET", 400, "to is before from"},
        {"/?from=20030101&to=20040105", "GET", 400, "the range has 370 days; at most 367"},
        {"/?x=everything", "GET", 400, "x 'everything' is not an exception"},
        {"/api/day?staff=S1&date=20040105", "POST", 405, "Only GET is answered."},
        {"/", "DELETE", 405, "Only GET is answered."},
        {"/../../etc/passwd", "GET", 404, "Not found."},
        {"/month.html", "GET", 404, "Not found."},
    };
    // Each request's body must equal the message exactly, followed by '\n'.
    for (const auto& r : refused) {
        const Reply answer = Get(QLatin1String(r.path), r.method);
        EXPECT_EQ(answer.status, r.status) << r.path;
        EXPECT_EQ(answer.body, QByteArray(r.says) + '\n') << r.path;
    }
}

// Headless Chromium loads the month and opens a day's explanation as a clerk sees them.
TEST_P(MonthView, BrowserShowsTheMonthAndADay) {
    // One throwaway browser profile is shared by both page loads and removed when the test ends.
    QTemporaryDir profile;
    // Chromium prints the serialised DOM after the page's virtual time budget runs out. That lets
    // page scripts run before the output is taken. The extra flags turn off background traffic and
    // updates that could slow or disturb the run.
    const auto dom = [&](const QString& address) {
        QProcess chromium;
        chromium.start(QStringLiteral("chromium"),
                       {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile.path(), "--virtual-time-budget=10000", "--dump-dom",
                        m_base + address});
        // EXPECT rather than ASSERT, so whatever Chromium printed is still returned and checked.
        EXPECT_TRUE(chromium.waitForFinished(120000));
        return QString::fromUtf8(chromium.readAllStandardOutput());
    };
    const QString month = dom(QStringLiteral("?month=2004-01"));
    // The range title uses an en dash. month=2004-01 covers 1 to 31 January.
    EXPECT_TRUE(month.contains(QStringLiteral("Attendance 1 Jan 2004 – 31 Jan 2004")))
        << month.left(300).toStdString();
    EXPECT_TRUE(month.contains(QStringLiteral("Ann &lt;b&gt;")));
    EXPECT_TRUE(month.contains(QStringLiteral("All staff total")));

    // Only the URL fragment names the day. The test expects the page itself to open the panel for
    // S1 on 5 January.
    const QString day = dom(QStringLiteral("?month=2004-01#day=S1/20040105"));
    const qsizetype panel = day.indexOf(QStringLiteral("<div id=\"day\""));
    ASSERT_GE(panel, 0);
    // Only text from the panel's opening tag onward is searched.
    const QString shown = day.mid(panel);
    // A panel still hidden would carry the hidden attribute directly after its id.
    EXPECT_FALSE(shown.startsWith(QStringLiteral("<div id=\"day\" hidden")));
    for (const char* text :
         {"Ann &lt;b&gt; (S1), Mon 05/01/2004", "Late 12 min, ",
          "Came in at 08:12, 12 min after the scheduled start 08:00; less the grace of 0 min: late 12 min.",
          "Doubled: the same time as the punch taken as work in.",
          "job code 999 is not the work job code 000", "value(s) differ"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
}

// Every MonthView test runs once for each backend that DatabaseBackends returns.
INSTANTIATE_TEST_SUITE_P(Backends, MonthView, testing::ValuesIn(test::DatabaseBackends()));

} // namespace
} // namespace vp
