#pragma once
// The card and organisation merge: the access-control card table is exported into three text
// files (vm_depar.txt, vm_secti.txt, vm_cards.txt), departments, positions and the staging table
// usertmp are reloaded from them, and the staging rows are merged into cards and vm_cdext. New
// card holders get default attendance settings and an annual-leave row.
//
// Departments, the organisation tree, positions and the staging table are cleared and reloaded
// in one transaction after a successful export, so a table that cannot be read leaves the
// previous rows in place.

#include "importer/link_context.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace vp {

// Appends the double-quoted fields of line to fields: text outside quotes is ignored, a field runs
// to the next double quote or the end of the line, then the splitter skips to the next comma. A
// line of at most one character gives no fields.
void GetToken(const QString& line, QStringList& fields);

// The code of the rank-th (1-based) distinct upper-cased name: its first character and the rank
// as at least two upper-case hexadecimal digits ("S01", "P0A", "X100").
QString OrganCode(const QString& upperName, int rank);

class CardMerge {
  public:
    explicit CardMerge(LinkContext& context) : m_c(context) {}

    enum class Outcome { Merged, SystemPathError, Failed };
    // Runs the whole merge. cards is the card table as read at the start of the pass (nullptr
    // when it could not be read). processed gets the number of merged card holders; error the
    // reason of a Failed outcome.
    Outcome Run(const TableRead* cards, int* processed, QString* error);

    // Export: writes the three text files from the card table. False (error set) when the card
    // table could not be read.
    bool GetTheTextFiles(const TableRead* cards, QString* error);

    enum class Table { Department, JobTitle, Staging };
    // Inserts one row per line of the text file fileName (in the work folder).
    void AppendRec(Table table, const QString& fileName);
    // Organisation tree rebuilt from the departments.
    void UpdateOrganTreeEntry();
    // The organisation entries of VelmarP.ini emptied (LastPeriod "0") by one save; false with
    // error set when the file could not be written (it is then as it was).
    bool ClearINIOrganEntry(QString* error);

  private:
    struct QueuedPair {
        bool update = false;
        StagingRow row;
    };
    bool ReloadOrganisation(QString* error);
    std::vector<QueuedPair> StagingWalk();
    void IndexPhotos();
    void CopyPhoto(const QString& photo);
    void ExecuteQueued(const std::vector<QueuedPair>& pairs);
    QStringList NewCdextRow(const StagingRow& row) const;
    void OpenOtherTables();

    LinkContext& m_c;
    // The photo folders and the source folder's files by lower-case name, for one staging walk.
    QString m_photoFrom, m_photoTo;
    QHash<QString, QString> m_photos;
};

} // namespace vp
