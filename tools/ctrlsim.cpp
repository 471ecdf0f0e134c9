// ctrlsim: a controller unit on loopback, for tests, demonstrations and sites without hardware.
// It listens for the agent's connection, answers a poll with its next due answer, or with ACK CR
// when none is due, answers any other text (a command, a notice) with ACK CR unless an answer was
// given for commands, and logs what passes.
//
//   ctrlsim [--port P] [--units N] [--log FILE] [--stamps] [--mute]
//           [--record LINE]... [--file FILE] [--stdin] [--misbehave U:MODE]...
//           [--clock-table ALIAS]
//
// --port 0 (the default) takes a free port; every unit's port is printed on standard output as
// "ctrlsim: unit U listening on 127.0.0.1:PORT". --units N listens for N units on consecutive
// ports (P, P+1, ...; with port 0 each takes a free port); they share one list of answers.
// --mute accepts the connection and never answers. --log appends one line per event to FILE
// ("U RECV text", "U SENT text", "U CONN", "U GONE", "U DROP", "U FLOOD" when a flood begins,
// "U STORED record" for a clocking stored with --clock-table; bytes outside printable ASCII as
// \xHH and the backslash as \\; "0 ADD line" when a line comes in on standard input); --stamps
// puts the monotonic time in milliseconds in front of each line.
//
// --clock-table ALIAS also writes every clock record it sends (type C, O or R, 22 characters or
// more) as a vm_tmclk row of the database ALIAS in the program folder (VELMARP_HOME), as a site's
// own clock-data collector does: the agent recomputes a staff-day from the stored clockings only.
//
// --misbehave U:MODE makes unit U a faulty unit that takes none of the answer lines:
//   flood        answers its first text with endless "ABCDEFGH" CR lines, as fast as they go
//   chatter[=N]  sends N (default 200) unsolicited "ABCDEFGH" CR lines a second, answers ACK CR
//   close        closes every connection as soon as it is made ("U DROP")
//   refuse       listens on no port: connections are refused (its port is still printed)
//   hang         accepts connections and never reads or answers anything
//
// An answer LINE (from --record, a --file line, or a line of standard input as it arrives):
//   RECORD             the text RECORD followed by CR (a clock record, for example)
//   +MS LINE           LINE, due MS milliseconds after the start
//   >LINE              LINE answers the next text that is not a poll
//   !nak               NAK CR
//   !raw ESCAPED       the bytes given (\r \n \0 \\ \xHH escapes), nothing added
//   !split RECORD      RECORD CR in two pieces, 50 ms apart
//   !delay MS RECORD   RECORD CR, MS milliseconds late
//   !garbage N         N bytes of noise without CR
//   !silent            no answer to this text
//   !drop              the connection is closed instead of an answer
//   !cut RECORD        the first half of RECORD, then the connection is reset
// Texts received are cut at CR; a text without CR counts as complete after 20 ms of quiet.

#include "common/program_options.h"
#include "platform/database.h"
#include "platform/program_folder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

QByteArray Escape(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (u >= 0x20 && u < 0x7f)
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

QByteArray Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == '0')
            out += '\0';
        else if (c == 'x' && i + 2 < text.size()) {
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(value);
                i += 2;
            } else {
                out += "\\x";
            }
        } else
            out += c;
    }
    return out;
}

enum class Fault { None, Flood, Chatter, Close, Refuse, Hang };

struct Misbehaviour {
    Fault fault = Fault::None;
    int perSecond = 200; // chatter lines a second
};

// Parses "U:MODE"; false when malformed.
bool ParseMisbehaviour(const QString& text, int& unit, Misbehaviour& m) {
    const QStringList parts = text.split(u':');
    bool ok = false;
    unit = parts.value(0).toInt(&ok);
    if (!ok || parts.size() != 2) return false;
    const QString mode = parts[1].section(u'=', 0, 0);
    const QString value = parts[1].section(u'=', 1);
    const std::pair<const char*, Fault> modes[] = {{"flood", Fault::Flood},
                                                   {"chatter", Fault::Chatter},
                                                   {"close", Fault::Close},
                                                   {"refuse", Fault::Refuse},
                                                   {"hang", Fault::Hang}};
    for (const auto& [name, fault] : modes)
        if (mode == QLatin1String(name)) m.fault = fault;
    if (m.fault == Fault::None) return false;
    if (m.fault == Fault::Chatter && !value.isEmpty()) m.perSecond = value.toInt(&ok);
    return ok && m.perSecond > 0 && m.perSecond <= 1000;
}

