// Random staff-days through the calculator and the row rules: whatever the clockings and the
// set-up, every minute figure of a day is a whole number from 0 to 1440, the worked time and the
// overtime beside it fit in the span of the day's clockings, and a malformed clocking leaves the
// day as it is without it. The generator is seeded; VP_RANDOM_DAYS_SEED picks another seed for a
// local hunt, CI keeps the fixed one and a few more.
#include "agent/calculator/day_row.h"
#include "agent/records/record_fields.h"
#include "tests/agent/calculator/calc_fixture.h"

#include <QDate>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace vp {
namespace {

constexpr std::uint32_t kSeed = 20261217;
constexpr int kDays = 4000;
constexpr int kMoreSeeds = 39; // seeds kSeed + 1 ... with fewer days each
constexpr int kDaysPerMoreSeed = 400;

// Formulas whose figure is a difference of the day's clockings (or fails, giving 0); the others
// add minutes of their own (a constant, a fixed extra) and may pay more than was clocked.
const QStringList kClockedFormulas = {
    QString(),
    QStringLiteral("NONE"),
    QStringLiteral("WKO - WKI"),
    QStringLiteral("WKO - WKI - 60"),
    QStringLiteral("WKO - WKI - MLI + MLO"),
    QStringLiteral("MLI"),
    QStringLiteral("WKO - wki"),
    QStringLiteral("RES = WKO - WKI ;"),
    QStringLiteral("$V1 = WKO - WKI - 600 ; RES = IIF ( _HDAY , $V1 , $V1 ) ;"),
    QStringLiteral("RES = IIF ( _HDAY , WKO , WKI ) ;"),
    QStringLiteral("OTO - OTI"),
    QStringLiteral("OTO - OTI - 30"),
    QStringLiteral("RES = OTO - OTI ;"),
    QStringLiteral("OTO")};

class DayGenerator {
  public:
    explicit DayGenerator(std::uint32_t seed) : m_random(seed) {}

    // Fills a fresh day with the next random set-up and clockings.
    void Next(test::CalcDay& d);

  private:
    int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    bool Chance(int percent) { return Between(1, 100) <= percent; }
    template <typename T> const T& Pick(std::initializer_list<T> items) {
        return items.begin()[Between(0, int(items.size()) - 1)];
    }
    // A time of day from minutes after midnight of the day (any sign, any size).
    static QString Hhmm(int minutes) {
        const int m = ((minutes % 1440) + 1440) % 1440;
        return QStringLiteral("%1%2")
            .arg(m / 60, 2, 10, QLatin1Char('0'))
            .arg(m % 60, 2, 10, QLatin1Char('0'));
    }
    void Window(QString& lower, QString& time, QString& upper, int at, int width) {
        lower = Hhmm(at - width);
        time = Hhmm(at);
        upper = Hhmm(at + width);
    }
    void Options(test::CalcDay& d, int start);
    void Schedule(test::CalcDay& d, int start, int length);
    void Punches(test::CalcDay& d, int start, int length);
    // A date or time that is no real one, as collectors, imports and hand edits store them.
    void Malform(TCD_Source& punch);

