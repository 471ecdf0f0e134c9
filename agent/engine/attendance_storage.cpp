#include "agent/calculator/day_row.h"
#include "agent/engine/attend_engine.h"
#include "agent/records/time_values.h"

#include <QSqlError>
#include <stdexcept>

namespace vp {

namespace {

bool Blank(const QString& text) {
    return text.trimmed().isEmpty();
}

qlonglong Number(const QString& text) {
    return DecimalValue(text);
}

// Names are stored without double quotes and back-quotes; single quotes stay as they are.
QString StoredName(const QString& name) {
    QString out = name;
    out.replace(u'"', u' ').replace(u'`', u' ');
    return out;
}

const QString& kDeleteAttend = AttendStore::kDeleteAttend;
const QString& kInsertAttend = AttendStore::kInsertAttend;

} // namespace

void AttendEngine::PopulateATDRec(const QString& at_date, const QString& staff_number) {
    ResetAttend(m_records.CurAttend, at_date, staff_number);
}

bool AttendEngine::InsertLateEarly(const QString& staff_number, const QString& at_date,
                                   const QString& in_time, const QString& out_time) {
    if (m_store.LateEarly(staff_number, at_date).found()) return true;
    return m_store.InsertLateEarly({staff_number, at_date, in_time, out_time}, nullptr);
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

        RemarkFacts facts;
        if (o.ExtendedLeaveControl == 1) {
            StoreRows t = m_store.TimeOffs(a.staff_number, a.at_date);
            if (t) {
                do {
                    facts.TimeOffs << FieldText(t, QStringLiteral("TimeOff_Desc"));
                } while (t.next());
            }
        }
        ApplyDayRules(a, emp, o, m_log);
        facts.BreakSelect = m_settings.BreakSelect;
        facts.AutoFitShift = m_day.AutoFitShift;
        facts.HolDesc = HolDesc;
        facts.DayMark = DayMark;
        facts.AbsentText = o.International ? m_texts.Text(514) : QStringLiteral("Absent");
        facts.ClockReasons = m_day.ClockReasons;
        facts.ShiftNotDefined = m_day.ShiftNotDefined;
        const QString r = ComposeRemark(a, emp, o, facts, m_log);

        // Overtime approval.
        QString otApproved, otApprovedBy;
        if (!(Blank(a.ot_in) && Blank(a.ot_out)) && a.ot_min.trimmed() != u"0") {
            if (o.OTApprovalAdjust) {
                bool insert = true;
                if (StoreRows c = m_store.Otsap(a.staff_number, a.at_date)) {
                    VP_DETAIL(m_log, 0, QStringLiteral("Recordcount=%1").arg(c.Count()));
                    if (FieldText(c, QStringLiteral("ot_approved")) == u"Y") {
                        insert = false;
                    } else {
                        c.finish();
                        if (!m_store.DeleteOtsap(a.staff_number, a.at_date, nullptr))
                            throw std::runtime_error("otsap delete failed");
                    }
                }
                if (insert) {
                    if (o.ATA_Details > 0) m_log.WriteLog(QStringLiteral("goahead true - to insert otsap"));
                    const QString hours = QString::asprintf("%6.2f", double(Number(a.ot_min)) / 60.0);
                    const QString departDesc = m_store.DepartmentDesc(emp.dp_code);
                    if (!m_store.InsertOtsap({a.at_date, a.staff_number, StoredName(emp.name), emp.cp_code,
                                              emp.br_code, emp.dp_code, emp.sc_code, a.ot_in, a.ot_out, hours,
                                              hours, emp.sys_in, emp.sys_out, departDesc},
                                             nullptr))
                        throw std::runtime_error("otsap insert failed");
                    if (o.ATA_Details > 0) m_log.WriteLog(QStringLiteral("end of insert otsap"));
                }
            } else if (o.OTApproval) {
                StoreRows c = m_store.Otsap(a.staff_number, a.at_date);
                if (c) {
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
                    if (!m_store.InsertOtsapKey(a.at_date, a.staff_number, nullptr))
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
        if (!m_store.DeleteAttendDay(a.staff_number, a.at_date, &error))
            throw std::runtime_error(error.toStdString());
        if (!m_store.InsertAttend(values, &error)) throw std::runtime_error(error.toStdString());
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
