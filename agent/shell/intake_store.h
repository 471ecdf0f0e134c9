#pragma once
// What the live clock intake reads from the attendance database to name the holder of a card:
// cards, tempcard, department and vm_cdext. The statements live here only, every value bound.
// A look-up gives nullopt when there is no row; a failed statement gives nullopt and sets error.
// One store per connection, on the thread that owns it.

#include "platform/sql_query.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace vp {

class IntakeStore {
  public:
    struct CardRow {
        QString name, depart_code, staff_number, card_type, photo;
    };
    struct CardExtension {
        QString ot_entitled, on_shift;
    };

    explicit IntakeStore(const QSqlDatabase& db) : m_query(db) {}

    // The cards row of a card number.
    std::optional<CardRow> FindCard(const QString& card_number, QString* error);
    // The cards row of a staff number.
    std::optional<CardRow> FindStaffCard(const QString& staff_number, QString* error);
    // The staff number that holds temporary card card_number at stamp ("yyyymmddhhmm"): a
    // tempcard row whose start_datetime is empty or not after stamp and whose end_datetime is
    // empty or not before it (both compared as texts on their first 12 characters); of several,
    // the one that started last.
    std::optional<QString> TempCardHolder(const QString& card_number, const QString& stamp, QString* error);
    // Depart_desc of a department code.
    std::optional<QString> DepartmentDesc(const QString& depart_code, QString* error);
    // ot_entitled and on_shift of a staff number.
    std::optional<CardExtension> FindCardExtension(const QString& staff_number, QString* error);

  private:
    // Runs a select; true when it stands on a first row. A failure fills error.
    bool First(const QString& sql, const QVariantList& values, QString* error);
    std::optional<CardRow> CardWhere(const QString& sql, const QString& value, QString* error);

    SqlQuery m_query;
};

} // namespace vp