struct Answer {
    enum class Kind { Record, Raw, Split, Delay, Garbage, Silent, Drop, Cut } kind = Kind::Record;
    QByteArray bytes;
    int number = 0; // delay in ms, or the garbage size
    qint64 dueMs = 0;
    bool forCommand = false;
};

// Parses one answer line; false when it is malformed.
bool ParseAnswer(QByteArray line, Answer& answer) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith('+')) {
        const qsizetype blank = line.indexOf(' ');
        bool ok = false;
        answer.dueMs = line.mid(1, blank < 0 ? -1 : blank - 1).toLongLong(&ok);
        if (!ok || blank < 0) return false;
        line = line.mid(blank + 1);
    }
    if (line.startsWith('>')) {
        answer.forCommand = true;
        line = line.mid(1);
    }
    if (!line.startsWith('!')) {
        answer.kind = Answer::Kind::Record;
        answer.bytes = line + '\r';
        return !line.isEmpty();
    }
    const qsizetype blank = line.indexOf(' ');
    const QByteArray word = line.mid(1, blank < 0 ? -1 : blank - 1);
    const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
    if (word == "nak") {
        answer.kind = Answer::Kind::Raw;
        answer.bytes = QByteArray("\x15\r");
    } else if (word == "raw") {
        answer.kind = Answer::Kind::Raw;
        answer.bytes = Unescape(rest);
    } else if (word == "split" || word == "cut") {
        answer.kind = word == "split" ? Answer::Kind::Split : Answer::Kind::Cut;
        answer.bytes = rest + '\r';
    } else if (word == "delay") {
        const qsizetype b = rest.indexOf(' ');
        bool ok = false;
        answer.number = rest.left(b).toInt(&ok);
        if (!ok || b < 0) return false;
        answer.kind = Answer::Kind::Delay;
        answer.bytes = rest.mid(b + 1) + '\r';
    } else if (word == "garbage") {
        bool ok = false;
        answer.number = rest.toInt(&ok);
        if (!ok || answer.number < 0) return false;
        answer.kind = Answer::Kind::Garbage;
    } else if (word == "silent") {
        answer.kind = Answer::Kind::Silent;
    } else if (word == "drop") {
        answer.kind = Answer::Kind::Drop;
    } else {
        return false;
    }
    return true;
}

class Simulator;

// One controller unit: a listening port and at most one connection.
class Unit : public QObject {
  public:
    Unit(Simulator& sim, int number, Misbehaviour fault) : m_sim(sim), m_number(number), m_fault(fault) {
        connect(&m_server, &QTcpServer::newConnection, this, &Unit::Accept);
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(20);
        connect(&m_quiet, &QTimer::timeout, this, [this] { TextComplete(std::exchange(m_partial, {})); });
        m_chatter.setInterval(1000 / fault.perSecond);
        // Noise lines are not logged one by one.
        connect(&m_chatter, &QTimer::timeout, this, [this] {
            if (m_socket) m_socket->write(kNoise);
        });
    }
    bool Listen(quint16 port) {
        if (!m_server.listen(QHostAddress::LocalHost, port)) return false;
        m_port = m_server.serverPort();
        if (m_fault.fault == Fault::Refuse) m_server.close(); // the port was free: now nobody listens
        return true;
    }
    quint16 Port() const { return m_port; }
    QString ListenError() const { return m_server.errorString(); }

  private:
    static constexpr char kNoise[] = "ABCDEFGH\r";
    void Accept();
    void Read();
    void TextComplete(const QByteArray& text);
    void Send(const QByteArray& bytes);
    // Keeps the socket's send queue filled with noise lines (not logged one by one).
    void Flood();

    Simulator& m_sim;
    const int m_number;
    const Misbehaviour m_fault;
    quint16 m_port = 0;
    QTcpServer m_server;
    QTimer m_chatter;
    bool m_flooding = false;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_partial;
    QTimer m_quiet;
};

