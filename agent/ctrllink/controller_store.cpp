/*
 * Runs the M_Server query on the store's connection and returns every row as text, or nullopt with
 * error() set when the query or reading its rows fails.
 */
#include "agent/ctrllink/controller_store.h"

namespace vp {

std::optional<std::vector<ControllerStore::ServerRow>> ControllerStore::LoadServerUnits() {
    m_error.clear();
    if (!m_query.Exec(QStringLiteral("Select unit_no, IP_Address, Port from M_Server"))) {
        m_error = m_query.error();
        return std::nullopt;
    }
    std::vector<ServerRow> rows;
    while (m_query.next())
        rows.push_back({m_query.Text(0), m_query.Text(1), m_query.Text(2)});
    if (!m_query.error().isEmpty()) m_error = m_query.error();
    m_query.finish();
    if (!m_error.isEmpty()) return std::nullopt;
    return rows;
}

} // namespace vp
