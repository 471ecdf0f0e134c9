/*
 * Loads the one vm_sys row into SystemParameters: the break pattern is copied, the offdays mask
 * becomes a string of day digits and the datasource flag picks a one-letter mode. The query is
 * finished whether or not the statement ran.
 */
#include "agent/engine/system_parameters.h"

#include "agent/engine/attend_store.h"

namespace vp {

namespace {

// The vm_sys row as the staff-days need it.
struct SystemRow {
    QString break_select, offdays, datasource;
};
constexpr ReadColumn<SystemRow> kSystemColumns[] = {{"break_select", &SystemRow::break_select},
                                                    {"offdays", &SystemRow::offdays},
                                                    {"datasource", &SystemRow::datasource}};

} // namespace

SystemParameters LoadSystemParameters(SqlQuery& q, Logger& log) {
    SystemParameters p;
    if (RunSQL(q, QStringLiteral("select break_select,offdays,datasource from vm_sys"), true, log)) {
        const auto [breakSelect, offdays, datasource] = StoreRows(q, true).Get(kSystemColumns);
        p.settings.BreakSelect = breakSelect;
        p.settings.OffDayDigits.clear();
        // Each 'X' adds its 1-based position, so a mask of '.....XX' gives '67'; positions past
        // the ninth add two-digit numbers.
        for (qsizetype i = 0; i < offdays.size(); ++i)
            if (offdays[i] == u'X') p.settings.OffDayDigits += QString::number(i + 1);
        // True whenever the digits contain an 8, as an X in the eighth position produces.
        p.settings.AltOffDayFlag = p.settings.OffDayDigits.contains(u'8');
        // Only a datasource of '1' (blanks trimmed) selects D; any other text, empty included,
        // gives T.
        p.DataSourceMode = datasource.trimmed() == u"1" ? QStringLiteral("D") : QStringLiteral("T");
    }
    q.finish();
    return p;
}

} // namespace vp
