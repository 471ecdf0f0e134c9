/*
 * Answers the served month view's three routes on one QHttpServer. Every handler runs through
 * GetOnly, which refuses other methods and turns a BadValue thrown by the request parsers into a
 * plain 400 answer. Month and MonthData parse the range and the filter, read the stored days
 * through ReadRange, filter them and render HTML or JSON; Day checks staff and date and passes
 * them to ExplainDay. Every handler looks the connection up by kConnection, so Start must open it
 * before any request is answered, and the destructor closes it.
 */
#include "tools/monthview/month_server.h"

#include "common/text_values.h"
#include "platform/database.h"
#include "tools/monthview/day_explanation.h"
#include "tools/monthview/month_grid.h"
#include "tools/monthview/view_store.h"
#include "tools/staffday/staff_day_calculation.h"

#include <QDate>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QUrlQuery>
#include <optional>

namespace vp {

namespace {

using Status = QHttpServerResponse::StatusCode;

// The one name under which Start opens the connection and the handlers and destructor look it up;
// they must all agree.
const QString kConnection = QStringLiteral("monthview");
// The range is counted inclusively (f.daysTo(t) + 1), so a range of 368 days is refused and one of
// 367 passes.
constexpr qint64 kMostDays = 367;
// Counted in UTF-16 units of the decoded value, checked before the value is used anywhere.
constexpr qsizetype kLongestText = 100;

// A newline is appended so the answer ends a line in a terminal.
QHttpServerResponse Plain(const QString& message, Status status) {
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), (message + u'\n').toUtf8(),
                               status);
}