class Simulator {
  public:
    Simulator(QString logPath, bool stamps, bool mute)
        : m_logPath(std::move(logPath)), m_stamps(stamps), m_mute(mute) {
        m_clock.start();
    }
    void Log(int unit, const char* event, const QByteArray& bytes = {}) {
        if (m_logPath.isEmpty()) return;
        QByteArray line;
        if (m_stamps) {
            // The system-wide monotonic clock, so that other programs can compare with these stamps.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            line += QByteArray::number(double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, 'f', 3) + ' ';
        }
        line += QByteArray::number(unit) + ' ' + event;
        if (!bytes.isNull()) line += ' ' + Escape(bytes);
        QFile file(m_logPath);
        if (file.open(QIODevice::Append)) file.write(line + '\n');
    }
    void Add(const Answer& answer) { (answer.forCommand ? m_commandAnswers : m_answers).push_back(answer); }
    // Stores the clock records sent from now on in the vm_tmclk table of alias.
    bool OpenClockTable(const QString& alias) {
        QString error;
        if (!vp::OpenDatabase(QStringLiteral("clock"), vp::ProgramFolder(), alias, vp::OpenMode::ExistingOnly,
                              std::nullopt, &error)) {
            std::fprintf(stderr, "ctrlsim: %s\n", qPrintable(error));
            return false;
        }
        m_clockTable = true;
        return true;
    }
    // A clock record sent by unit, as the site's collector stores it (staff number by card).
    void StoreClocking(int unit, const QByteArray& text) {
        const QByteArray record = text.left(text.indexOf('\r'));
        if (!m_clockTable || record.size() < 22 || !QByteArray("COR").contains(record[0])) return;
        const QByteArray yy = record.mid(3, 2);
        const QString date = QLatin1String(yy < "90" ? "20" : "19") + QLatin1String(record.mid(3, 6));
        const QString card = QString::fromLatin1(record.mid(13, 6));
        const QString io = QByteArray("0<").contains(record[19]) ? QStringLiteral("I") : QStringLiteral("O");
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("clock"));
        const auto insert = [&](QSqlQuery& q) {
            q.prepare(QStringLiteral("insert into vm_tmclk values((select staff_number from cards where "
                                     "card_number=?),?,?,'000',?,?,'N','00','C',?,'ctrlsim')"));
            for (const QVariant& value :
                 {QVariant(card), QVariant(date), QVariant(QString::fromLatin1(record.mid(9, 4))),
                  QVariant(io), QVariant(card), QVariant(QStringLiteral("%1").arg(unit, 2, 10, QChar(u'0')))})
                q.addBindValue(value);
            return q.exec();
        };
        QString error;
        bool stored = false;
        {
            QSqlQuery q(db);
            stored = insert(q);
            if (!stored) error = q.lastError().text();
        }
        // A collector outlives a restart of the server: the connection is opened again once.
        if (!stored && vp::ReopenDatabase(db, &error)) {
            QSqlQuery again(db);
            stored = insert(again);
            if (!stored) error = again.lastError().text();
        }
        if (stored) {
            Log(unit, "STORED", record);
        } else {
            std::fprintf(stderr, "ctrlsim: vm_tmclk: %s\n", qPrintable(error));
        }
    }
    bool Mute() const { return m_mute; }
    // The next due answer to a poll or to another text, if any.
    std::optional<Answer> Next(bool poll) {
        std::deque<Answer>& answers = poll ? m_answers : m_commandAnswers;
        if (answers.empty() || answers.front().dueMs > m_clock.elapsed()) return std::nullopt;
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

  private:
    QString m_logPath;
    bool m_stamps;
    bool m_mute;
    bool m_clockTable = false;
    QElapsedTimer m_clock;
    std::deque<Answer> m_answers;
    std::deque<Answer> m_commandAnswers;
};

void Unit::Accept() {
    while (QTcpSocket* incoming = m_server.nextPendingConnection()) {
        if (m_socket) m_socket->abort();
        m_socket = incoming;
        m_partial.clear();
        incoming->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(incoming, &QTcpSocket::disconnected, this, [this, incoming] {
            m_sim.Log(m_number, "GONE");
            incoming->deleteLater();
        });
        m_sim.Log(m_number, "CONN");
        m_flooding = false;
        if (m_fault.fault == Fault::Close) {
            m_sim.Log(m_number, "DROP");
            incoming->disconnectFromHost();
            continue;
        }
        if (m_fault.fault == Fault::Hang) continue;
        connect(incoming, &QTcpSocket::readyRead, this, &Unit::Read);
        connect(incoming, &QTcpSocket::bytesWritten, this, &Unit::Flood);
        if (m_fault.fault == Fault::Chatter) m_chatter.start();
    }
}

