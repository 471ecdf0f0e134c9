#pragma once
// Departed staff: card holders that the access-control side no longer has (not in usertmp) are
// removed with their extension rows, attendance days, annual leave and shift schedule. Every
// removed row except attendance days is first appended to a dump file in the work folder
// (_Cards.$$$, _Cdext.$$$, Annle.$$$, Ssche.$$$) and flushed to the disk; a dump that cannot be
// written stops the delete it belongs to.

#include "importer/link_context.h"

#include <QString>

namespace vp {

class StaffCleanup {
  public:
    explicit StaffCleanup(LinkContext& context) : m_c(context) {}

    // Runs the clean-up. False with error set when a card or extension dump could not be written
    // (the pass then ends); the rows of that step stay.
    bool Run(QString* error);

    // Annual-leave and schedule rows whose staff number has no cards row: dumped, then deleted.
    void DumpandClearAnnualLeave();

  private:
    enum class Step { Done, Nothing, DumpFailed };
    // Reads rows, appends them to dumpFile, deletes them; one transaction. onRow logs each row.
    template <typename Read, typename Delete, typename OnRows>
    Step DumpAndDelete(Read read, Delete del, const QString& dumpFile, OnRows onRows, QString* error);

    LinkContext& m_c;
};

} // namespace vp
