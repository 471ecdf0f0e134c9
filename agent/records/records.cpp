#include "agent/records/records.h"

namespace vp {

void ResetAttend(TAT_Attend& a, const QString& at_date, const QString& staff_number) {
    const QString no = QStringLiteral("N");
    const QString blankTime = QStringLiteral("    ");
    const QString zero = QStringLiteral("0");
    a.staff_number = staff_number;
    a.at_date = at_date;
    a.inc = no;
    a.leave = QStringLiteral("****");
    a.holiday = no;
    a.off = no;
    a.on_time = no;
    a.absent = QStringLiteral("Y");
    a.edited = no;
    for (QString* time : {&a.in_time, &a.out_time, &a.b1_in, &a.b1_out, &a.meal_in, &a.meal_out, &a.b2_in,
                          &a.b2_out, &a.ot_in, &a.ot_out, &a.early_ot_in, &a.early_ot_out})
        *time = blankTime;
    a.late = no;
    a.early = no;
    for (QString* count : {&a.early_min, &a.late_min, &a.total_work, &a.meal_early_min, &a.meal_late_min,
                           &a.ot_min, &a.pre_ot})
        *count = zero;
    for (QString& desc : a.leave_desc)
        desc.clear();
}

} // namespace vp