void Unit::Flood() {
    if (!m_flooding || !m_socket || m_socket->bytesToWrite() > 64 * 1024) return;
    QByteArray lines;
    for (int i = 0; i < 4096; ++i)
        lines += kNoise;
    m_socket->write(lines);
}

void Unit::Read() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_socket) return;
    m_partial += socket->readAll();
    qsizetype cr;
    while ((cr = m_partial.indexOf('\r')) >= 0) {
        const QByteArray text = m_partial.left(cr + 1);
        m_partial.remove(0, cr + 1);
        TextComplete(text);
        if (!m_socket) return;
    }
    if (m_partial.isEmpty())
        m_quiet.stop();
    else
        m_quiet.start();
}

void Unit::Send(const QByteArray& bytes) {
    if (!m_socket) return;
    m_socket->write(bytes);
    m_socket->flush();
    m_sim.Log(m_number, "SENT", bytes);
}

void Unit::TextComplete(const QByteArray& text) {
    m_sim.Log(m_number, "RECV", text);
    if (m_sim.Mute()) return;
    if (m_fault.fault == Fault::Flood) {
        if (!m_flooding) m_sim.Log(m_number, "FLOOD");
        m_flooding = true;
        Flood();
        return;
    }
    if (m_fault.fault != Fault::None) {
        Send(QByteArray("\x06\r"));
        return;
    }
    const std::optional<Answer> next = m_sim.Next(text == QByteArray("\x01\r"));
    if (!next) {
        Send(QByteArray("\x06\r"));
        return;
    }
    const Answer& a = *next;
    QPointer<QTcpSocket> socket = m_socket;
    switch (a.kind) {
    case Answer::Kind::Record:
        m_sim.StoreClocking(m_number, a.bytes);
        Send(a.bytes);
        break;
    case Answer::Kind::Raw:
        Send(a.bytes);
        break;
    case Answer::Kind::Split: {
        const qsizetype half = a.bytes.size() / 2;
        Send(a.bytes.left(half));
        const QByteArray second = a.bytes.mid(half);
        QTimer::singleShot(50, this, [this, socket, second] {
            if (socket && socket == m_socket) Send(second);
        });
        break;
    }
    case Answer::Kind::Delay: {
        const QByteArray bytes = a.bytes;
        QTimer::singleShot(a.number, this, [this, socket, bytes] {
            if (socket && socket == m_socket) Send(bytes);
        });
        break;
    }
    case Answer::Kind::Garbage: {
        QByteArray noise(a.number, '\0');
        QRandomGenerator random(7);
        for (char& c : noise) {
            c = char(random.bounded(256));
            if (c == '\r') c = '\n';
        }
        Send(noise);
        break;
    }
    case Answer::Kind::Silent:
        break;
    case Answer::Kind::Drop:
        m_sim.Log(m_number, "DROP");
        m_socket->disconnectFromHost();
        break;
    case Answer::Kind::Cut:
        Send(a.bytes.left(a.bytes.size() / 2));
        m_sim.Log(m_number, "RESET");
        m_socket->abort();
        break;
    }
}

bool AddLine(Simulator& sim, const QByteArray& line) {
    if (line.trimmed().isEmpty()) return true;
    Answer answer;
    if (!ParseAnswer(line, answer)) {
        std::fprintf(stderr, "ctrlsim: cannot read the answer line [%s]\n", Escape(line).constData());
        return false;
    }
    sim.Add(answer);
    return true;
}

} // namespace

constexpr char kUsage[] =
    "ctrlsim [--port P] [--units N] [--log FILE] [--stamps] [--mute] [--record LINE]...\n"
    "               [--file FILE] [--stdin]";

