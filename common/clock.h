#pragma once
// The wall clock, behind an interface so that tests can set "now".

#include <QDateTime>

namespace vp {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemClock : public Clock {
  public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock : public Clock {
  public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }
    void Set(QDateTime now) { m_now = std::move(now); }

  private:
    QDateTime m_now;
};

} // namespace vp
