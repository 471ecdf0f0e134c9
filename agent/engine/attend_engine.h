#pragma once
// The attendance engine: computes and stores one staff-day at a time. TurboReprocessAttend
// prepares the work records, resolves the shift (roster or auto-fit), marks off days, holidays
// and leave, reads the day's clockings, runs the calculator and replaces the day's vm_attnd row
// (with otsap and vm_lerea) in one transaction. Every routine catches and logs its own errors
// with its tag. Every value reaches SQL as a bound parameter; log lines show statements with
// their values filled in. Main thread only; one engine per database connection.

#include "agent/engine/attend_store.h"
#include "agent/engine/intern_text.h"
#include "agent/engine/query_helpers.h"
#include "agent/records/agent_options.h"
#include "agent/records/records.h"
#include "common/log.h"

#include <QSqlDatabase>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vp {

// Start-up values the engine works with (read by the agent from vm_sys, vm_ini and the options).
struct EngineSettings {
    QString BreakSelect = QStringLiteral("________");
    QString OffDayDigits = QStringLiteral("17");
    bool AltOffDayFlag = false;
    QStringList SelectedCtrl; // the selected controllers, at most 99
    bool IgnoreLEIfWorkOK = false;
};

// One auto-fit pattern: up to three candidate shifts with their windows on the two-day scale.
struct AutoFitRecord {
    QString Tag;
    int Count = 0;
    std::array<QString, 3> Shift, InLow, InUp, OutLow, OutUp;
};

// What the pipeline notes while it computes one staff-day (the data source stays from start-up).
struct StaffDayState {
    QString DataSourceMode = QStringLiteral("T");
    bool ShiftNotDefined = false;
    bool UseClockJobCodes = false;
    QString AutoFitShift;
    QString ClockReasons;
    bool IsRestDay = false;
};

class AttendEngine {
  public:
    static constexpr int kMaxPatterns = 100;
    static constexpr int kMaxCandidates = 3;

    // options are the settings as read at start-up; all references must outlive the engine.
    AttendEngine(const AgentOptions& options, const EngineSettings& settings, const InternTexts& texts,
                 Logger& log, const QSqlDatabase& db, WorkRecords& records);
    virtual ~AttendEngine() = default;

    // Start-up.
    void SetDataSourceMode(const QString& mode) { m_day.DataSourceMode = mode; }
    const QString& DataSourceMode() const { return m_day.DataSourceMode; }
    void SetIgnoreLEIfWorkOK(bool ignore) { m_settings.IgnoreLEIfWorkOK = ignore; }
    // Loads the auto-fit patterns (vm_afit with the shifts' windows).
    void GetAutoFitPattern();
    size_t AutoFitPatternCount() const { return AFRecList.size(); }
    // Tells the engine that the caller holds an open transaction (the what-if command): a
    // staff-day's writes then use a savepoint inside it.
    void SetOuterTransaction(bool open) { m_store.SetOuterTransaction(open); }
    // Computes without storing (a read-only view of a day): each staff-day's rows, with the
    // staff-day's records as the calculation left them, go to computed instead of the database,
    // and nothing is written or locked. Unset (the default), staff-days are stored.
    using ComputedDay = std::function<void(const StaffDayRows& rows, const TAT_Emp& emp)>;
    void SetComputeOnly(ComputedDay computed) {
        m_computeOnly = std::move(computed);
        m_store.SetReadOnly(bool(m_computeOnly));
    }
    // Called when a day is stored without calculation (the window resets its icon).
    std::function<void()> IconImgNormal;

    // A staff member. PrepareStaff loads the system schedule (GetSysParam) and then the staff
    // member's attributes into SysEmp, as one staff-day on its own needs; false when the staff
    // number has no cards row joined with a vm_cdext row. A run loads the schedule once
    // (LoadSystemSchedule) and then each staff member from its own staff rows (SetStaff, and
    // SetFlexiHour when flexible hours are on).
    bool PrepareStaff(const QString& staff_number, StaffRow& row);
    void LoadSystemSchedule() { GetSysParam(m_records.SysEmp); }
    void SetStaff(const StaffRow& row);
    void SetFlexiHour(const QString& flexi_hour) { m_records.SysEmp.flexi_hour = flexi_hour; }

    // Computes and stores the staff-day; always 0. The staff member is loaded first (above).
    // Never entered twice: a call made while a staff-day is being computed is refused and logged.
    int TurboReprocessAttend(const QString& at_date, const QString& staff_number, const QString& source,
                             const QString& ot_entitled, const QString& on_shift, const QString& card_number);

