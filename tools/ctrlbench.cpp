// ctrlbench: measures the live clock path of a running agent (server mode) with ctrlsim as its
// units (any unit of ctrlsim that answers a poll sends the record), playing the launcher that asks
// "OLD" every 50 ms. For each record it takes the time
// ctrlsim sent it (from ctrlsim's stamped log), the time its staff-day's vm_attnd row appeared, and
// the time the "DLO" answer with the record came; it prints the percentiles of both latencies.
//
//   ctrlbench latency --sim-log FILE --records N --date YYYYMMDD [--first-staff K]
//       feeds records through ctrlsim's standard input (ctrlbench's own standard output, so run
//       it as "ctrlbench ... | ctrlsim --stdin --stamps --log FILE"); staff E<K..>, cards 100000+K
//   ctrlbench idle --pid PID --seconds S
//       prints the CPU time of process PID over S seconds as a share of one core
//   ctrlbench units --first-port P --count N
//       makes M_Server hold units 1 to N on 127.0.0.1, ports P, P+1, ...
//
// The database is the alias of VelmarP.ini's [Database] DBAlias ("VelmarPlus") under VELMARP_HOME.

#include "common/launch_guard.h"
#include "common/program_options.h"
#include "platform/database.h"
#include "platform/mailbox_block.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kUsage[] = "ctrlbench latency --sim-log FILE --records N --date YYYYMMDD [--first-staff K]\n"
                          "       ctrlbench idle --pid PID --seconds S\n"
                          "       ctrlbench units --first-port P --count N";

int Usage(const QString& problem) {
    return vp::UsageError("ctrlbench", problem.toStdString(), kUsage);
}

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString Arg(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// The stamp of ctrlsim's "U SENT record" line, or a negative number when there is none yet.
double SentAt(const QString& logPath, const QByteArray& record) {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray needle = " SENT " + record + "\\x0d";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.endsWith(needle)) return line.left(line.indexOf(' ')).toDouble();
    return -1;
}

void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::fprintf(stderr, "%-28s n=%zu  p50=%.1f ms  p90=%.1f ms  p99=%.1f ms  max=%.1f ms\n", what, ms.size(),
                 at(0.50), at(0.90), at(0.99), ms.back());
}

bool OpenBenchDatabase() {
    QString error;
    if (vp::OpenDatabase("bench", vp::ProgramFolder(), "VelmarPlus", vp::OpenMode::ExistingOnly, std::nullopt,
                         &error))
        return true;
    std::fprintf(stderr, "ctrlbench: %s\n", qPrintable(error));
    return false;
}

// Waits for the agent's mailbox answer and for a unit's first poll.
bool WaitForAgent(vp::MailboxBlock& block, const QString& simLog) {
    const double start = NowMs();
    block.WriteText("WNM");
    while (!block.ReadText().startsWith("CRV"))
        if (NowMs() - start > 60000)
            return false;
        else
            QThread::msleep(10);
    for (;;) {
        QFile file(simLog);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(" RECV ")) return true;
        if (NowMs() - start > 60000) return false;
        QThread::msleep(10);
    }
}

int Units(const QStringList& args) {
    const int first = Arg(args, "--first-port").toInt();
    const int count = Arg(args, "--count", "1").toInt();
    if (first < 1 || first > 65535) return Usage(QStringLiteral("--first-port must be a port number"));
    if (count < 1 || count > 16) return Usage(QStringLiteral("--count must be 1 to 16"));
    if (!OpenBenchDatabase()) return 1;
    QSqlQuery q(QSqlDatabase::database("bench"));
    if (!q.exec("delete from M_Server")) return 1;
    for (int unit = 1; unit <= count; ++unit) {
        q.prepare("insert into M_Server (unit_no, IP_Address, Port) values (?, '127.0.0.1', ?)");
        q.addBindValue(unit);
        q.addBindValue(QString::number(first + unit - 1));
        if (!q.exec()) return 1;
    }
    return 0;
}

