/*
 * Builds the rows a computed staff-day stores. MakeStaffDayRows captures the pre-overtime column
 * and optionally dumps the record to the log. It then runs ApplyDayRules and ComposeRemark on the
 * record and copies the result field by field into an AttendRow, converting minute texts with
 * DecimalValue. Overtime approval is a separate, later step. OvertimeToApprove says whether the
 * day needs it; after the caller has read the approval row, ApplyOvertimeApproval prepares a new
 * otsap row, asks for a key row, or copies the approval into the attendance row.
 */
#include "agent/calculator/staff_day_rows.h"

#include <QStringList>

namespace vp {

namespace {

bool Blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Names are stored without double quotes and back-quotes; single quotes stay as they are.
QString StoredName(const QString& name) {
    QString out = name;
    out.replace(u'"', u' ').replace(u'`', u' ');
    return out;
}

void WriteTrace(const TAT_Attend& a, const TAT_Emp& emp, const QString& holDesc, Logger& log) {
    const QStringList dump = {
        QStringLiteral(" "),
        QStringLiteral("  Date   = ") + a.at_date,
        QStringLiteral("  Staff  = ") + a.staff_number,
        QStringLiteral("  Name   = ") + emp.name,
        QStringLiteral(" "),
        QStringLiteral("  In     = ") + a.in_time,
        QStringLiteral("  Out    = ") + a.out_time,
        QStringLiteral("  OT_In  = ") + a.ot_in,
        QStringLiteral("  OT_Out = ") + a.ot_out,
        QStringLiteral("  OT_min = ") + a.ot_min,
        QStringLiteral("  TotalWork = ") + a.total_work,
        QStringLiteral(" "),
        QStringLiteral("  In_Meal =") + a.meal_in,
        QStringLiteral("  Out_Meal=") + a.meal_out,
        QStringLiteral("  Absent=") + a.absent,
        QStringLiteral("  OnTime=") + a.on_time,
        QStringLiteral("  Late=") + a.late,
        QStringLiteral("  Early=") + a.early,
        QStringLiteral("  Inc=") + a.inc,
        QStringLiteral("  Off=") + a.off,
        QStringLiteral("  Holiday=") + a.holiday,
        QStringLiteral("  Edited=") + a.edited,
        QStringLiteral("  Leave=") + a.leave,
        QStringLiteral("  LateMin=") + a.late_min,
        QStringLiteral("  EarlyMin=") + a.early_min,
        QStringLiteral("  Meal LateMin=") + a.meal_late_min,
        QStringLiteral("  Meal EarlyMin=") + a.meal_early_min,
        QStringLiteral("  Hol_desc=") + holDesc,
        QStringLiteral("  PreOT=") + a.pre_ot,
        QStringLiteral("  Early OT_In=") + a.early_ot_in,
        QStringLiteral("  Early OT_Out=") + a.early_ot_out,
    };
    for (const QString& line : dump)
        log.WriteLog(line);
}

} // namespace

StaffDayRows MakeStaffDayRows(TAT_Attend& a, const TAT_Emp& emp, const AgentOptions& o,
                              const RemarkFacts& facts, Logger& log) {
    // The pre-overtime column is built before the day rules run, from pre_ot and the early
    // overtime times. Each is right-aligned in four characters (%4s pads shorter text and keeps
    // longer text whole); without PreOTSplit the column stays empty.
    const QString preOT = o.PreOTSplit
                              ? QString::asprintf("%4s%4s%4s", qPrintable(a.pre_ot),
                                                  qPrintable(a.early_ot_in), qPrintable(a.early_ot_out))
                              : QString();
    // The trace shows the record as calculated, before the day rules and the remark change it.
    if (o.ATA_Details > 10) WriteTrace(a, emp, facts.HolDesc, log);
    ApplyDayRules(a, emp, o, log);
    // The remark comes after the day rules so it sees the blanked times. It may change absent and
    // total_work, which are copied only afterwards.
    const QString remark = ComposeRemark(a, emp, o, facts, log);

    StaffDayRows rows;
    AttendRow& r = rows.attend;
    r.at_date = a.at_date;
    r.staff_number = a.staff_number;
    r.card_number = emp.card_number;
    r.name = StoredName(emp.name);
    r.sc_code = emp.sc_code;
    r.br_code = emp.br_code;
    r.dp_code = emp.dp_code;
    r.cp_code = emp.cp_code;
    r.absent = a.absent;
    r.late = a.late;
    r.early = a.early;
    r.inc = a.inc;
    r.on_time = a.on_time;
    r.off_day = a.off;
    r.holiday = a.holiday;
    r.edited = a.edited;
    r.in_time = a.in_time;
    r.out_time = a.out_time;
    r.ot_in = a.ot_in;
    r.ot_out = a.ot_out;
    r.leave_tag = a.leave;
    // Each conversion throws on a minute text that is not a whole number, so no rows are returned.
    r.total_wmin = DecimalValue(a.total_work);
    r.late_min = DecimalValue(a.late_min);
    r.early_min = DecimalValue(a.early_min);
    r.ot_min = DecimalValue(a.ot_min);
    r.at_remark = remark;
    r.meal_out = a.meal_out;
    r.meal_in = a.meal_in;
    r.brk1_out = a.b1_out;
    r.brk1_in = a.b1_in;
    r.brk2_out = a.b2_out;
    r.brk2_in = a.b2_in;
    r.meal_early_min = DecimalValue(a.meal_early_min);
    r.meal_late_min = DecimalValue(a.meal_late_min);
    r.pre_ot = preOT;
    // The day counts as having overtime when at least one overtime time is present and ot_min,
    // trimmed, is not "0".
    rows.overtime = !(Blank(a.ot_in) && Blank(a.ot_out)) && a.ot_min.trimmed() != u"0";
    return rows;
}

bool OvertimeToApprove(const StaffDayRows& rows, const AgentOptions& o) {
    return (o.OTApprovalAdjust || o.OTApproval) && rows.overtime;
}

void ApplyOvertimeApproval(StaffDayRows& rows, const std::optional<OtsapApproval>& approval,
                           const TAT_Emp& emp, const AgentOptions& o, Logger& log) {
    AttendRow& r = rows.attend;
    // Under OTApprovalAdjust an approved row is left alone. An existing row that is not approved
    // is marked for deletion and, like a missing row, replaced by a new otsap row.
    if (o.OTApprovalAdjust) {
        if (approval) {
            VP_DETAIL(log, 0, QStringLiteral("Recordcount=%1").arg(approval->rows));
            if (approval->ot_approved == u"Y") return;
            rows.deleteOtsap = true;
        }
        if (o.ATA_Details > 0) log.WriteLog(QStringLiteral("goahead true - to insert otsap"));
        // Hours are the overtime minutes over 60 with two decimals in six characters, so 90
        // minutes gives "  1.50". The hours and the approved hours both start at that value.
        const QString hours = QString::asprintf("%6.2f", double(r.ot_min) / 60.0);
        rows.otsap =
            OtsapRow{r.at_date, r.staff_number, r.name, emp.cp_code, emp.br_code, emp.dp_code, emp.sc_code,
                     r.ot_in,   r.ot_out,       hours,  hours,       emp.sys_in,  emp.sys_out, QString()};
        return;
    }
    // Under OTApproval alone, a missing approval row only asks for a key row, and the attendance
    // row keeps its minutes.
    if (!approval) {
        rows.otsapKey = true;
        return;
    }
    r.ot_approved = approval->ot_approved;
    r.ot_approved_by = approval->ot_approved_by;
    // Only an explicit "N" zeroes the overtime; an empty or any other approval value keeps the
    // minutes.
    if (r.ot_approved.trimmed() == u"N") {
        r.ot_min = 0;
        if (o.ATA_Details > 0) log.WriteLog(QStringLiteral("OT_min = 0 since OT was NOT approved."));
    }
}

} // namespace vp
