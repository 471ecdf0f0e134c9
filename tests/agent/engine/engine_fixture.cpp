/*
 * Implements the EngineTest fixture. Each parameterised test gets a new TestDatabase for the
 * backend named by GetParam, one vm_sys row with the system schedule, and an EngineProbe built
 * over the fixture's options, settings, texts, log, database and records. Helpers put staff,
 * clockings and shifts in with plain SQL and run one staff-day through the engine. Other helpers
 * read results back from vm_attnd, from any one-value query, or from the log lines.
 */
#include "tests/agent/engine/engine_fixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace vp::test {

void EngineTest::SetUp() {
    m_db = std::make_unique<TestDatabase>(GetParam(), m_folder.Path(), QStringLiteral("ATA"));
    // Set before MakeEngine, which hands ATA_Details to the log.
    m_options.ATA_Details = 999;
    // Matches the break_select column of the vm_sys row below.
    m_settings.BreakSelect = QStringLiteral("_X______");
    Exec(QStringLiteral(
        "insert into "
        "vm_sys(sys_in,sys_out,lunch_out,lunch_in,break1_out,break1_in,break2_out,break2_in,work_jobcode,"
        "meal_jobcode,b1_jobcode,b2_jobcode,ot_mode,ot_offset,ot_minimum_min,ot_rounding_min,ot_jobcode,"
        "break_select,"
        "offdays,datasource) "
        "values('0800','1730','1200','1300','1000','1015','1500','1515','000','000','000','000',"
        "'1','30','30','30','001','_X______','X_____X','0')"));
    // The engine is built last, after the vm_sys row exists.
    MakeEngine();
}

void EngineTest::TearDown() {
    // The engine is destroyed before the database it was built on.
    m_engine.reset();
    m_db.reset();
}

void EngineTest::MakeEngine() {
    // The old engine goes first, so two engines never exist on the same objects at once.
    m_engine.reset();
    m_log.SetDetails(m_options.ATA_Details);
    m_engine = std::make_unique<EngineProbe>(m_options, m_settings, m_texts, m_log, m_db->Db(), m_records);
}

// Each staff member gets two rows: a cards row whose card number is "C" plus the staff number
// (staff "S1" gets "CS1"), and a vm_cdext row with department D01 and overtime entitlement "Y".
void EngineTest::Staff(const QString& staff, const QString& onShift, const QString& shiftGroup,
                       const QString& misc, const QString& name) {
    QSqlQuery q(m_db->Db());
    q.prepare(QStringLiteral("insert into cards(staff_number,card_number,name,misc) values(?,?,?,?)"));
    q.addBindValue(staff);
    q.addBindValue(QStringLiteral("C") + staff);
    q.addBindValue(name);
    q.addBindValue(misc);
    // A failed ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    q.prepare(QStringLiteral("insert into vm_cdext(staff_number,dp_code,ot_entitled,on_shift,shift_grp) "
                             "values(?,'D01','Y',?,?)"));
    q.addBindValue(staff);
    q.addBindValue(onShift);
    q.addBindValue(shiftGroup);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

void EngineTest::Clock(const QString& staff, const QString& date, const QString& time, const QString& io,
                       const QString& job) {
    // Values are pasted into the SQL text, not bound; the fourth argument, job, fills job_code,
    // and io fills tran_code.
    Exec(QStringLiteral("insert into vm_tmclk(staff_number,tc_date,tc_time,job_code,tran_code,edited) "
                        "values('%1','%2','%3','%4','%5','N')")
             .arg(staff, date, time, job, io));
}

void EngineTest::Shift(const QString& tag, const QString& in, const QString& out) {
    Exec(QStringLiteral("insert into vm_shift(tag_name,sys_in,sys_out,lunch_out,lunch_in,ot_minimum_min,"
                        "ot_rounding_min) values('%1','%2','%3','1200','1300','30','30')")
             .arg(tag, in, out));
}

// When PrepareStaff fails, the assert stops here and the day is not reprocessed.
void EngineTest::Process(const QString& staff, const QString& date, const QString& source) {
    StaffRow row;
    ASSERT_TRUE(m_engine->PrepareStaff(staff, row));
    m_engine->TurboReprocessAttend(date, staff, source, row.ot_entitled, row.on_shift, row.card_number);
}

// SQL nulls become empty strings, so expectations compare against QString() with no null check. No
// row, or a failed query, gives an empty map.
QVariantMap EngineTest::Row(const QString& staff, const QString& date) {
    QSqlQuery q(m_db->Db());
    q.prepare(QStringLiteral("select * from vm_attnd where staff_number=? and at_date=?"));
    q.addBindValue(staff);
    q.addBindValue(date);
    QVariantMap row;
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row[r.fieldName(i)] = r.value(i).isNull() ? QVariant(QString()) : r.value(i);
        // A second row for the same staff-day fails the test, but the first row is still returned.
        EXPECT_FALSE(q.next()) << "one row per staff-day";
    }
    return row;
}

// First column of the first row as text; a failed query and an empty result both give an empty
// string, as an empty value would.
QString EngineTest::Scalar(const QString& sql) {
    QSqlQuery q(m_db->Db());
    if (!q.exec(sql) || !q.next()) return QString();
    return q.value(0).toString();
}

// True when any log line contains text as a substring.
bool EngineTest::Logged(const QString& text) const {
    for (const QString& line : m_log.Lines())
        if (line.contains(text)) return true;
    return false;
}

} // namespace vp::test