int Latency(const QStringList& args) {
    const QString simLog = Arg(args, "--sim-log");
    const int records = Arg(args, "--records", "100").toInt();
    const int firstStaff = Arg(args, "--first-staff", "1").toInt();
    const QString date = Arg(args, "--date");
    if (simLog.isEmpty()) return Usage(QStringLiteral("latency needs --sim-log FILE"));
    if (date.size() != 8) return Usage(QStringLiteral("latency needs --date YYYYMMDD"));
    if (records < 1) return Usage(QStringLiteral("--records must be at least 1"));

    vp::MailboxBlock block;
    if (block.Open(vp::MailboxName(), vp::kMailboxSize) != vp::MailboxBlock::Status::Mapped) return 1;
    if (!OpenBenchDatabase()) return 1;
    if (!WaitForAgent(block, simLog)) {
        std::fputs("ctrlbench: the agent or its units did not come up\n", stderr);
        return 1;
    }
    QSqlQuery row(QSqlDatabase::database("bench"));
    row.prepare("select count(*) from vm_attnd where staff_number=? and at_date=?");

    std::vector<double> toRow, toAnswer;
    for (int i = 0; i < records; ++i) {
        const int s = firstStaff + i;
        const QString staff = QStringLiteral("E%1").arg(s, 5, 10, QLatin1Char('0'));
        const QByteArray record =
            "C01" + date.mid(2).toLatin1() + "0815" + QByteArray::number(100000 + s) + "0000";
        // A pause of 100-300 ms puts each record at another point of the polling cycles.
        QThread::msleep(ulong(100 + (s * 37) % 200));
        std::printf("%s\n", record.constData());
        std::fflush(stdout);

        double rowAt = -1, answerAt = -1, nextOld = 0;
        bool asked = false;
        const double start = NowMs();
        while (answerAt < 0 && NowMs() - start < 10000) {
            if (!asked && NowMs() >= nextOld) {
                block.WriteText("OLD");
                asked = true;
            } else if (asked) {
                const QString text = block.ReadText();
                if (text.startsWith("DLO")) {
                    asked = false;
                    nextOld = NowMs() + 50;
                    if (text.size() > 3) answerAt = NowMs();
                }
            }
            if (rowAt < 0) {
                row.addBindValue(staff);
                row.addBindValue(date);
                if (row.exec() && row.next() && row.value(0).toInt() > 0) rowAt = NowMs();
                row.finish();
            }
            QThread::usleep(500);
        }
        const double sent = SentAt(simLog, record);
        if (answerAt < 0 || rowAt < 0 || sent < 0) {
            std::fprintf(stderr, "ctrlbench: record %d (%s): %s\n", i + 1, record.constData(),
                         answerAt < 0 ? "no answer"
                         : rowAt < 0  ? "no vm_attnd row"
                                      : "no send stamp");
            return 1;
        }
        toRow.push_back(rowAt - sent);
        toAnswer.push_back(answerAt - sent);
    }
    Report("sent -> vm_attnd row stored", toRow);
    Report("sent -> DLO answer", toAnswer);
    return 0;
}

double CpuSeconds(const QString& pid) {
    QFile file("/proc/" + pid + "/stat");
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

int Idle(const QStringList& args) {
    const QString pid = Arg(args, "--pid");
    const int seconds = Arg(args, "--seconds", "30").toInt();
    const double before = CpuSeconds(pid);
    const double start = NowMs();
    QThread::sleep(ulong(seconds));
    const double after = CpuSeconds(pid);
    if (before < 0 || after < 0) return 1;
    std::fprintf(stderr, "idle agent: %.2f s of CPU in %.1f s = %.2f %% of one core\n", after - before,
                 (NowMs() - start) / 1e3, 100 * (after - before) / ((NowMs() - start) / 1e3));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = vp::AnswerProgramOptions(
            argc, argv,
            {.name = "ctrlbench",
             .usage = kUsage,
             .details =
                 "Measures the live clock path of a running agent with ctrlsim as its unit 1, the CPU\n"
                 "share of an idle agent, or fills M_Server (scripts/ctrl-benchmark.sh runs it)."}))
        return *code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == u"latency") return Latency(args);
    if (args.value(0) == u"idle") return Idle(args);
    if (args.value(0) == u"units") return Units(args);
    return Usage(args.isEmpty() ? QStringLiteral("latency, idle or units?")
                                : QStringLiteral("unknown command '%1'").arg(args[0]));
}
