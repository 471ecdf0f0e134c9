// atdcalc: the what-if calculator. Computes one staff-day, or one formula, without a database,
// so that shift set-ups can be tried and "why was I marked late?" answered from the trace.
//   atdcalc day FILE.json|-      one staff-day: JSON in, JSON (attend, left_out, log) out
//   atdcalc formula 'TEXT' [WKI=n] [WKO=n] [OTI=n] [OTO=n] [MLI=n] [MLO=n]
//           [HDAY=0|1] [WKIWKO_ONLY=0|1] [WKIOTO_ONLY=0|1]
//                                prints the result, then the formula error (possibly empty)
//   atdcalc staffday --staff S --date YYYYMMDD [--source D|T] [--store]
//                                one staff-day of the attendance database (VELMARP_HOME), as the
//                                agent computes it; rolled back unless --store

#include "agent/calculator/calculator.h"
#include "agent/engine/options_file.h"
#include "agent/records/record_fields.h"
#include "common/program_options.h"
#include "platform/ini_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <stdexcept>

namespace {

using namespace vp;

// Thrown for any input that does not fit the expected shape; Day catches it and turns it into a
// message naming the input, with exit code 2.
struct InputError : std::runtime_error {
    explicit InputError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Writes the text as UTF-8 bytes unchanged, with no newline added.
void Print(FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

constexpr char kUsage[] = "atdcalc day FILE.json|-\n"
                          "       atdcalc formula 'TEXT' [WKI=n] [WKO=n] [OTI=n] [OTO=n] [MLI=n] [MLO=n]\n"
                          "               [HDAY=0|1] [WKIWKO_ONLY=0|1] [WKIOTO_ONLY=0|1]";

int Usage(const QString& problem) {
    return UsageError("atdcalc", problem.toStdString(), kUsage);
}

// Accepts only a JSON string; a number such as 5 is refused rather than converted, and where names
// the place in the message.
QString Text(const QJsonValue& value, const QString& where) {
    if (value.isString()) return value.toString();
    throw InputError(where + QStringLiteral(" must be a text"));
}

// Accepts only JSON true or false; 0 and 1 are refused.
bool Flag(const QJsonValue& value, const QString& where) {
    if (value.isBool()) return value.toBool();
    throw InputError(where + QStringLiteral(" must be true or false"));
}

// The "options" object as the settings file it stands for.
QByteArray OptionsIni(const QJsonValue& options) {
    // A missing or null "options" gives empty settings text.
    if (options.isUndefined() || options.isNull()) return {};
    if (!options.isObject()) throw InputError(QStringLiteral("\"options\" must be an object of sections"));
    QByteArray ini;
    const QJsonObject sections = options.toObject();
    // Each section becomes a [name] line followed by its key=value lines, each ended with CRLF;
    // e.g. {"Options": {"ATA_Details": 3}} gives "[Options]\r\nATA_Details=3\r\n".
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (!section->isObject())
            throw InputError(QStringLiteral("options section \"%1\" must be an object").arg(section.key()));
        ini += '[' + section.key().toUtf8() + "]\r\n";
        const QJsonObject keys = section->toObject();
        for (auto key = keys.begin(); key != keys.end(); ++key) {
            QString value;
            // Texts are used as given, true and false become 1 and 0, and numbers keep up to 15
            // significant digits, so 30 gives "30" and 1.5 gives "1.5"; arrays, objects and null
            // are refused.
            if (key->isString())
                value = key->toString();
            else if (key->isBool())
                value = key->toBool() ? QStringLiteral("1") : QStringLiteral("0");
            else if (key->isDouble())
                value = QString::number(key->toDouble(), 'g', 15);
            else
                throw InputError(QStringLiteral("option %1.%2 must be a text, number or true/false")
                                     .arg(section.key(), key.key()));
            // A line break inside a value would start a new line of the settings text, so it is
            // refused.
            if (value.contains(u'\n') || value.contains(u'\r'))
                throw InputError(
                    QStringLiteral("option %1.%2 must be one line").arg(section.key(), key.key()));
            ini += key.key().toUtf8() + '=' + value.toUtf8() + "\r\n";
        }
    }
    return ini;
}

// Only fields named in the input are set, the rest keep a default TAT_Emp's values; a missing
// work_range_offsets is built from the settings, each offset zero-padded to four digits, so 15 and
// 30 give "00150030".
TAT_Emp ReadEmp(const QJsonValue& value, const AgentOptions& options) {
    if (!value.isObject()) throw InputError(QStringLiteral("\"emp\" must be an object"));
    const QJsonObject emp = value.toObject();
    TAT_Emp record;
    for (const auto& field : EmpTextFields()) {
        const QString name = QLatin1String(field.name);
        if (emp.contains(name)) record.*field.member = Text(emp[name], QStringLiteral("emp.") + name);
    }
    // The pipeline always fills the work range offsets from the settings; so does the what-if.
    if (!emp.contains(QStringLiteral("work_range_offsets")))
        record.work_range_offsets =
            QString::asprintf("%4.4d%4.4d", options.InWorkRangeOffsetMin, options.OutWorkRangeOffsetMin);
    // emp.ot must be an object; its text fields are read like the ones above, each optional.
    if (emp.contains(QStringLiteral("ot"))) {
        if (!emp[QStringLiteral("ot")].isObject())
            throw InputError(QStringLiteral("emp.ot must be an object"));
        const QJsonObject ot = emp[QStringLiteral("ot")].toObject();
        for (const auto& field : OTEntryFields()) {
            const QString name = QLatin1String(field.name);
            if (ot.contains(name)) record.ot.*field.member = Text(ot[name], QStringLiteral("emp.ot.") + name);
        }
    }
    // These three are flags and must be JSON true or false.
    for (const auto& [name, member] :
         {std::pair{"shift_data_window", &TAT_Emp::shift_data_window},
          std::pair{"am_half_day", &TAT_Emp::am_half_day}, std::pair{"pm_half_day", &TAT_Emp::pm_half_day}}) {
        const QString key = QLatin1String(name);
        if (emp.contains(key)) record.*member = Flag(emp[key], QStringLiteral("emp.") + key);
    }
    // cancel_inout must be a JSON number; toInt takes its whole value, and a number with a
    // fraction such as 1.5 gives the fallback 0.
    if (emp.contains(QStringLiteral("cancel_inout"))) {
        if (!emp[QStringLiteral("cancel_inout")].isDouble())
            throw InputError(QStringLiteral("emp.cancel_inout must be a number"));
        record.cancel_inout = emp[QStringLiteral("cancel_inout")].toInt();
    }
    return record;
}

// A missing or null "punches" gives no clockings; otherwise each entry must be an array of exactly
// five texts in the order cd_date, cd_time, cd_jobcode, cd_inout, cd_edited.
RawClockList ReadPunches(const QJsonValue& value) {
    RawClockList list;
    if (value.isUndefined() || value.isNull()) return list;
    if (!value.isArray()) throw InputError(QStringLiteral("\"punches\" must be an array"));
    const QJsonArray punches = value.toArray();
    for (qsizetype i = 0; i < punches.size(); ++i) {
        const QString where = QStringLiteral("punches[%1]").arg(i);
        const QJsonArray p = punches[i].toArray();
        if (!punches[i].isArray() || p.size() != 5)
            throw InputError(where +
                             QStringLiteral(" must be [cd_date, cd_time, cd_jobcode, cd_inout, cd_edited]"));
        // A date or time that is no real one ("08:12", "2400") is the day's business, as in the
        // agent: the calculation leaves that clocking out.
        list.push_back(
            {Text(p[0], where), Text(p[1], where), Text(p[2], where), Text(p[3], where), Text(p[4], where)});
    }
    return list;
}

// Reads one staff-day from a file, or from standard input when path is "-", and prints the attend
// entry, left-out clockings and trace as indented JSON; exit 0 on success, 2 when the input cannot
// be read or does not fit.
int Day(const QString& path) {
    QFile file;
    const bool opened = path == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        Print(stderr, QStringLiteral("atdcalc: cannot read %1: %2\n").arg(path, file.errorString()));
        return 2;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    try {
        // fromJson gives a null document on a parse error; the message carries Qt's reason and the
        // byte offset where parsing stopped.
        if (doc.isNull())
            throw InputError(QStringLiteral("not JSON (%1 at offset %2)")
                                 .arg(parseError.errorString())
                                 .arg(parseError.offset));
        if (!doc.isObject()) throw InputError(QStringLiteral("the input must be a JSON object"));
        const QJsonObject input = doc.object();

        // The options go through the same reader as a settings file, so JSON section and key names
        // are those of the file.
        const IniFile ini = IniFile::FromText(OptionsIni(input[QStringLiteral("options")]));
        AgentOptions options = ReadAgentOptions(ini);
        // Unless the options set ATA_Details themselves, the log's detail level becomes 999, the
        // level Formula also uses.
        if (!ini.KeyExists(QStringLiteral("Options"), QStringLiteral("ATA_Details")))
            options.ATA_Details = 999;
        // Only the exact text "1" turns IgnoreLEIfWorkOK on; "true", "01" or a missing key leave
        // it off.
        const bool ignoreLEIfWorkOK =
            ini.ReadString(QStringLiteral("Attend"), QStringLiteral("IgnoreLEIfWorkOK"), QStringLiteral("0"))
                .toUpper() == u"1";

        // emp is read before attend is reset, since ResetAttend takes emp's date and staff number.
        TAT_Emp emp = ReadEmp(input[QStringLiteral("emp")], options);
        emp.raw_list = ReadPunches(input[QStringLiteral("punches")]);

        TAT_Attend attend;
        ResetAttend(attend, emp.at_date, emp.staff_number);
        // Only off, holiday and leave can be preset, each as a text; the rest of attend keeps what
        // ResetAttend gave it.
        if (input.contains(QStringLiteral("attend"))) {
            if (!input[QStringLiteral("attend")].isObject())
                throw InputError(QStringLiteral("\"attend\" must be an object"));
            const QJsonObject entry = input[QStringLiteral("attend")].toObject();
            for (const auto& [name, member] :
                 {std::pair{"off", &TAT_Attend::off}, std::pair{"holiday", &TAT_Attend::holiday},
                  std::pair{"leave", &TAT_Attend::leave}}) {
                const QString key = QLatin1String(name);
                if (entry.contains(key)) attend.*member = Text(entry[key], QStringLiteral("attend.") + key);
            }
        }

        // One log collects both the leaving-out of malformed clockings and the calculation's
        // trace, so lines printed as warnings here reappear in the "log" output.
        MemoryLog log;
        log.SetDetails(options.ATA_Details);
        if (LeaveOutMalformedPunches(emp, log))
            for (const QString& line : log.Lines())
                Print(stderr, QStringLiteral("atdcalc: warning: %1\n").arg(line));
        // ProAttd fills attend and emp.left_out, which the output below is built from.
        CalcContext ctx(options, ignoreLEIfWorkOK, log);
        ProAttd(emp, attend, ctx);

        QJsonObject out;
        for (const auto& field : AttendTextFields())
            out[QLatin1String(field.name)] = attend.*field.member;
        QJsonArray leaveDesc;
        for (const QString& desc : attend.leave_desc)
            leaveDesc.append(desc);
        out[QStringLiteral("leave_desc")] = leaveDesc;
        QJsonObject result;
        result[QStringLiteral("attend")] = out;
        QJsonArray leftOut;
        // Each left-out clocking is written back as the same five-text array the input uses, with
        // its reason.
        for (const LeftOutPunch& left : emp.left_out) {
            const TCD_Source& p = left.punch;
            leftOut.append(
                QJsonObject{{QStringLiteral("punch"),
                             QJsonArray{p.cd_date, p.cd_time, p.cd_jobcode, p.cd_inout, p.cd_edited}},
                            {QStringLiteral("reason"), left.reason}});
        }
        result[QStringLiteral("left_out")] = leftOut;
        result[QStringLiteral("log")] = QJsonArray::fromStringList(log.Lines());
        Print(stdout, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Indented)));
        return 0;
    } catch (const InputError& e) {
        Print(stderr, QStringLiteral("atdcalc: %1: %2\n").arg(path, QString::fromStdString(e.what())));
        return 2;
    }
}

