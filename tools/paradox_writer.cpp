/*
 * Writes Paradox tables whose fields are all text through pxlib. WriteParadoxTable builds the
 * field array, creates the file and writes each row as one fixed-width record of concatenated
 * fields; WriteAccessTables builds the card table and two de-duplicated lists from card holders
 * and writes them in turn.
 */
#include "tools/paradox_writer.h"

extern "C" {
#include <paradox.h>
}

#include <QFile>
#include <cstring>

namespace vp {

bool WriteParadoxTable(const QString& path, const std::vector<ParadoxTextField>& fields,
                       const std::vector<QStringList>& rows) {
    // An existing file is removed so the table starts empty; the result of the removal is not
    // checked.
    QFile::remove(path);
    pxdoc_t* doc = PX_new();
    if (!doc) return false;
    std::vector<QByteArray> names;
    for (const ParadoxTextField& f : fields)
        names.push_back(f.name.toLatin1());
    // The library takes ownership of the field array and frees it with the document.
    auto* pxf = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * fields.size(), "fields"));
    // The record width is the sum of field lengths, e.g. 12+10+40+30+30+40+20 = 182 bytes for
    // Cards.db.
    int recordSize = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // PX_strdup places the names in the document's own allocation, freed with it.
        pxf[i].px_fname = PX_strdup(doc, names[i].constData());
        pxf[i].px_ftype = pxfAlpha;
        pxf[i].px_flen = fields[i].length;
        pxf[i].px_fdc = 0;
        recordSize += fields[i].length;
    }
    if (PX_create_file(doc, pxf, static_cast<int>(fields.size()), path.toLocal8Bit().constData(),
                       pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        return false;
    }
    // Set after creation and before the first record is written.
    PX_set_value(doc, "codepage", 1252);
    std::vector<char> record(static_cast<std::size_t>(recordSize));
    bool ok = true;
    for (const QStringList& row : rows) {
        // Zero-filling pads a value shorter than its field with NUL bytes.
        std::fill(record.begin(), record.end(), '\0');
        int offset = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Cut in bytes after Latin-1 conversion: a 45-character name in the 40-character Name
            // field keeps 40; a row with fewer values than fields leaves the rest zeroed.
            const QByteArray bytes = row.value(static_cast<qsizetype>(i)).toLatin1().left(fields[i].length);
            std::memcpy(record.data() + offset, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            offset += fields[i].length;
        }
        // A refused record does not stop the loop: later rows are still written and false is
        // returned.
        if (PX_put_record(doc, record.data()) < 0) ok = false;
    }
    PX_close(doc);
    PX_delete(doc);
    return ok;
}

bool WriteAccessTables(const QString& folder, const std::vector<AccessCardHolder>& holders) {
    const std::vector<ParadoxTextField> cardFields{
        {QStringLiteral("Staff_Number"), 12}, {QStringLiteral("Card_Number"), 10},
        {QStringLiteral("Name"), 40},         {QStringLiteral("User1"), 30},
        {QStringLiteral("User2"), 30},        {QStringLiteral("Spare1"), 40},
        {QStringLiteral("Remark"), 20}};
    std::vector<QStringList> cards;
    QStringList departments, positions;
    for (const AccessCardHolder& h : holders) {
        // User1 holds the department, User2 the position, Spare1 the photo; Remark stays empty.
        cards.push_back({h.staffNumber, h.cardNumber, h.name, h.department, h.position, h.photo, QString()});
        // Lists keep first-seen order, each name once.
        if (!departments.contains(h.department)) departments << h.department;
        if (!positions.contains(h.position)) positions << h.position;
    }
    const auto list = [](const QStringList& names) {
        std::vector<QStringList> rows;
        for (const QString& n : names)
            rows.push_back({n});
        return rows;
    };
    const std::vector<ParadoxTextField> listFields{{QStringLiteral("Description"), 30}};
    // && stops at the first failure, so the lists are not written when Cards.db fails.
    return WriteParadoxTable(folder + QStringLiteral("Cards.db"), cardFields, cards) &&
           WriteParadoxTable(folder + QStringLiteral("User1.db"), listFields, list(departments)) &&
           WriteParadoxTable(folder + QStringLiteral("user2.db"), listFields, list(positions));
}

} // namespace vp
