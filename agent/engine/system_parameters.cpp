#include "agent/engine/system_parameters.h"

namespace vp {

SystemParameters LoadSystemParameters(SqlQuery& q, Logger& log) {
    SystemParameters p;
    if (RunSQL(q, QStringLiteral("select break_select,offdays,datasource from vm_sys"), true, log)) {
        p.settings.BreakSelect = FieldText(q, QStringLiteral("break_select"));
        const QString offdays = FieldText(q, QStringLiteral("offdays"));
        p.settings.OffDayDigits.clear();
        for (qsizetype i = 0; i < offdays.size(); ++i)
            if (offdays[i] == u'X') p.settings.OffDayDigits += QString::number(i + 1);
        p.settings.AltOffDayFlag = p.settings.OffDayDigits.contains(u'8');
        p.DataSourceMode = FieldText(q, QStringLiteral("datasource")).trimmed() == u"1" ? QStringLiteral("D")
                                                                                        : QStringLiteral("T");
    }
    q.finish();
    return p;
}

} // namespace vp
