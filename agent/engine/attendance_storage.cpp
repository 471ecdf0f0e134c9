#include "agent/engine/attend_engine.h"
#include "agent/engine/time_values.h"

#include <QSqlError>
#include <stdexcept>

namespace vp {

namespace {

bool Blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// A decimal text of the record as the number it stands for; a text that is not one is an error
// of the storing step (the calculator and the reset only ever leave decimal texts).
qlonglong Number(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value;
}

// Names are stored without double quotes and back-quotes; single quotes stay as they are.
QString StoredName(const QString& name) {
    QString out = name;
    out.replace(u'"', u' ').replace(u'`', u' ');
    return out;
}

const QString kDeleteAttend = QStringLiteral("delete from vm_attnd where staff_number=? and at_date=?");
const QString kInsertAttend =
    QStringLiteral("insert into vm_attnd values "
                   "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'',?,'',?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                   "?,?,?,?,?)");
const QString kSelectOtsap = QStringLiteral("select * from otsap where  staff_number=? and at_date=?");

} // namespace

void AttendEngine::PopulateATDRec(const QString& at_date, const QString& staff_number) {
    ResetAttend(m_records.CurAttend, at_date, staff_number);
}

bool AttendEngine::InsertLateEarly(const QString& staff_number, const QString& at_date,
                                   const QString& in_time, const QString& out_time) {
    SqlQuery& q = m_q.Common2Query;
    const bool exists = RunSQL(q, QStringLiteral("select * from vm_lerea where staff_number=? and le_date=?"),
                               true, m_log, {staff_number, at_date});
    q.finish();
    if (exists) return true;
    return Exec(q, QStringLiteral("insert into vm_lerea values (?,?,?,?,'','','')"),
                {staff_number, at_date, in_time, out_time}, nullptr);
}

bool AttendEngine::SavetoAttendFile(TAT_Attend& a, const QString& HolDesc, const QString& DayMark,
                                    TAT_Emp& emp) {
    const AgentOptions& o = m_options;
    // The statements' texts are built only for the log lines that show them.
    QVariantList insertValues;
    const auto insertText = [&] {
        return insertValues.isEmpty() ? QString() : SqlWithValues(kInsertAttend, insertValues);
    };
    const auto deleteText = [&] { return SqlWithValues(kDeleteAttend, {a.staff_number, a.at_date}); };
    try {
        const QString preOT = o.PreOTSplit
                                  ? QString::asprintf("%4s%4s%4s", qPrintable(a.pre_ot),
                                                      qPrintable(a.early_ot_in), qPrintable(a.early_ot_out))
                                  : QString();
        if (o.ATA_Details > 10) {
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
                QStringLiteral("  Hol_desc=") + HolDesc,
                QStringLiteral("  PreOT=") + a.pre_ot,
                QStringLiteral("  Early OT_In=") + a.early_ot_in,
                QStringLiteral("  Early OT_Out=") + a.early_ot_out,
            };
            for (const QString& line : dump)
                m_log.WriteLog(line);
        }

        // Lateness and early leaving do not count on rest days, holidays and leave.
        bool cancelLate = a.off == u"Y" || a.holiday == u"Y";
        bool cancelEarly = cancelLate;
        if (o.ExtendedLeaveControl == 1 && emp.cancel_inout == 1) {
            if (emp.half_day != u"Y") {
                cancelLate = cancelEarly = true;
            } else {
                if (emp.am_half_day) cancelLate = true;
                if (emp.pm_half_day) cancelEarly = true;
            }
        } else if (o.ExtendedLeaveControl != 1 && a.leave != u"****" && emp.half_day != u"Y") {
            cancelLate = cancelEarly = true;
        }
        VP_DETAIL(m_log, 0,
                  QStringLiteral("  CancelLate=") + BoolToText(cancelLate) +
                      QStringLiteral("  CancelEarly=") + BoolToText(cancelEarly));
        if (emp.ot.ot_mode != u"E" && !o.EnforceLatenessCal) {
            if (cancelLate) a.late = QStringLiteral("N"), a.late_min = QStringLiteral("0");
            if (cancelEarly) a.early = QStringLiteral("N"), a.early_min = QStringLiteral("0");
        }
        const QString five = QStringLiteral("     ");
        const bool otModeCE = emp.ot.ot_mode == u"C" || emp.ot.ot_mode == u"E";
        if ((a.off == u"Y" || a.holiday == u"Y") && Number(a.ot_min) > 0 && !otModeCE)
            a.in_time = a.out_time = five;
        if (!otModeCE && Number(a.ot_min) == 0) a.ot_in = a.ot_out = five;
        if (emp.lunch_out == emp.lunch_in) a.meal_out = a.meal_in = five;

        // The remark: the day's times, then its descriptions.
        const QString& breaks = m_settings.BreakSelect;
        VP_DETAIL(m_log, 10, QStringLiteral("  Break Pattern = ") + breaks);
        QString r = FormatHHMM(a.in_time);
        bool breakShown = false;
        const std::pair<const QString*, const QString*> pairs[] = {
            {&a.b1_out, &a.b1_in}, {&a.meal_out, &a.meal_in}, {&a.b2_out, &a.b2_in}};
        for (int p = 0; p < 3; ++p) {
            if (breaks.size() <= p || breaks[p] != u'X') continue;
            r += QStringLiteral("  ") + FormatHHMM(*pairs[p].first) + u' ' + FormatHHMM(*pairs[p].second);
            if (!Blank(*pairs[p].first) || !Blank(*pairs[p].second)) breakShown = true;
        }
        r += u' ' + FormatHHMM(a.out_time);
        if (emp.ot.ot_mode != u"C") {
            r += Blank(a.ot_in) ? QStringLiteral("      ") : u' ' + FormatHHMM(a.ot_in);
            r += Blank(a.ot_out) ? QStringLiteral("      ") : u' ' + FormatHHMM(a.ot_out);
        }
        if (o.AutoFit && !Blank(AutoFitShift)) r += QStringLiteral(" [") + AutoFitShift + u']';
        if (!HolDesc.isEmpty())
            r = Blank(r) ? u'[' + HolDesc + u']' : TrimRightSpaces(r) + QStringLiteral(" [") + HolDesc + u']';
        if (o.ExtendedLeaveControl == 1) {
            for (const QString& desc : a.leave_desc)
                if (!desc.isEmpty()) r += QStringLiteral(" [") + desc + u']';
            SqlQuery& t = m_q.Common2Query;
            if (RunSQL(t, QStringLiteral("select * from vm_timeoff where staff_number=? and timeoff_date=?"),
                       true, m_log, {a.staff_number, a.at_date})) {
                do {
                    r += QStringLiteral(" [") + FieldText(t, QStringLiteral("TimeOff_Desc")) + u']';
                } while (t.next());
            }
            t.finish();
        }
        if (Blank(a.in_time) && Blank(a.out_time) && Blank(a.ot_in) && Blank(a.ot_out) && !breakShown)
            r = r.trimmed();
        VP_DETAIL(m_log, 10, QStringLiteral("  Remark=[") + r + u']');
        if (!r.isEmpty())
            a.absent = QStringLiteral("N");
        else if (a.absent == u"Y")
            r = u'[' + (o.International ? m_texts.Text(514) : QStringLiteral("Absent")) + u']';
        if (ShiftNotDefined && !o.AutoFit) r = QStringLiteral("[Shift Not Defined]");
        if (o.WorkHrExcOT && Number(a.total_work) >= Number(a.ot_min))
            a.total_work = QString::number(Number(a.total_work) - Number(a.ot_min));
        if (o.GovFTWRDay && !DayMark.isEmpty()) r += u'[' + DayMark + u']';
        if (o.SetOffDayTO != 0 && !DayMark.isEmpty() && HolDesc == u"Rest Day") r += u'[' + DayMark + u']';
        if (o.ClockReason && !ClockReasons.trimmed().isEmpty()) r += u'[' + ClockReasons.trimmed() + u']';

        // Overtime approval.
        QString otApproved, otApprovedBy;
        SqlQuery& c = m_q.CommonQuery;
        if (!(Blank(a.ot_in) && Blank(a.ot_out)) && a.ot_min.trimmed() != u"0") {
            if (o.OTApprovalAdjust) {
                bool insert = true;
                if (RunSQL(c, kSelectOtsap, true, m_log, {a.staff_number, a.at_date})) {
                    VP_DETAIL(m_log, 0, QStringLiteral("Recordcount=%1").arg(RecordCount(c)));
                    if (FieldText(c, QStringLiteral("ot_approved")) == u"Y") {
                        insert = false;
                    } else {
                        c.finish();
                        if (!Exec(c, QStringLiteral("delete from otsap where  staff_number=? and at_date=?"),
                                  {a.staff_number, a.at_date}, nullptr))
                            throw std::runtime_error("otsap delete failed");
                    }
                }
                c.finish();
                if (insert) {
                    if (o.ATA_Details > 0) m_log.WriteLog(QStringLiteral("goahead true - to insert otsap"));
                    const QString hours = QString::asprintf("%6.2f", double(Number(a.ot_min)) / 60.0);
                    const QString departDesc =
                        GetDesc(m_q.Common2Query,
                                QStringLiteral("select depart_desc from department where depart_code=?"),
                                m_log, {emp.dp_code});
                    if (!Exec(c,
                              QStringLiteral(
                                  "insert into otsap values(?,?,?,?,?,?,?,?,?,?,?,?,?,'','','N',?,'','','')"),
                              {a.at_date, a.staff_number, StoredName(emp.name), emp.cp_code, emp.br_code,
                               emp.dp_code, emp.sc_code, a.ot_in, a.ot_out, hours, hours, emp.sys_in,
                               emp.sys_out, departDesc},
                              nullptr))
                        throw std::runtime_error("otsap insert failed");
                    if (o.ATA_Details > 0) m_log.WriteLog(QStringLiteral("end of insert otsap"));
                }
            } else if (o.OTApproval) {
                if (RunSQL(c, kSelectOtsap, true, m_log, {a.staff_number, a.at_date})) {
                    otApproved = FieldText(c, QStringLiteral("OT_Approved"));
                    otApprovedBy = FieldText(c, QStringLiteral("OT_Approved_By"));
                    if (otApproved.trimmed() == u"N") {
                        a.ot_min = QStringLiteral("0");
                        if (o.ATA_Details > 0)
                            m_log.WriteLog(QStringLiteral("OT_min = 0 since OT was NOT approved."));
                    }
                    c.finish();
                } else {
                    c.finish();
                    if (!Exec(c, QStringLiteral("insert into otsap(at_date,staff_number) values(?,?)"),
                              {a.at_date, a.staff_number}, nullptr))
                        throw std::runtime_error("otsap insert failed");
                }
            }
        }

        const QVariantList values = {a.at_date,
                                     a.staff_number,
                                     emp.card_number,
                                     StoredName(emp.name),
                                     emp.sc_code,
                                     emp.br_code,
                                     emp.dp_code,
                                     emp.cp_code,
                                     a.absent,
                                     a.late,
                                     a.early,
                                     a.inc,
                                     a.on_time,
                                     a.off,
                                     a.holiday,
                                     a.edited,
                                     a.in_time,
                                     a.out_time,
                                     a.ot_in,
                                     a.ot_out,
                                     a.leave,
                                     Number(a.total_work),
                                     otApproved,
                                     Number(a.late_min),
                                     Number(a.early_min),
                                     Number(a.ot_min),
                                     r,
                                     a.meal_out,
                                     a.meal_in,
                                     a.b1_out,
                                     a.b1_in,
                                     a.b2_out,
                                     a.b2_in,
                                     Number(a.meal_early_min),
                                     0,
                                     0,
                                     Number(a.meal_late_min),
                                     0,
                                     0,
                                     otApprovedBy,
                                     preOT};
        insertValues = values;
        QString error;
        if (!Exec(c, kDeleteAttend, {a.staff_number, a.at_date}, &error))
            throw std::runtime_error(error.toStdString());
        if (!Exec(c, kInsertAttend, values, &error)) throw std::runtime_error(error.toStdString());
        VP_DETAIL(m_log, 20, insertText());
        return true;
    } catch (const std::exception& e) {
        m_log.WriteLog(QStringLiteral("<SavetoAttendFile>") + QString::fromStdString(e.what()) +
                       QStringLiteral("s1=[") + insertText() + QStringLiteral("] s2=[") + deleteText() +
                       u']');
        return false;
    }
}

} // namespace vp