int main(int argc, char* argv[]) {
    if (const auto code = vp::AnswerProgramOptions(
            argc, argv,
            {.name = "ctrlsim",
             .usage = kUsage,
             .details = "Controller units on loopback, on consecutive ports from P (0: any free port): each\n"
                        "answers the agent's polls with the answer lines of --record, --file or standard\n"
                        "input (--stdin), logs what passes (--log, --stamps), or never answers (--mute).",
             .ownOptions = {"--port", "--units", "--log", "--stamps", "--mute", "--record", "--file",
                            "--stdin"}}))
        return *code;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("First port (0: any free port)."), QStringLiteral("P"),
         QStringLiteral("0")},
        {QStringLiteral("units"), QStringLiteral("Units on consecutive ports."), QStringLiteral("N"),
         QStringLiteral("1")},
        {QStringLiteral("log"), QStringLiteral("Log file of what passes."), QStringLiteral("FILE")},
        {QStringLiteral("stamps"), QStringLiteral("Monotonic milliseconds in front of log lines.")},
        {QStringLiteral("mute"), QStringLiteral("Accept and never answer.")},
        {QStringLiteral("record"), QStringLiteral("An answer line (repeatable)."), QStringLiteral("LINE")},
        {QStringLiteral("file"), QStringLiteral("A file of answer lines."), QStringLiteral("FILE")},
        {QStringLiteral("stdin"), QStringLiteral("Answer lines from standard input as they arrive.")},
        {QStringLiteral("misbehave"), QStringLiteral("Unit U misbehaves (repeatable)."),
         QStringLiteral("U:MODE")},
        {QStringLiteral("clock-table"), QStringLiteral("Store the clock records sent in vm_tmclk of ALIAS."),
         QStringLiteral("ALIAS")},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return vp::UsageError("ctrlsim", parser.errorText().toStdString(), kUsage);
    if (!parser.positionalArguments().isEmpty())
        return vp::UsageError(
            "ctrlsim", "unexpected argument '" + parser.positionalArguments()[0].toStdString() + "'", kUsage);

    Simulator sim(parser.value(QStringLiteral("log")), parser.isSet(QStringLiteral("stamps")),
                  parser.isSet(QStringLiteral("mute")));
    if (parser.isSet(QStringLiteral("clock-table")) &&
        !sim.OpenClockTable(parser.value(QStringLiteral("clock-table"))))
        return 2;
    for (const QString& line : parser.values(QStringLiteral("record")))
        if (!AddLine(sim, line.toLatin1())) return 2;
    if (parser.isSet(QStringLiteral("file"))) {
        QFile file(parser.value(QStringLiteral("file")));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ctrlsim: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        while (!file.atEnd())
            if (!AddLine(sim, file.readLine())) return 2;
    }

    bool ok = false;
    const int units = parser.value(QStringLiteral("units")).toInt(&ok);
    const int firstPort = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || units < 1 || units > 16 || firstPort < 0 || firstPort > 65535) {
        return vp::UsageError("ctrlsim", "--port must be 0 to 65535 and --units 1 to 16", kUsage);
    }
    std::map<int, Misbehaviour> faults;
    for (const QString& text : parser.values(QStringLiteral("misbehave"))) {
        int unit = 0;
        Misbehaviour m;
        if (!ParseMisbehaviour(text, unit, m)) {
            return vp::UsageError("ctrlsim", "cannot read --misbehave " + text.toStdString(), kUsage);
        }
        faults[unit] = m;
    }
    std::vector<std::unique_ptr<Unit>> listening;
    for (int n = 1; n <= units; ++n) {
        auto unit = std::make_unique<Unit>(sim, n, faults[n]);
        const quint16 port = firstPort == 0 ? 0 : quint16(firstPort + n - 1);
        if (!unit->Listen(port)) {
            std::fprintf(stderr, "ctrlsim: cannot listen on port %d: %s\n", int(port),
                         qPrintable(unit->ListenError()));
            return 1;
        }
        std::printf("ctrlsim: unit %d listening on 127.0.0.1:%d\n", n, int(unit->Port()));
        listening.push_back(std::move(unit));
    }
    std::fflush(stdout);

    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    if (parser.isSet(QStringLiteral("stdin"))) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            pending.append(buffer, n);
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                if (AddLine(sim, pending.left(nl))) sim.Log(0, "ADD", pending.left(nl));
                pending.remove(0, nl + 1);
            }
        });
    }
    return app.exec();
}
