#pragma once
// What the steps of an import pass share: the settings, the attendance database's statements,
// the log, the window's status, the folders and the clock. Built by the pass for each run; the
// steps only read it (the store and the status are the objects they act through).

#include "common/clock.h"
#include "common/log.h"
#include "importer/access_tables.h"
#include "importer/importer_options.h"
#include "importer/importer_store.h"
#include "importer/link_status.h"

#include <QString>

namespace vp {

struct LinkContext {
    const ImporterOptions& options;
    ImporterStore& store;
    Logger& log;
    LinkStatus& status;
    const Clock& clock;
    QString programFolder; // VelmarP.ini, *.vmm, backup/; ends with "/"
    QString workFolder;    // the text and dump files (the current directory); ends with "/"
    TableReaderSettings reader;
};

} // namespace vp