// args[0] is the formula text; every later argument must be NAME=number, the name matched without
// regard to case.
int Formula(const QStringList& args) {
    FormulaInputs in;
    for (const QString& arg : args.mid(1)) {
        // eq must be above 0, so "WKI" and "=5" are refused, and toInt refuses "5.5"; e.g.
        // "wki=480" sets WKI to 480. A name given twice keeps its last value.
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = arg.left(eq).toUpper();
        bool ok = eq > 0;
        const int value = ok ? arg.mid(eq + 1).toInt(&ok) : 0;
        if (!ok) {
            Print(stderr, QStringLiteral("atdcalc: bad argument %1 (NAME=number expected)\n").arg(arg));
            return 2;
        }
        // HDAY and the two _ONLY flags are true for any non-zero number, so HDAY=2 counts as 1.
        if (name == u"WKI")
            in.WKI = value;
        else if (name == u"WKO")
            in.WKO = value;
        else if (name == u"OTI")
            in.OTI = value;
        else if (name == u"OTO")
            in.OTO = value;
        else if (name == u"MLI")
            in.MLI = value;
        else if (name == u"MLO")
            in.MLO = value;
        else if (name == u"HDAY")
            in.WorkHalfDay = value != 0;
        else if (name == u"WKIWKO_ONLY")
            in.WkiWkoOnly = value != 0;
        else if (name == u"WKIOTO_ONLY")
            in.WkiOtoOnly = value != 0;
        else {
            Print(stderr, QStringLiteral("atdcalc: unknown input %1\n").arg(name));
            return 2;
        }
    }
    MemoryLog log;
    log.SetDetails(999);
    FormulaEvaluator evaluator;
    QString result;
    // EvalFormula fills result and log; the result and the error line, possibly empty, are printed
    // whether or not it evaluated.
    const bool evaluated = evaluator.EvalFormula(args[0], result, in, log);
    Print(stdout, result + u'\n' + evaluator.FormulaError() + u'\n');
    if (evaluated) return 0;
    // The evaluator's own words: its error, or the last line of its trace when it set none.
    const QString reason = !evaluator.FormulaError().isEmpty() ? evaluator.FormulaError()
                           : log.Lines().isEmpty()             ? QStringLiteral("no reason given")
                                                               : log.Lines().last();
    // Exit 1 marks a formula that did not evaluate, apart from 2 for bad arguments.
    Print(stderr, QStringLiteral("atdcalc: the formula does not evaluate: %1\n").arg(reason));
    return 1;
}

} // namespace

