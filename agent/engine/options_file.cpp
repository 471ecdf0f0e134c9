/*
 * Builds AgentOptions from the ini file one key at a time. Each default is either a literal here
 * or the value AgentOptions already holds. Three lambdas wrap the ini reads so that section and
 * key can be plain Latin-1 literals. Some values are adjusted after reading: negative counts
 * raised to zero, texts upper-cased, a prefix derived from another option. A few keys are read
 * only when another option allows them.
 */
#include "agent/engine/options_file.h"

#include <algorithm>

namespace vp {

AgentOptions ReadAgentOptions(const IniFile& ini) {
    AgentOptions o;
    const auto str = [&](const char* section, const char* key, const QString& def) {
        return ini.ReadString(QLatin1String(section), QLatin1String(key), def);
    };
    const auto integer = [&](const char* section, const char* key, int def) {
        return ini.ReadInteger(QLatin1String(section), QLatin1String(key), def);
    };
    const auto flag = [&](const char* section, const char* key, bool def) {
        return ini.ReadBool(QLatin1String(section), QLatin1String(key), def);
    };

    // Keys read with o's own value as default keep AgentOptions' initialiser as their single
    // default.
    o.DBAlias = str("Database", "DBAlias", o.DBAlias);
    o.ServerPath = str("Server", "Path", QString());
    // Upper-cased, so "paradox" in the file and a missing key both give "PARADOX".
    o.DBType = str("Database", "DBType", QStringLiteral("Paradox")).toUpper();
    // Negative values become 0 (-5 reads as 0). StatementTimeoutSec, LockTimeoutSec and
    // FutureClockDays are all kept non-negative this way.
    o.StatementTimeoutSec = std::max(0, integer("Database", "StatementTimeoutSec", o.StatementTimeoutSec));
    o.LockTimeoutSec = std::max(0, integer("Database", "LockTimeoutSec", o.LockTimeoutSec));
    o.ATServer = flag("Server", "ATServer", false);
    // Keys like this one default to a literal here, not to AgentOptions' initialiser. Changing
    // that initialiser has no effect on them.
    o.ATA_Details = integer("Options", "ATA_Details", 0);
    o.TranYearDigits = integer("Options", "TranYearDigits", 4);
    o.InWorkRangeOffsetMin = integer("Options", "InWorkRangeOffsetMin", 480);
    o.OutWorkRangeOffsetMin = integer("Options", "OutWorkRangeOffsetMin", 480);
    o.IgnoreVMPServer = flag("Server", "IgnoreVMPServer", false);
    o.AutoProcess = flag("Options", "AutoProcess", false);
    // Upper-cased like DBType; a missing key gives the empty text.
    o.Integrated = str("Server", "Integrated", QString()).toUpper();
    o.SatInOutTime = str("Options", "SatInOutTime", QString());
    o.SatOTOffsetMin = integer("Options", "SatOTOffsetMin", 0);
    o.WorkHrExcOT = flag("Options", "WorkHrExcOT", false);
    o.AutoFit = flag("Options", "AutoFit", false);
    o.OTRoundingFactorMin = integer("Options", "OTRoundingFactorMin", 0);
    o.FromClockIfExist = flag("Options", "FromClockIfExist", false);
    o.FromClockJobCodes = str("Options", "FromClockJobCodes", o.FromClockJobCodes);
    o.OffRestDayId = flag("Options", "OffRestDayId", false);
    o.ClearAttendPhantom = flag("Options", "ClearAttendPhantom", false);
    o.CheckStartExpiryDate = flag("Options", "CheckStartExpiryDate", false);
    o.International = flag("Options", "International", false);
    o.InternationalFileName = str("Options", "InternationalFileName", QString());
    o.FriInOutTime = str("Options", "FriInOutTime", QString());
    o.FriLunchInOutTime = str("Options", "FriLunchInOutTime", QString());
    o.GovFTWRDay = flag("Options", "GovFTWRDay", false);
    o.IgnoreInOutCOde = flag("Options", "IgnoreInOutCOde", false);
    o.LateEarlyReason = flag("Options", "LateEarlyReason", false);
    o.SetOffDayTO = integer("Options", "SetOffDayTO", 0);
    o.DoorAccess2Clock = flag("Options", "DoorAccess2Clock", false);
    // Same clamp at zero as the timeouts.
    o.FutureClockDays = std::max(0, integer("Options", "FutureClockDays", o.FutureClockDays));
    o.SnapToInTime = flag("Options", "SnapToInTime", false);
    o.ClockDataUserOverride = flag("Options", "ClockDataUserOverride", false);
    o.ShiftDataWindow = flag("Options", "ShiftDataWindow", false);
    o.ExtendedIDNo = flag("Options", "ExtendedIDNo", false);
    o.ExtendedIDLength = integer("Options", "ExtendedIDLength", 12);
    o.OTApprovalAdjust = flag("Options", "OTApprovalAdjust", false);
    o.GroupByDepartment = flag("CustomReport", "GroupByDepartment", false);
    o.CutOffTime = str("Options", "CutOffTime", o.CutOffTime);
    o.SQLIDChecking = flag("Options", "SQLIDChecking", false);
    o.IPPort = str("Server", "IPPort", o.IPPort);
    o.TabFilePath = str("Server", "TabFilePath", QString());
    o.AttendEdit = flag("Options", "AttendEdit", false);
    o.ExtendedLeaveControl = integer("Shift/Leave", "ExtendedLeaveControl", 0);
    o.BasedOnStaffNumber = flag("Reprocessing", "BasedOnStaffNumber", false);
    // The only flag here that defaults to true.
    o.ReadAhead = flag("Reprocessing", "ReadAhead", true);
    o.ShareRuns = flag("Reprocessing", "ShareRuns", false);
    o.ReprocessIntervalMin = integer("Reprocessing", "ReprocessIntervalMin", 0);
    // The first daily time uses a key without a digit. Keys DailyReprocess2AtHHMM to
    // DailyReprocess6AtHHMM fill slots 1 to 5.
    o.DailyReprocessAtHHMM[0] = str("Reprocessing", "DailyReprocessAtHHMM", QString());
    // i = 2 lands in slot 1. These reads pass no default, so a missing key takes ReadString's own.
    for (int i = 2; i <= 6; ++i)
        o.DailyReprocessAtHHMM[i - 1] =
            ini.ReadString(QStringLiteral("Reprocessing"), QStringLiteral("DailyReprocess%1AtHHMM").arg(i));
    o.PrevDayReprocessAtHHMM = str("Reprocessing", "PrevDayReprocessAtHHMM", QString());
    o.EnforceClockMode = flag("Options", "EnforceClockMode", false);
    o.FlexibleMealHour = flag("Options", "FlexibleMealHour", false);
    o.FlexibleWorkHour = flag("Options", "FlexibleWorkHour", false);
    o.SnapToOTRange = flag("Options", "SnapToOTRange", false);
    o.EnforceLatenessCal = flag("Options", "EnforceLatenessCal", false);
    o.FlexMealInOffsetMin = integer("Options", "FlexMealInOffsetMin", 60);
    o.FlexMealOutOffsetMin = integer("Options", "FlexMealOutOffsetMin", 60);
    o.FILO = flag("KTime", "FILO", false);
    o.SetWorkOutIfNotEnoughOT = flag("KTime", "SetWorkOutIfNotEnoughOT", false);
    o.FlexibleHourRestOffDay = flag("KTime", "FlexibleHourRestOffDay", false);
    o.ClockReason = flag("Mervik", "ClockReason", false);
    o.AllowNegativeOT = flag("Reprocessing", "AllowNegativeOT", false);
    o.Break1AsEarlyOT = flag("Reprocessing", "Break1AsEarlyOT", false);
    o.IgnoreSameMinClocking = flag("Reprocessing", "IgnoreSameMinClocking", false);
    o.CardLength = integer("Options", "CardLength", 6);
    // Only lengths above 6 get zeros: CardLength 8 gives "00", and 6 or less gives the empty text.
    o.CardZeroPrefix = o.CardLength > 6 ? QString(o.CardLength - 6, u'0') : QString();

    const QString inRange = str("Reprocessing", "InRange", QString());
    // All four ranges are read only when InRange is exactly 9 characters. Otherwise none is
    // assigned and all keep AgentOptions' values, even if OutRange or the OT ranges are set in the
    // file.
    if (inRange.size() == 9) {
        o.InRange = SplitTimeRange(inRange);
        o.OutRange = SplitTimeRange(str("Reprocessing", "OutRange", QString()));
        o.OTInRange = SplitTimeRange(str("Reprocessing", "OTInRange", QString()));
        o.OTOutRange = SplitTimeRange(str("Reprocessing", "OTOutRange", QString()));
    }
    o.UseSkin = flag("Options", "UseSkin", false);
    o.SkinNo = integer("Options", "SkinNo", 1);
    o.SkinFile = str("Options", "SkinFile", QString());
    o.LogReprocess = flag("Options", "LogReprocess", false);
    o.PreOvertime = flag("Reprocessing", "PreOvertime", false);
    o.PreOTSplit = flag("Reprocessing", "PreOTSplit", false);
    o.OTApproval = flag("Options", "OTApproval", false);
    o.GraceInMin = integer("Reprocessing", "GraceInMin", 0);
    o.GraceOutMin = integer("Reprocessing", "GraceOutMin", 0);
    o.SelectedControllersOnly = flag("Options", "SelectedControllersOnly", false);
    // With SelectedControllersOnly off, SelectedControllers is not read and keeps AgentOptions'
    // value.
    if (o.SelectedControllersOnly) o.SelectedControllers = str("Options", "SelectedControllers", QString());
    return o;
}

} // namespace vp