    // A run of many staff-days holds a batch from its start to its end (AttendStore::Batch: its
    // staff-days are committed together, and whatever is left when the batch ends).
    // Each batch read ahead notes its outcome in outcomes (the caller's record, see
    // batch_outcomes.h; the batch's own when none is given).
    using AheadWrites = AttendStore::AheadWrites;
    class Batch {
      public:
        explicit Batch(AttendEngine& engine, AheadWrites writes = AheadWrites::Overlapped,
                       BatchOutcomes* outcomes = nullptr)
            : m_batch(engine.m_store, writes, outcomes) {}

      private:
        AttendStore::Batch m_batch;
    };
    // Staff-days of the open batch written since its last commit.
    int PendingBatchDays() const { return m_store.PendingDays(); }
    // A batch of staff-days computed from rows read ahead (AttendStore::BeginAhead, EndAhead and
    // SettleAhead; ticket is the batch's place in the outcome record); refused while a staff-day
    // is computed.
    bool BeginAhead(const AheadPlan& plan, int ticket, const AheadPlan* next = nullptr) {
        return !m_inStaffDay && m_store.BeginAhead(plan, ticket, next);
    }
    bool EndAhead() { return m_store.EndAhead(); }
    AttendStore::Settled SettleAhead() { return m_store.SettleAhead(); }
    // See AttendStore::SetWhileWaiting and SetLockWait.
    void SetWhileWaiting(std::function<void()> serve) { m_store.SetWhileWaiting(std::move(serve)); }
    void SetLockWait(std::optional<int> ms) { m_store.SetLockWait(ms); }
    // Staff-days whose rows could not be stored since the count was last reset (each is logged
    // where it failed; a run reports the count when it ends).
    int FailedDays() const { return m_failedDays; }
    void ResetFailedDays() { m_failedDays = 0; }
    // Staff-days not computed because their rows cannot be stored (logged by the caller).
    void CountNotStored(int days) { m_failedDays += days; }
    // See AttendStore::HeldStaff.
    QStringList HeldStaff(const QStringList& staff) { return m_store.HeldStaff(staff); }

    // The engine's work records belong to one producer at a time. A run holds a BusyScope from
    // its first staff member to its end, because it returns to the event loop between
    // staff-days with SysEmp loaded for its current staff member; another producer (live intake)
    // that finds the engine Busy() queues its staff-day until the run has ended.
    class BusyScope {
      public:
        explicit BusyScope(AttendEngine& engine) : m_engine(engine) { ++m_engine.m_busy; }
        ~BusyScope() { --m_engine.m_busy; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

      private:
        AttendEngine& m_engine;
    };
    bool Busy() const { return m_busy > 0 || m_inStaffDay; }

    // The runs' own statements and the settings table.
    RunStatements& Runs() { return m_store; }

  protected:
    // The pipeline's routines, one per step of a staff-day; protected so that tests can drive a
    // single step through a derived class, while callers go through the face above.

    // Staff-day preparation.
    void GetSysParam(TAT_Emp& emp);
    QString GetFormula(const QString& tag);
    void InitEmpRecord(TAT_Emp& emp, const QString& need_ot);
    void CopyEmpPtr(const TAT_Emp& source, TAT_Emp& target, const QString& at_date);
    // Earliest "I" and latest "O" time of at_date in the raw clock list (four blanks when none).
    std::pair<QString, QString> GetDayFILO(const TAT_Emp& emp, const QString& at_date) const;

    // Clock data. GetRawData takes the user's edited times when there are any, else reads the
    // clockings from the source the options choose and decodes them, and then applies the door
    // clockings of an integrated system. A clocking whose date or time is no real one is left
    // out of the day (emp.left_out) with one log line (AddPunch).
    bool GetRawData(TAT_Emp& emp, const QString& at_date, const QString& staff_number, QString card_number);
    bool GetIDNoRawData(TAT_Emp& emp, const QString& at_date, const QString& staff_number,
                        const QString& card_number);
    void AddOneRawData(TAT_Emp& emp, const QString& date, const QString& time, const QString& code,
                       const QString& jobcode, const QString& edited);
    QString CheckNextDay(const QString& at_date, const QString& time, const TAT_Emp& emp) const;
    QString GetClockReason(const QString& reason_no);
    bool ControllerNotSelected(const QString& controller, const QString& device) const;
    void ReleaseRawDataMem(TAT_Emp& emp);

