#pragma once
// Every setting of VelmarP.ini that the agent reads, with its default, as one value read once at
// start-up and handed to what needs it (read by agent/engine/options_file.h). Missing or
// malformed values give the defaults.

#include <QString>
#include <QStringList>

namespace vp {

struct TimeRange {
    QString from; // characters 1-4 of "hhmm-hhmm"
    QString to;   // characters 6-9
};

struct AgentOptions {
    // [Database]
    QString DBAlias = QStringLiteral("VelmarPlus");
    QString DBType = QStringLiteral("PARADOX"); // upper-cased
    // Time limits of every statement of the agent, and of a wait for a lock (seconds, 0 = none):
    // a statement that never ends would stop the mailbox and the service's watchdog pings.
    int StatementTimeoutSec = 30;
    int LockTimeoutSec = 20;
    // [Server]
    QString ServerPath;
    bool ATServer = false;
    bool IgnoreVMPServer = false;
    QString Integrated; // upper-cased
    QString IPPort = QStringLiteral("4000");
    QString TabFilePath;
    // [Options]
    int ATA_Details = 0;
    int TranYearDigits = 4;
    int InWorkRangeOffsetMin = 480;
    int OutWorkRangeOffsetMin = 480;
    bool AutoProcess = false;
    QString SatInOutTime;
    int SatOTOffsetMin = 0;
    bool WorkHrExcOT = false;
    bool AutoFit = false;
    int OTRoundingFactorMin = 0;
    bool FromClockIfExist = false;
    QString FromClockJobCodes = QStringLiteral("000-000-000-000");
    bool OffRestDayId = false;
    bool ClearAttendPhantom = false;
    // Turbo runs read each batch's rows ahead with a few statements ([Reprocessing] ReadAhead=0
    // makes them read one staff-day at a time, as a log that shows statements does).
    bool ReadAhead = true;
    // Turbo runs on the server are recorded in the run table and shared with the site's other
    // agents in server mode ([Reprocessing] ShareRuns=1).
    bool ShareRuns = false;
    bool CheckStartExpiryDate = false;
    bool International = false;
    QString InternationalFileName;
    QString FriInOutTime;
    QString FriLunchInOutTime;
    bool GovFTWRDay = false;
    bool IgnoreInOutCOde = false;
    bool LateEarlyReason = false;
    int SetOffDayTO = 0;
    bool DoorAccess2Clock = false;
    // Live clockings dated more than this many days after today are refused.
    int FutureClockDays = 1;
    bool SnapToInTime = false;
    bool ClockDataUserOverride = false;
    bool ShiftDataWindow = false;
    bool ExtendedIDNo = false;
    int ExtendedIDLength = 12;
    bool OTApprovalAdjust = false;
    QString CutOffTime = QStringLiteral("0500");
    bool SQLIDChecking = false;
    bool AttendEdit = false;
    bool EnforceClockMode = false;
    bool FlexibleMealHour = false;
    bool FlexibleWorkHour = false;
    bool SnapToOTRange = false;
    bool EnforceLatenessCal = false;
    int FlexMealInOffsetMin = 60;
    int FlexMealOutOffsetMin = 60;
    int CardLength = 6;
    QString CardZeroPrefix; // CardLength - 6 zeros when CardLength > 6
    bool UseSkin = false;
    int SkinNo = 1;
    QString SkinFile;
    bool LogReprocess = false;
    bool OTApproval = false;
    bool SelectedControllersOnly = false;
    QString SelectedControllers;
    // [CustomReport]
    bool GroupByDepartment = false;
    // [Shift/Leave]
    int ExtendedLeaveControl = 0;
    // [Reprocessing]
    bool BasedOnStaffNumber = false;
    int ReprocessIntervalMin = 0;
    QString DailyReprocessAtHHMM[6]; // DailyReprocessAtHHMM, DailyReprocess2AtHHMM ... 6
    QString PrevDayReprocessAtHHMM;
    TimeRange InRange, OutRange, OTInRange, OTOutRange; // all empty unless InRange has 9 characters
    bool PreOvertime = false;
    bool PreOTSplit = false;
    int GraceInMin = 0;
    int GraceOutMin = 0;
    bool AllowNegativeOT = false;
    bool Break1AsEarlyOT = false;
    bool IgnoreSameMinClocking = false;
    // [KTime]
    bool FILO = false;
    bool SetWorkOutIfNotEnoughOT = false;
    bool FlexibleHourRestOffDay = false;
    // [Mervik]
    bool ClockReason = false;
};

// Splits "hhmm-hhmm" into characters 1-4 and 6-9 (shorter texts give shorter parts).
TimeRange SplitTimeRange(const QString& range);

} // namespace vp