// Status is left at the constructor's default, 200.
QHttpServerResponse Json(const QJsonObject& object) {
    return QHttpServerResponse(QByteArrayLiteral("application/json"),
                               QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A request value that is not one: the plain sentence of a 400 answer.
struct BadValue {
    // Sent back as the whole body of the 400 answer, so it names the request value at fault.
    QString message;
};

// A date of the request as YYYYMMDD or YYYY-MM-DD (what a date field sends).
QDate RequestDate(const QString& name, const QString& value) {
    // Ten characters are read as ISO YYYY-MM-DD, anything else through ParseYmd; the result is
    // returned only once the length check below has passed.
    const QDate date = value.size() == 10 ? QDate::fromString(value, Qt::ISODate) : ParseYmd(value);
    // Only 8 or 10 characters pass; a 9-character value is refused here whatever it parsed to.
    if (value.size() != 8 && value.size() != 10)
        throw BadValue{name + QStringLiteral(" must be a date YYYYMMDD")};
    // A well-formed but impossible date, e.g. "2023-02-30" read as ISO, gives an invalid QDate and
    // is refused.
    if (!date.isValid()) throw BadValue{name + QStringLiteral(" '%1' is not a date").arg(value)};
    return date;
}

// A missing query item gives an empty string, which callers take as "not given".
QString RequestText(const QUrlQuery& query, const QString& name) {
    const QString value = query.queryItemValue(name, QUrl::FullyDecoded);
    if (value.size() > kLongestText) throw BadValue{name + QStringLiteral(" is too long")};
    // Other_Control covers characters such as tab and newline, so a value holding one is refused
    // with 400.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw BadValue{name + QStringLiteral(" holds control characters")};
    return value;
}

// The range a request asks for: from and to, or a month (YYYY-MM), or last month.
std::pair<QDate, QDate> RequestRange(const QUrlQuery& query) {
    // All three are read first, so each is length- and control-checked even when it is not used.
    const QString from = RequestText(query, QStringLiteral("from"));
    const QString to = RequestText(query, QStringLiteral("to"));
    const QString month = RequestText(query, QStringLiteral("month"));
    // An explicit from/to pair wins over month; giving only one of the two is a 400, not a
    // fall-back to month.
    if (!from.isEmpty() || !to.isEmpty()) {
        if (from.isEmpty() || to.isEmpty()) throw BadValue{QStringLiteral("from and to are both needed")};
        const QDate f = RequestDate(QStringLiteral("from"), from), t = RequestDate(QStringLiteral("to"), to);
        if (t < f) throw BadValue{QStringLiteral("to is before from")};
        if (f.daysTo(t) + 1 > kMostDays)
            throw BadValue{
                QStringLiteral("the range has %1 days; at most %2").arg(f.daysTo(t) + 1).arg(kMostDays)};
        return {f, t};
    }
    QDate first;
    if (!month.isEmpty()) {
        // "2024-13" becomes "2024-13-01", which ISO parsing rejects.
        first = QDate::fromString(month + QStringLiteral("-01"), Qt::ISODate);
        // Both the exact length of 7 and a valid first day are required.
        if (month.size() != 7 || !first.isValid()) throw BadValue{QStringLiteral("month must be YYYY-MM")};
    } else {
        const QDate today = QDate::currentDate();
        // The default is the calendar month before today; in January, addMonths(-1) gives December
        // of the year before.
        first = QDate(today.year(), today.month(), 1).addMonths(-1);
    }
    // The last day is the first of the next month less one, so a leap February ends on the 29th.
    return {first, first.addMonths(1).addDays(-1)};
}

MonthFilter RequestFilter(const QUrlQuery& query) {
    MonthFilter filter;
    // The search is trimmed; the department is matched as given.
    filter.search = RequestText(query, QStringLiteral("q")).trimmed();
    filter.department = RequestText(query, QStringLiteral("dept"));
    // x may repeat; each value must be a key of kExceptions and its mark is OR'd in, so a repeated
    // key only sets the same bit again.
    for (const QString& key : query.allQueryItemValues(QStringLiteral("x"), QUrl::FullyDecoded)) {
        const auto e = std::find_if(std::begin(kExceptions), std::end(kExceptions),
                                    [&](const ExceptionName& x) { return key == QLatin1String(x.key); });
        if (e == std::end(kExceptions))
            throw BadValue{QStringLiteral("x '%1' is not an exception").arg(key.left(20))};
        filter.exceptions |= e->mark;
    }
    return filter;
}

// Runs answer for a GET request; any other method is refused, a bad value answered 400.
template <typename Answer> QHttpServerResponse GetOnly(const QHttpServerRequest& request, Answer&& answer) {
    // The method is checked before the query is parsed, so a POST with bad values still gets 405.
    if (request.method() != QHttpServerRequest::Method::Get) {
        QHttpServerResponse refused =
            Plain(QStringLiteral("Only GET is answered."), Status::MethodNotAllowed);
        // A 405 answer names the methods allowed.
        refused.setHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
        return refused;
    }
    try {
        // Only BadValue is caught here; any other exception leaves GetOnly.
        return answer(request.query());
    } catch (const BadValue& bad) {
        return Plain(bad.message, Status::BadRequest);
    }
}

// The stored days of the range, from the view's read-only connection.
bool ReadRange(const QDate& from, const QDate& to, std::vector<StoredStaff>& rows, QString* error) {
    // open=false only looks up the connection Start opened; dates go as yyyyMMdd text.
    return ReadAttendance(QSqlDatabase::database(kConnection, false),
                          from.toString(QStringLiteral("yyyyMMdd")), to.toString(QStringLiteral("yyyyMMdd")),
                          rows, error);
}

// A read failure is the server's fault, hence 500 rather than 400.
QHttpServerResponse ReadFailed(const QString& error) {
    return Plain(QStringLiteral("The attendance could not be read: ") + error, Status::InternalServerError);
}

} // namespace

// Site options are read once from the folder, here; routes and the missing handler are set before
// Start listens.
MonthServer::MonthServer(const QString& folder, const QString& alias)
    : m_folder(folder), m_alias(alias), m_site(ReadSiteOptions(folder)) {
    m_server.route(QStringLiteral("/"), [this](const QHttpServerRequest& r) { return Month(r); });
    m_server.route(QStringLiteral("/api/month"),
                   [this](const QHttpServerRequest& r) { return MonthData(r); });
    m_server.route(QStringLiteral("/api/day"), [this](const QHttpServerRequest& r) { return Day(r); });
    // Any path other than the three routes gets a plain 404.
    m_server.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QByteArrayLiteral("Not found.\n"), QByteArrayLiteral("text/plain; charset=utf-8"),
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

MonthServer::~MonthServer() {
    CloseDatabase(kConnection);
}

// The database is opened before listening, so no request can arrive before the connection exists.
bool MonthServer::Start(const QHostAddress& address, quint16 port, QString* error) {
    if (!OpenReadOnlyDatabase(kConnection, m_folder, m_alias, error)) return false;
    // listen gives the port actually bound, or 0 on failure; with port 0 the system picks one and
    // m_port records it.
    m_port = m_server.listen(address, port);
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on %1 port %2").arg(address.toString()).arg(port);
        return false;
    }
    return true;
}

QHttpServerResponse MonthServer::Month(const QHttpServerRequest& request) {
    return GetOnly(request, [this](const QUrlQuery& query) {
        const auto [from, to] = RequestRange(query);
        PageSettings settings;
        // The filter is parsed before the read, so a bad filter is answered 400 without touching
        // the database.
        settings.filter = RequestFilter(query);
        std::vector<StoredStaff> rows;
        QString error;
        if (!ReadRange(from, to, rows, &error)) return ReadFailed(error);
        settings.served = true;
        settings.workedIncludesOvertime = !m_site.WorkHrExcOT;
        // Departments come from the unfiltered rows, so the form offers every department of the
        // range, not only the one chosen.
        settings.departments = Departments(rows);
        // Taken before FilterRows, so the page can show how many staff the filter left out.
        settings.staffTotal = qsizetype(rows.size());
        return QHttpServerResponse(
            QByteArrayLiteral("text/html; charset=utf-8"),
            MonthPage(FilterRows(std::move(rows), settings.filter), from, to, settings));
    });
}

QHttpServerResponse MonthServer::MonthData(const QHttpServerRequest& request) {
    // Captures nothing: the JSON needs none of the site options.
    return GetOnly(request, [](const QUrlQuery& query) {
        const auto [from, to] = RequestRange(query);
        const MonthFilter filter = RequestFilter(query);
        std::vector<StoredStaff> rows;
        QString error;
        if (!ReadRange(from, to, rows, &error)) return ReadFailed(error);
        return Json(MonthJson(FilterRows(std::move(rows), filter), from, to));
    });
}

QHttpServerResponse MonthServer::Day(const QHttpServerRequest& request) {
    return GetOnly(request, [this](const QUrlQuery& query) {
        // A staff value of only spaces counts as missing.
        const QString staff = RequestText(query, QStringLiteral("staff")).trimmed();
        if (staff.isEmpty()) throw BadValue{QStringLiteral("staff is needed")};
        const QString date = RequestText(query, QStringLiteral("date"));
        // Only YYYYMMDD is taken here, unlike RequestDate's ISO form.
        if (date.size() != 8) throw BadValue{QStringLiteral("date must be a date YYYYMMDD")};
        // A well-formed but impossible date is answered 404, not 400.
        if (!ParseYmd(date).isValid())
            return Plain(QStringLiteral("There is no date %1.").arg(date), Status::NotFound);
        QString problem;
        const std::optional<QJsonObject> explanation =
            ExplainDay(QSqlDatabase::database(kConnection, false), m_site, m_folder, staff, date, &problem);
        // problem says why the day has no explanation.
        if (!explanation) return Plain(problem, Status::NotFound);
        return Json(*explanation);
    });
}

} // namespace vp