    std::mt19937 m_random;
    QDate m_date;
};

void DayGenerator::Options(test::CalcDay& d, int start) {
    AgentOptions& o = d.options;
    o.ATA_Details = 0;
    o.IgnoreInOutCOde = Chance(30);
    o.IgnoreSameMinClocking = Chance(20);
    o.FILO = Chance(20);
    o.SetWorkOutIfNotEnoughOT = Chance(50);
    o.SnapToInTime = Chance(30);
    o.SnapToOTRange = Chance(30);
    o.FlexibleMealHour = Chance(20);
    o.FlexMealInOffsetMin = Pick({30, 60, 120});
    o.FlexMealOutOffsetMin = Pick({30, 60, 120});
    o.Break1AsEarlyOT = Chance(15);
    o.PreOvertime = Chance(30);
    o.PreOTSplit = Chance(50);
    o.AllowNegativeOT = Chance(15);
    o.OTRoundingFactorMin = Pick({0, 0, 5, 15});
    o.FlexibleHourRestOffDay = Chance(10);
    o.WorkHrExcOT = Chance(30);
    o.EnforceLatenessCal = Chance(10);
    if (Chance(25)) {
        const int s = start + Between(-60, 60);
        o.InRange = {Hhmm(s - 120), Hhmm(s + 120)};
        o.OutRange = {Hhmm(s + 180), Hhmm(s + 780)};
        o.OTInRange = {Hhmm(s + 240), Hhmm(s + 720)};
        o.OTOutRange = {Hhmm(s + 360), Hhmm(s + 960)};
    }
    d.ignoreLEIfWorkOK = Chance(20);
}

void DayGenerator::Schedule(test::CalcDay& d, int start, int length) {
    TAT_Emp& e = d.emp;
    const int w = Pick({15, 30, 60});
    Window(e.in_lower, e.sys_in, e.in_upper, start, w);
    Window(e.out_lower, e.sys_out, e.out_upper, start + length, w);
    const int meal = start + length / 2;
    Window(e.lunchout_lower, e.lunch_out, e.lunchout_upper, meal - 30, w);
    Window(e.lunchin_lower, e.lunch_in, e.lunchin_upper, meal + 30, w);
    Window(e.break1out_lower, e.break1_out, e.break1out_upper, start + length / 4, w);
    Window(e.break1in_lower, e.break1_in, e.break1in_upper, start + length / 4 + 15, w);
    Window(e.break2out_lower, e.break2_out, e.break2out_upper, start + 3 * length / 4, w);
    Window(e.break2in_lower, e.break2_in, e.break2in_upper, start + 3 * length / 4 + 15, w);
    Window(e.otin_lower, e.ot_in, e.otin_upper, start + length + 30, Pick({30, 60, 90}));
    Window(e.otout_lower, e.ot_out, e.otout_upper, start + length + 150, Pick({60, 120}));
    e.shift_data_window = Chance(40);
    e.sysin_grace = QString::number(Pick({0, 5, 15}));
    e.sysout_grace = QString::number(Pick({0, 5, 10}));
    const bool coded = Chance(70);
    e.work_jobcode = QStringLiteral("000");
    e.meal_jobcode = coded ? QStringLiteral("002") : QStringLiteral("000");
    e.b1_jobcode = coded ? QStringLiteral("003") : QStringLiteral("000");
    e.b2_jobcode = coded ? QStringLiteral("004") : QStringLiteral("000");
    e.ot = {Pick({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("E"), QStringLiteral("N")}),
            Pick({QStringLiteral("0"), QStringLiteral("30")}),
            QStringLiteral("001"),
            Pick({QStringLiteral("0"), QStringLiteral("15"), QStringLiteral("30")}),
            Pick({QStringLiteral("0"), QStringLiteral("15"), QStringLiteral("30")}),
            Pick({QString(), QString(), QStringLiteral("NONE"), QStringLiteral("OTO - OTI"),
                  QStringLiteral("OTO - OTI - 30"), QStringLiteral("RES = OTO - OTI ;"),
                  QStringLiteral("$V1 = OTO - OTI + 15 ; RES = IIF ( _WKIWKO_ONLY , 0 , $V1 ) ;"),
                  QStringLiteral("$V1 = OTO - OTI ; RES = IIF ( _WKIOTO_ONLY , 60 , $V1 ) ;"),
                  QStringLiteral("OTO"), QStringLiteral("WKO - OTI")})};
    e.work_formula = Pick(
        {QString(), QString(), QString(), QStringLiteral("NONE"), QStringLiteral("WKO - WKI"),
         QStringLiteral("WKO - WKI - 60"), QStringLiteral("WKO - WKI - MLI + MLO"), QStringLiteral("MLI"),
         QStringLiteral("WKO - wki"), QStringLiteral("480"), QStringLiteral("RES = WKO - WKI ;"),
         QStringLiteral("$V1 = WKO - WKI - 600 ; RES = IIF ( _HDAY , $V1 , $V1 ) ;"),
         QStringLiteral("$V1 = WKO - WKI - 60 ; RES = IIF ( _HDAY , 240 , $V1 ) ;"),
         QStringLiteral("RES = IIF ( _HDAY , WKO , WKI ) ;")});
    e.process_mode = Chance(85) ? QStringLiteral("T") : QStringLiteral("N");
    e.half_day = Chance(15) ? QStringLiteral("Y") : QStringLiteral("N");
    if (e.half_day == u"Y" && Chance(50)) { // half-day leave: the work starts after, or ends before, the meal
        e.shift_sys_in = e.sys_in;
        if (Chance(50))
            e.sys_in = e.lunch_in;
        else
            e.sys_out = e.lunch_out;
    }
    e.flexi_hour = Chance(8) ? QStringLiteral("Y") : QStringLiteral("N");
    e.work_range_offsets = QStringLiteral("%1%2")
                               .arg(Pick({120, 240, 480}), 4, 10, QLatin1Char('0'))
                               .arg(Pick({120, 240, 480}), 4, 10, QLatin1Char('0'));
    e.break_select = QStringLiteral("________");
    for (int p = 0; p < 3; ++p)
        if (Chance(40)) e.break_select[p] = u'X';
    TAT_Attend& a = d.attend;
    a.off = Chance(10) ? QStringLiteral("Y") : QStringLiteral("N");
    a.holiday = Chance(8) ? QStringLiteral("Y") : QStringLiteral("N");
    if (Chance(8)) a.leave = QStringLiteral("AL");
}

void DayGenerator::Punches(test::CalcDay& d, int start, int length) {
    const TAT_Emp& e = d.emp;
    struct Planned {
        int at;
        const char* inout;
        QString job;
    };
    const int meal = start + length / 2;
    std::vector<Planned> plan = {
        {start, "I", e.work_jobcode},
        {start + length, "O", e.work_jobcode},
        {meal - 30, "O", e.meal_jobcode},
        {meal + 30, "I", e.meal_jobcode},
        {start + length / 4, "O", e.b1_jobcode},
        {start + length / 4 + 15, "I", e.b1_jobcode},
        {start + 3 * length / 4, "O", e.b2_jobcode},
        {start + 3 * length / 4 + 15, "I", e.b2_jobcode},
        {start - Between(30, 120), "I", e.b1_jobcode}, // early overtime
        {start + length + Between(20, 60), "I", e.ot.ot_jobcode},
        {start + length + Between(90, 240), "O", e.ot.ot_jobcode},
    };
    if (Chance(25)) plan.push_back({start + Between(-240, length + 240), Pick({"I", "O"}), e.work_jobcode});
    RawClockList punches;
    for (const Planned& p : plan) {
        if (Chance(25)) continue; // missing
        const int at = p.at + (Chance(80) ? Between(-20, 20) : Between(-120, 120));
        const QDate date = m_date.addDays(at >= 0 ? at / 1440 : -((-at + 1439) / 1440));
        TCD_Source punch{FormatYmd(date), Hhmm(at), p.job, QLatin1String(p.inout),
                         Chance(10) ? QStringLiteral("Y") : QStringLiteral("N")};
        if (Chance(3)) Malform(punch);
        if (Chance(5)) punch.cd_inout = punch.cd_inout == u"I" ? QStringLiteral("O") : QStringLiteral("I");
        if (Chance(5))
            punch.cd_jobcode = Pick({QStringLiteral("000"), QStringLiteral("001"), QStringLiteral("002")});
        punches.push_back(punch);
        if (Chance(10)) punches.push_back(punch); // doubled
    }
    std::shuffle(punches.begin(), punches.end(), m_random);
    d.emp.raw_list = punches;
}

void DayGenerator::Malform(TCD_Source& punch) {
    if (Chance(70))
        punch.cd_time =
            Pick({QStringLiteral("2400"), QStringLiteral("0860"), QString(), QStringLiteral("  80"),
                  QStringLiteral("    "), QStringLiteral("08:1"), QStringLiteral("9999")});
    else
        punch.cd_date = Pick({punch.cd_date.left(6) + QStringLiteral("32"),
                              punch.cd_date.left(4) + QStringLiteral("13") + punch.cd_date.mid(6),
                              punch.cd_date.left(7), QString()});
}

void DayGenerator::Next(test::CalcDay& d) {
    m_date = QDate(2003, 1, 1).addDays(Between(0, 8700));
    d.emp.at_date = FormatYmd(m_date);
    ResetAttend(d.attend, d.emp.at_date, d.emp.staff_number);
    const bool night = Chance(40);
    const int start = night ? Between(18 * 60, 23 * 60 + 30) : Between(5 * 60, 11 * 60);
    Options(d, start);
    const int length = Between(240, 600);
    Schedule(d, start, length);
    Punches(d, start, length);
}

std::string Describe(const test::CalcDay& d) {
    const TAT_Emp& e = d.emp;
    std::ostringstream s;
    s << e.at_date.toStdString() << " shift " << e.sys_in.toStdString() << '-' << e.sys_out.toStdString()
      << " mode " << e.ot.ot_mode.toStdString() << " window " << e.shift_data_window << " half "
      << e.half_day.toStdString() << " breaks " << e.break_select.toStdString() << " work_formula ["
      << e.work_formula.toStdString() << "] ot_formula [" << e.ot.ot_formula.toStdString() << "] punches";
    for (const TCD_Source& p : e.raw_list)
        s << ' ' << p.cd_date.mid(6).toStdString() << '/' << p.cd_time.toStdString()
          << p.cd_inout.toStdString() << p.cd_jobcode.toStdString();
    return s.str();
}

// The minute fields that are outside 0..1440 or not whole numbers, as "field=value".
QStringList OutOfDay(const TAT_Attend& a) {
    const std::pair<const char*, const QString*> fields[] = {{"late_min", &a.late_min},
                                                             {"early_min", &a.early_min},
                                                             {"total_work", &a.total_work},
                                                             {"ot_min", &a.ot_min},
                                                             {"pre_ot", &a.pre_ot},
                                                             {"meal_late_min", &a.meal_late_min},
                                                             {"meal_early_min", &a.meal_early_min}};
    QStringList wrong;
    for (const auto& [name, value] : fields) {
        bool ok = false;
        const qlonglong v = value->toLongLong(&ok);
        if (!ok || v < 0 || v > 1440) wrong << QLatin1String(name) + u'=' + *value;
    }
    return wrong;
}

// Minutes from the day's first sound clocking to its last.
qlonglong ClockedSpan(const TAT_Emp& e) {
    MemoryLog quiet;
    std::vector<std::int32_t> minutes;
    for (const TCD_Source& p : e.raw_list)
        if (PunchFault(p).isEmpty()) minutes.push_back(StampMinutes(p.cd_date + p.cd_time, quiet));
    if (minutes.empty()) return 0;
    const auto [first, last] = std::minmax_element(minutes.begin(), minutes.end());
    return *last - *first;
}

// The worked time and the overtime beside it that go beyond the span of the day's clockings, as
// "rule: figures". Each figure from clockings fits in the span; so does the worked time plus the
// overtime where the overtime has clockings of its own (modes C and E). Modes A and N count
// their overtime within the worked time (WorkHrExcOT takes it off when the row is stored), and
// pre-shift overtime (PreOvertime, Break1AsEarlyOT) is counted within the worked time and
// besides the day's overtime. The rounding factor may round each overtime figure up by its
// minutes.
QStringList BeyondTheSpan(const test::CalcDay& d) {
    const TAT_Attend& a = d.attend;
    const TAT_Emp& e = d.emp;
    const qlonglong span = ClockedSpan(e);
    const qlonglong slack = d.options.OTRoundingFactorMin;
    const qlonglong worked = a.total_work.toLongLong(), ot = a.ot_min.toLongLong();
    const bool workClocked = kClockedFormulas.contains(e.work_formula);
    const bool otClocked = kClockedFormulas.contains(e.ot.ot_formula);
    const bool preShift = d.options.PreOvertime || d.options.Break1AsEarlyOT;
    const bool ownClockings = e.ot.ot_mode == u"C" || e.ot.ot_mode == u"E";
    const QString figures = QStringLiteral("total_work=%1 ot_min=%2 span=%3").arg(worked).arg(ot).arg(span);
    QStringList wrong;
    if (workClocked && worked > span) wrong << QStringLiteral("worked beyond the span: ") + figures;
    if (otClocked && !preShift && ot > span + slack)
        wrong << QStringLiteral("overtime beyond the span: ") + figures;
    if (workClocked && otClocked && ownClockings && !preShift && worked + ot > span + slack)
        wrong << QStringLiteral("worked + overtime beyond the span: ") + figures;
    return wrong;
}

QStringList Figures(const TAT_Attend& a) {
    QStringList figures;
    for (const auto& field : AttendTextFields())
        figures << QLatin1String(field.name) + u'=' + a.*field.member;
    return figures;
}

// The day's figures that differ from those of the same day without its malformed clockings.
QStringList ChangedByMalformed(const test::CalcDay& day) {
    test::CalcDay sound;
    sound.options = day.options;
    sound.ignoreLEIfWorkOK = day.ignoreLEIfWorkOK;
    sound.emp = day.emp;
    std::erase_if(sound.emp.raw_list, [](const TCD_Source& p) { return !PunchFault(p).isEmpty(); });
    if (sound.emp.raw_list.size() == day.emp.raw_list.size()) return {};
    ResetAttend(sound.attend, day.emp.at_date, day.emp.staff_number);
    sound.attend.off = day.attend.off;
    sound.attend.holiday = day.attend.holiday;
    sound.attend.leave = day.attend.leave;
    const QStringList before = Figures(day.attend);
    const QStringList without = Figures(sound.Run());
    QStringList changed;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != without[i]) changed << before[i] + QStringLiteral(" (without: ") + without[i] + u')';
    return changed;
}

