#pragma once
// The served month view: a small web server over a read-only connection to the attendance
// database. "/" is the month page (filters in its query), "/api/month?from=&to=" the grid's data
// and "/api/day?staff=&date=" a day's explanation, both as JSON. Only GET is answered; every
// request value is checked before it is used and reaches SQL bound; nothing is read from a file
// path named by a request. The view has no login: it is bound to loopback unless told otherwise.
// Main thread only (requests are answered in turn on the one connection).

#include "agent/records/agent_options.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QString>

namespace vp {

class MonthServer {
  public:
    // folder is the program folder (with the site's options); the connection is opened on alias.
    MonthServer(const QString& folder, const QString& alias);
    ~MonthServer();
    // Opens the database read-only and listens on address:port (0: any free port); false with
    // error set. Port() then gives the port listened on.
    bool Start(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const { return m_port; }

  private:
    QHttpServerResponse Month(const QHttpServerRequest& request);
    QHttpServerResponse MonthData(const QHttpServerRequest& request);
    QHttpServerResponse Day(const QHttpServerRequest& request);

    const QString m_folder, m_alias;
    const AgentOptions m_site;
    QHttpServer m_server;
    quint16 m_port = 0;
};

} // namespace vp