int StaffDayCommand(const QStringList& args); // atdcalc_staffday.cpp

int main(int argc, char* argv[]) {
    // When AnswerProgramOptions gives an exit code, main ends with it before any application
    // object is made.
    if (const auto code = AnswerProgramOptions(
            argc, argv,
            {.name = "atdcalc",
             .usage = kUsage,
             .details =
                 "The what-if calculator: one staff-day (JSON in, JSON out) or one formula, computed\n"
                 "as the agent computes them. atdcalc staffday --staff S --date YYYYMMDD [--source D|T]\n"
                 "[--store] computes one staff-day of the attendance database (VELMARP_HOME)."}))
        return *code;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // day takes exactly one input, formula its text plus any inputs, and staffday hands the rest
    // to its own parser.
    if (args.size() == 2 && args[0] == u"day") return Day(args[1]);
    if (args.size() >= 2 && args[0] == u"formula") return Formula(args.mid(1));
    if (!args.isEmpty() && args[0] == u"staffday") return StaffDayCommand(args.mid(1));
    // Anything else is a usage error: no command, day with no input or more than one, formula with
    // no text, or an unknown command.
    if (args.isEmpty()) return Usage(QStringLiteral("day, formula or staffday?"));
    if (args[0] == u"day" || args[0] == u"formula")
        return Usage(args[0] + (args.size() == 1 ? QStringLiteral(" needs its input")
                                                 : QStringLiteral(": too many arguments")));
    return Usage(QStringLiteral("unknown command '%1'").arg(args[0]));
}