    // Shifts.
    bool GetShiftInfo(const QString& at_date, const QString& staff_number, TAT_Emp& emp);
    void GetShiftInOutRange(const QString& tag, QString& inLow, QString& inUp, QString& outLow,
                            QString& outUp);
    QString Adjust4DTime(const QString& time, QChar sign, int minutes);
    bool GetAFShiftInfo(const QString& firstIn, const QString& lastOut, TAT_Emp& emp,
                        const QString& staff_number, const QString& at_date);

    // Holidays, rest days and leave.
    void CheckIfHolOffLeav(const QString& at_date, const QString& staff_number, const QString& on_shift,
                           TAT_Emp& emp, QString& DayMark, QString& HolDesc, TAT_Attend& attend);
    bool IsOffDay(const QString& at_date);

    // Storage. SavetoAttendFile gives the rows of the day (nullopt, logged, when they cannot be
    // made); the reads it needs run inside the staff-day's unit of work.
    void PopulateATDRec(const QString& at_date, const QString& staff_number);
    std::optional<StaffDayRows> SavetoAttendFile(TAT_Attend& attend, const QString& HolDesc,
                                                 const QString& DayMark, const TAT_Emp& emp);
    // The day's vm_lerea row, when late/early reasons are kept and the day has none yet.
    std::optional<LateEarlyRow> LateEarlyFor(const TAT_Attend& attend);

    StaffDayState m_day;
    std::vector<AutoFitRecord> AFRecList; // AFRecCount = size, at most kMaxPatterns

  private:
    // Stores the day in one unit of work: the vm_attnd row, its otsap change and the vm_lerea row
    // (with the times before or after the day rules); a failure leaves the previous rows of the
    // day in place.
    enum class ReasonRow { Before, After, None };
    void StoreDay(const QString& staff_number, const QString& HolDesc, const QString& DayMark,
                  ReasonRow reason);
    void HalfDayAdjustment(TAT_Emp& emp, const QString& at_date);
    void GroupByDepartment(const TAT_Emp& emp, TAT_Attend& attend, const QString& at_date);
    void AddRows(TAT_Emp& emp, StoreRows& rows);
    void AddClocking(TAT_Emp& emp, const TmclkRow& clocking);
    // The steps of GetRawData.
    struct DateWindow;
    struct ClockRead;
    // The dates the staff-day's clockings may fall on; nullopt (logged) when at_date is not a date.
    std::optional<DateWindow> MakeWindow(const QString& at_date, const TAT_Emp& emp) const;
    // The user's edited times of the day (vm_atdedit), added as clockings; false when none.
    bool AddEditedDay(TAT_Emp& emp, const QString& at_date, const QString& staff_number);
    // Which table and key the day's clockings are read from (ChooseClockSource; notes
    // UseClockJobCodes).
    ClockRead ClockReadFor(const QString& staff_number, const QString& card_number, const DateWindow& window);
    // Decodes the rows read into the raw clock list; true when there was a row.
    bool AddClockRows(TAT_Emp& emp, StoreRows& rows, ClockTable table);
    // The door clockings of an integrated system (vm_tmclk), or with ClockDataUserOverride the
    // user's own clockings in their place; true when any was added.
    bool AddDoorClockings(TAT_Emp& emp, const QString& staff_number, const DateWindow& window);
    // The eight scheduled times of a vm_sys or vm_shift row, each with a window of 30 minutes
    // either side.
    void FillWindows(TAT_Emp& emp, const ScheduleRow& row);
    // GetAutoFitPattern's reads (a column the rows do not give ends them, logged by the caller).
    void ReadAutoFitPatterns();
    // A scheduled time with its window of 30 minutes either side.
    void SetTimeWindow(const QString& time, QString& lower, QString& value, QString& upper);
    // [Options] InWorkRangeOffsetMin and OutWorkRangeOffsetMin as four digits each.
    QString WorkRangeOffsets() const;

    const AgentOptions& m_options;
    // The settings the calculator works with: m_options, until a staff member with coded overtime
    // switches IgnoreInOutCOde off for the rest of the agent's run (coded overtime is told by the
    // in and out codes, so they cannot be ignored from then on); the switched value is a copy of
    // the start-up one, made once.
    std::optional<AgentOptions> m_codedOvertimeOptions;
    EngineSettings m_settings;
    const InternTexts& m_texts;
    Logger& m_log;
    WorkRecords& m_records;
    AttendStore m_store;
    int m_busy = 0;            // BusyScopes alive (runs under way)
    bool m_inStaffDay = false; // TurboReprocessAttend is computing a staff-day
    int m_failedDays = 0;
    ComputedDay m_computeOnly;
};

} // namespace vp
