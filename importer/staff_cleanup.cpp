/*
 * Removes departed staff rows in a fixed order: cards, their extension rows, attendance days, then
 * orphaned annual leave and schedule rows. Each dumped step goes through DumpAndDelete, which
 * holds one store transaction around the read, the append to the dump file and the delete. The
 * rows are therefore on disk before they go, and a failed write rolls back with the rows kept.
 * Only a failed card or extension dump ends Run with false; the annual-leave pair logs its failure
 * instead.
 */
#include "importer/staff_cleanup.h"

#include "importer/text_files.h"

namespace vp {

template <typename Read, typename Delete, typename OnRows>
StaffCleanup::Step StaffCleanup::DumpAndDelete(Read read, Delete del, const QString& dumpFile, OnRows onRows,
                                               QString* error) {
    ImporterStore& store = m_c.store;
    // A transaction that cannot begin counts as nothing to do: no error is set and the caller
    // carries on.
    if (!store.Begin()) return Step::Nothing;
    const std::optional<std::vector<QStringList>> rows = read();
    // Neither a failed read nor an empty result writes a dump line.
    if (!rows || rows->empty()) {
        store.Rollback();
        return Step::Nothing;
    }
    QStringList lines;
    // Fields are joined with commas as they stand, one line a row.
    for (const QStringList& row : *rows)
        lines << row.join(u',');
    // The append is flushed and synced before the delete below runs.
    if (!WriteTextLines(m_c.workFolder + dumpFile, lines, WriteMode::Append, error)) {
        store.Rollback();
        return Step::DumpFailed;
    }
    // onRows runs only after the dump is written, and before the delete.
    onRows(*rows);
    del();
    store.Commit();
    return Step::Done;
}

bool StaffCleanup::Run(QString* error) {
    ImporterStore& store = m_c.store;
    const bool trace = m_c.options.TraceOn;
    const Step cards =
        DumpAndDelete([&] { return store.ReadDepartedCards(); }, [&] { return store.DeleteDepartedCards(); },
                      QStringLiteral("_Cards.$$$"),
                      [&](const std::vector<QStringList>& rows) {
                          if (trace)
                              for (const QStringList& row : rows)
                                  m_c.log.WriteLog(QStringLiteral("Dump ") + row[0]);
                          m_c.log.LogDetail(0, QStringLiteral("Delete ") + QString::number(rows.size()) +
                                                   QStringLiteral(" rec"));
                          m_c.status.ShowStatus(QStringLiteral("Clear old records(I)..."));
                          m_c.status.ProcessEvents();
                      },
                      error);
    if (cards == Step::DumpFailed) return false;

    const Step cdext =
        DumpAndDelete([&] { return store.ReadDepartedCdext(); }, [&] { return store.DeleteDepartedCdext(); },
                      QStringLiteral("_Cdext.$$$"),
                      [&](const std::vector<QStringList>& rows) {
                          if (trace)
                              for (const QStringList& row : rows)
                                  m_c.log.WriteLog(QStringLiteral("Clear ") + row[0]);
                          m_c.status.ShowStatus(QStringLiteral("Clear old records(II)..."));
                          m_c.status.ProcessEvents();
                      },
                      error);
    if (cdext == Step::DumpFailed) return false;

    m_c.status.ShowStatus(QStringLiteral("Clear old records(III)..."));
    m_c.status.ProcessEvents();
    // Attendance days are deleted without a dump and outside DumpAndDelete's transaction.
    store.DeleteDepartedAttendance();

    if (trace) m_c.log.WriteLog(QStringLiteral("DumpAL"));
    m_c.status.ShowStatus(QStringLiteral("Clear old records(IV)..."));
    m_c.status.ProcessEvents();
    DumpandClearAnnualLeave();
    return true;
}

void StaffCleanup::DumpandClearAnnualLeave() {
    ImporterStore& store = m_c.store;
    QString error;
    const auto nothing = [](const std::vector<QStringList>&) {};
    Step step = DumpAndDelete([&] { return store.ReadOrphanAnnualLeave(); },
                              [&] { return store.DeleteOrphanAnnualLeave(); }, QStringLiteral("Annle.$$$"),
                              nothing, &error);
    // The schedule step runs only when the annual-leave dump did not fail; either failure goes to
    // the log, not to Run's result.
    if (step != Step::DumpFailed)
        step = DumpAndDelete([&] { return store.ReadOrphanSchedule(); },
                             [&] { return store.DeleteOrphanSchedule(); }, QStringLiteral("Ssche.$$$"),
                             nothing, &error);
    if (step == Step::DumpFailed) m_c.log.WriteLog(QStringLiteral("<DumpAnnLeave>") + error);
}

} // namespace vp
