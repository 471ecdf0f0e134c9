// The rows a staff-day stores: the overtime approval rule.

#include "agent/calculator/staff_day_rows.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

// Each case sets exactly one of OTApprovalAdjust and OTApproval. It then applies a stored
// approval, or none, to 90 minutes of overtime from 1800 to 1930. It checks whether the old
// approval row is deleted, a new one inserted or a key row requested, and what ot_min and
// ot_approved end up as.
TEST(StaffDayRows, OvertimeApprovalRule) {
    struct Case {
        const char* name;
        bool adjust;
        std::optional<OtsapApproval> approval;
        bool deleteOld, insert, key;
        qlonglong otMin;
        const char* approved;
    } cases[] = {
        {"adjust, no row: a row awaits approval", true, std::nullopt, false, true, false, 90, ""},
        {"adjust, approved row stays", true, OtsapApproval{1, "Y", "Boss"}, false, false, false, 90, ""},
        {"adjust, unapproved row is replaced", true, OtsapApproval{1, "N", ""}, true, true, false, 90, ""},
        {"approval, no row: a key row asks for it", false, std::nullopt, false, false, true, 90, ""},
        {"approval, refused: no overtime", false, OtsapApproval{1, " N", "Boss"}, false, false, false, 0,
         " N"},
        {"approval, given: copied", false, OtsapApproval{1, "Y", "Boss"}, false, false, false, 90, "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentOptions o;
        o.OTApprovalAdjust = c.adjust;
        // The two options are kept exclusive so each case exercises one rule.
        o.OTApproval = !c.adjust;
        TAT_Emp emp;
        emp.dp_code = QStringLiteral("D1");
        StaffDayRows rows;
        rows.attend.ot_in = QStringLiteral("1800");
        rows.attend.ot_out = QStringLiteral("1930");
        rows.attend.ot_min = 90;
        rows.overtime = true;
        ASSERT_TRUE(OvertimeToApprove(rows, o));
        MemoryLog log;
        // In the refused case, ot_min drops to 0 and the approval text " N" is copied as it is,
        // leading space included.
        ApplyOvertimeApproval(rows, c.approval, emp, o, log);
        EXPECT_EQ(rows.deleteOtsap, c.deleteOld);
        EXPECT_EQ(rows.otsap.has_value(), c.insert);
        EXPECT_EQ(rows.otsapKey, c.key);
        EXPECT_EQ(rows.attend.ot_min, c.otMin);
        EXPECT_EQ(rows.attend.ot_approved, QLatin1String(c.approved));
        if (rows.otsap) {
            // The 90 minutes are expected as hours: 90 / 60 = 1.50, padded to six characters.
            EXPECT_EQ(rows.otsap->ot_hours, QStringLiteral("  1.50"));
            EXPECT_EQ(rows.otsap->dp_code, QStringLiteral("D1"));
        }
    }
    // With neither approval option set, no overtime waits for approval.
    AgentOptions neither;
    StaffDayRows rows;
    rows.overtime = true;
    EXPECT_FALSE(OvertimeToApprove(rows, neither));
}

} // namespace
} // namespace vp