// The faults of one random day: figures outside a day, beyond the span, or moved by a
// malformed clocking.
QStringList DayFaults(test::CalcDay& day) {
    day.Run();
    QStringList wrong = OutOfDay(day.attend) + BeyondTheSpan(day);
    const QStringList changed = ChangedByMalformed(day);
    if (!changed.isEmpty()) wrong << QStringLiteral("a malformed clocking changed ") + changed.join(u", ");
    if (wrong.isEmpty()) {
        ApplyDayRules(day.attend, day.emp, day.options, day.log);
        ComposeRemark(day.attend, day.emp, day.options, {}, day.log);
        wrong = OutOfDay(day.attend);
        if (!wrong.isEmpty()) wrong.prepend(QStringLiteral("stored:"));
    }
    return wrong;
}

// Runs days random days of seed; at most 10 failures are reported.
void RunDays(std::uint32_t seed, int days) {
    DayGenerator generator(seed);
    int failures = 0;
    for (int i = 0; i < days && failures < 10; ++i) {
        test::CalcDay day;
        generator.Next(day);
        const std::string description = Describe(day);
        const QStringList wrong = DayFaults(day);
        if (wrong.isEmpty()) continue;
        ++failures;
        ADD_FAILURE() << "seed " << seed << " day " << i << ": " << wrong.join(u' ').toStdString() << "\n  "
                      << description;
    }
}

TEST(RandomDays, EveryMinuteFigureFitsInADay) {
    bool seedOk = false;
    const std::uint32_t seed = qEnvironmentVariableIntValue("VP_RANDOM_DAYS_SEED", &seedOk);
    RunDays(seedOk ? seed : kSeed, kDays);
    if (seedOk) return;
    for (std::uint32_t more = 1; more <= kMoreSeeds; ++more)
        RunDays(kSeed + more, kDaysPerMoreSeed);
}

} // namespace
} // namespace vp
