#pragma once
// What the controller link reads from the attendance database: the controller units of M_Server.
// The statements live here only; callers get rows of text. One store per connection, used on the
// thread that owns the connection.

#include "platform/sql_query.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

namespace vp {

class ControllerStore {
  public:
    // One M_Server row as stored (no check of the values).
    struct ServerRow {
        QString unit_no, IP_Address, Port;
    };

    explicit ControllerStore(const QSqlDatabase& db) : m_query(db) {}

    // Every row of M_Server, or nullopt when the table cannot be read (error() tells why).
    std::optional<std::vector<ServerRow>> LoadServerUnits();
    QString error() const { return m_error; }

  private:
    SqlQuery m_query;
    QString m_error;
};

} // namespace vp
