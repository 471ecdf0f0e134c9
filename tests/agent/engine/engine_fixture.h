#pragma once
// A fresh attendance database (SQLite, or PostgreSQL when the run has a server) with the system
// schedule 0800-1730, meal 1200-1300 (break pattern _X______), overtime mode A (offset 30,
// minimum 30, rounding 30), Saturday and Sunday off, and an engine on it.

#include "agent/engine/attend_engine.h"
#include "tests/support/test_support.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

namespace vp::test {

// The engine with the steps of a staff-day within a test's reach.
class EngineProbe : public AttendEngine {
  public:
    using AttendEngine::AddOneRawData;
    using AttendEngine::AFRecList;
    using AttendEngine::AttendEngine;
    using AttendEngine::CheckIfHolOffLeav;
    using AttendEngine::CopyEmpPtr;
    using AttendEngine::GetAFShiftInfo;
    using AttendEngine::GetIDNoRawData;
    using AttendEngine::GetRawData;
    using AttendEngine::GetShiftInfo;
    using AttendEngine::GetSysParam;
    using AttendEngine::InitEmpRecord;
    const StaffDayState& Day() const { return m_day; }
};

class EngineTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds (or rebuilds, after options or settings changed) the engine.
    void MakeEngine();
    void Exec(const QString& sql) { m_db->Exec(sql); }
    void Staff(const QString& staff, const QString& onShift = QStringLiteral("N"),
               const QString& shiftGroup = QStringLiteral("NONE"), const QString& misc = QString(),
               const QString& name = QStringLiteral("Ann Lee"));
    void Clock(const QString& staff, const QString& date, const QString& time, const QString& io,
               const QString& job = QStringLiteral("000"));
    void Shift(const QString& tag, const QString& in, const QString& out);
    // Loads SysEmp as the reprocess runs do and processes the staff-day.
    void Process(const QString& staff, const QString& date, const QString& source = QStringLiteral("T"));
    // The stored vm_attnd row (column name to value), empty when there is none.
    QVariantMap Row(const QString& staff, const QString& date);
    QString Scalar(const QString& sql);
    bool Logged(const QString& text) const;

    TempFolder m_folder;
    std::unique_ptr<TestDatabase> m_db;
    AgentOptions m_options;
    EngineSettings m_settings;
    InternTexts m_texts;
    MemoryLog m_log;
    WorkRecords m_records;
    std::unique_ptr<EngineProbe> m_engine;
};

} // namespace vp::test
