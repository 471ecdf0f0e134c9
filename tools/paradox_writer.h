#pragma once
// Writes access-control tables (Paradox .DB files with text fields only) through the Paradox
// library's writer: the card table Cards.db and the lists User1.db and user2.db, for tests and
// for the demonstration site generator.

#include <QString>
#include <QStringList>
#include <vector>

namespace vp {

struct ParadoxTextField {
    QString name;
    int length = 0; // 1-255
};

// Creates path as a table of fields with one record per row (values cut to their field's length,
// written in code page 1252). False when the library refused.
bool WriteParadoxTable(const QString& path, const std::vector<ParadoxTextField>& fields,
                       const std::vector<QStringList>& rows);

// One card holder of the access-control card table.
struct AccessCardHolder {
    QString staffNumber, cardNumber, name, department, position, photo;
};

// Writes Cards.db (Staff_Number, Card_Number, Name, User1, User2, Spare1 and a few fields the
// importer does not read), User1.db and user2.db into folder (ending with "/").
bool WriteAccessTables(const QString& folder, const std::vector<AccessCardHolder>& holders);

} // namespace vp
