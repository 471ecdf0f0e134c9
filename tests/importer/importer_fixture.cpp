/*
 * Builds a throwaway importer site in a temporary folder and hands tests a ready importer over it.
 * The constructor makes the home, access-control, tms and work folders, writes KW2tms.ini and
 * VelmarP.ini into home, and only then opens the test database there. WriteAccess fills the
 * access-control folder, Start makes a fresh importer on home, work, the fixed clock and the
 * memory log, and RunPass adds one pass that reports to the recording status. Rows, Exec, Db and
 * LogHas then read back what the pass left in the database and the log.
 */
#include "tests/importer/importer_fixture.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace vp::test {

// The members are initialised in their declaration order, and folder comes first, so folder.Path()
// is ready when home and the other paths are built.
ImporterSite::ImporterSite(const std::string& backend, const QString& kw2tms, const QString& velmarp)
    : home(folder.Path() + QStringLiteral("home/")), kdotwin(folder.Path() + QStringLiteral("kdotwin/")),
      tms(folder.Path() + QStringLiteral("tms/")), work(folder.Path() + QStringLiteral("work/")),
      clock(QDateTime(QDate(2025, 1, 2), QTime(9, 0))) {
    for (const QString& f : {home, kdotwin, tms, work})
        QDir().mkpath(f);
    // Points the KDotWIN and KWTMS paths at the site's folders and appends the test's extra option
    // lines.
    WriteFile(home + QStringLiteral("KW2tms.ini"), (QStringLiteral("[KDotWIN Path]\r\nPath=") + kdotwin +
                                                    QStringLiteral("\r\n[KWTMS Path]\r\nPath=") + tms +
                                                    QStringLiteral("\r\n[Options]\r\n") + kw2tms)
                                                       .toUtf8());
    WriteFile(home + QStringLiteral("VelmarP.ini"),
              (QStringLiteral("[Database]\r\nDBAlias=VelmarPlus\r\n[Options]\r\n") + velmarp).toUtf8());
    // The database is opened last, once both ini files exist in home.
    m_db = std::make_unique<TestDatabase>(backend, home, QStringLiteral("importer-test"));
}

ImporterSite::~ImporterSite() {
    // Ends the importer first, while the database and the folder it uses are still there.
    m_link.reset();
}

void ImporterSite::WriteAccess(const std::vector<AccessCardHolder>& holders, bool requestFlag) {
    // A failed ASSERT returns from this method, so the request flag is not written after a failed
    // table write.
    ASSERT_TRUE(WriteAccessTables(kdotwin, holders));
    if (requestFlag) WriteFile(kdotwin + QStringLiteral("KWOP1.UPD"), "");
}

KestroWinLink& ImporterSite::Start() {
    // The old importer is destroyed before a new one is built, so two never run on the site at
    // once.
    m_link.reset();
    m_link = std::make_unique<KestroWinLink>(home, work, clock, log);
    m_link->SetTableReader(QStringLiteral(KW2VMP_TABLES_PATH));
    // EXPECT rather than ASSERT: a failed start-up is recorded and the caller still gets the
    // importer.
    EXPECT_TRUE(m_link->FormCreate({QStringLiteral("603817")}));
    return *m_link;
}

KestroWinLink& ImporterSite::RunPass() {
    KestroWinLink& link = Start();
    link.Button1Click(status);
    return link;
}

// Each row is one string per column; a failed query is recorded as a failure and gives no rows.
std::vector<QStringList> ImporterSite::Rows(const QString& sql) const {
    std::vector<QStringList> rows;
    QSqlQuery q(m_db->Db());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < q.record().count(); ++c)
            row << q.value(c).toString();
        rows.push_back(row);
    }
    return rows;
}

// True when any logged line contains the text anywhere.
bool ImporterSite::LogHas(const QString& text) const {
    for (const QString& line : log.Lines())
        if (line.contains(text)) return true;
    return false;
}

} // namespace vp::test
