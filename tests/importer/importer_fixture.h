#pragma once
// A link-importer site for tests: a program folder with KW2tms.ini and VelmarP.ini, an
// access-control folder written with real Paradox tables, the attendance database on the chosen
// backend, a work folder for the text and dump files, a fixed clock and a log kept in memory.

#include "common/clock.h"
#include "common/log.h"
#include "importer/link_importer.h"
#include "importer/link_status.h"
#include "tests/support/test_support.h"
#include "tools/paradox_writer.h"

#include <functional>
#include <memory>

namespace vp::test {

// Remembers what the pass showed.
class RecordingStatus : public LinkStatus {
  public:
    void ShowStatus(const QString& text) override {
        texts << text;
        if (onShow) onShow();
    }
    void SetProgress(int percent) override { progress = percent; }
    void ProcessEvents() override {}
    bool Confirm(const QString& question) override {
        questions << question;
        return answer;
    }
    QStringList texts;
    QStringList questions;
    int progress = 0;
    bool answer = true;
    std::function<void()> onShow; // runs at each status text, e.g. a collector writing meanwhile
};

class ImporterSite {
  public:
    // kw2tms and velmarp are extra lines of [Options] in KW2tms.ini and VelmarP.ini.
    ImporterSite(const std::string& backend, const QString& kw2tms = {}, const QString& velmarp = {});
    ~ImporterSite();

    // Writes the access-control tables and, when requested, the KWOP1.UPD flag.
    void WriteAccess(const std::vector<AccessCardHolder>& holders, bool requestFlag = true);
    // Start-up and one pass; returns the importer for its close requests.
    KestroWinLink& RunPass();
    KestroWinLink& Start();

    // Rows of a select on the test's own connection, each value as text.
    std::vector<QStringList> Rows(const QString& sql) const;
    void Exec(const QString& sql) const { m_db->Exec(sql); }
    QSqlDatabase Db() const { return m_db->Db(); }
    bool LogHas(const QString& text) const;

    TempFolder folder;
    QString home, kdotwin, tms, work;
    FixedClock clock;
    MemoryLog log;
    RecordingStatus status;

  private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<KestroWinLink> m_link;
};

} // namespace vp::test
