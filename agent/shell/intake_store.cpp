/*
 * Runs the intake's look-ups on one shared SqlQuery. First executes a select with every value
 * bound and leaves the query on its first row; the calling method copies the columns it selected,
 * then calls finish before the query runs another statement. A missing row gives nullopt and
 * leaves error unchanged, so a caller that starts with an empty error can tell a failure from an
 * empty result.
 */
#include "agent/shell/intake_store.h"

namespace vp {

bool IntakeStore::First(const QString& sql, const QVariantList& values, QString* error) {
    if (!m_query.Exec(sql, values)) {
        if (error) *error = m_query.error();
        return false;
    }
    if (m_query.next()) return true;
    // With no row, error is filled only when the query itself reports one, so an empty result set
    // is not treated as a failure.
    if (error && !m_query.error().isEmpty()) *error = m_query.error();
    m_query.finish();
    return false;
}

std::optional<IntakeStore::CardRow> IntakeStore::CardWhere(const QString& sql, const QString& value,
                                                           QString* error) {
    if (!First(sql, {value}, error)) return std::nullopt;
    // The braces fill CardRow in member order, so both card selects must list name, depart_code,
    // staff_number, card_type and photo in that order.
    CardRow row{m_query.Text(0), m_query.Text(1), m_query.Text(2), m_query.Text(3), m_query.Text(4)};
    m_query.finish();
    return row;
}

std::optional<IntakeStore::CardRow> IntakeStore::FindCard(const QString& card_number, QString* error) {
    return CardWhere(QStringLiteral("select name, depart_code, staff_number, card_type, photo from cards "
                                    "where card_number = ?"),
                     card_number, error);
}

std::optional<IntakeStore::CardRow> IntakeStore::FindStaffCard(const QString& staff_number, QString* error) {
    return CardWhere(QStringLiteral("select name, depart_code, staff_number, card_type, photo from cards "
                                    "where staff_number = ?"),
                     staff_number, error);
}

std::optional<QString> IntakeStore::TempCardHolder(const QString& card_number, const QString& stamp,
                                                   QString* error) {
    // stamp is bound twice, once for each bound. Descending order puts the latest start first and
    // rows with an empty start last; only that first row is read.
    if (!First(QStringLiteral("select staff_number from tempcard where tmpcard_number = ? "
                              "and (coalesce(start_datetime, '') = '' or substr(start_datetime, 1, 12) <= ?) "
                              "and (coalesce(end_datetime, '') = '' or substr(end_datetime, 1, 12) >= ?) "
                              "order by coalesce(start_datetime, '') desc"),
               {card_number, stamp, stamp}, error))
        return std::nullopt;
    const QString staff = m_query.Text(0);
    m_query.finish();
    return staff;
}

std::optional<QString> IntakeStore::DepartmentDesc(const QString& depart_code, QString* error) {
    if (!First(QStringLiteral("select Depart_desc from department where depart_code = ?"), {depart_code},
               error))
        return std::nullopt;
    const QString desc = m_query.Text(0);
    m_query.finish();
    return desc;
}

std::optional<IntakeStore::CardExtension> IntakeStore::FindCardExtension(const QString& staff_number,
                                                                         QString* error) {
    if (!First(QStringLiteral("select ot_entitled, on_shift from vm_cdext where staff_number = ?"),
               {staff_number}, error))
        return std::nullopt;
    CardExtension row{m_query.Text(0), m_query.Text(1)};
    m_query.finish();
    return row;
}

} // namespace vp
