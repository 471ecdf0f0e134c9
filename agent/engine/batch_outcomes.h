#pragma once
// What became of each batch read ahead in a run: one record, kept by whoever runs the batches
// (the scheduler), in which the store notes each batch's way from computed to stored or
// refused. A batch's ticket is its place in the record. Main thread only.

#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace vp {

struct BatchOutcome {
    enum class State {
        Computing, // read ahead, its staff-days being computed (or computed one at a time)
        Writing,   // handed to the writer, in its open transaction
        Stored,    // committed
        StoredWithoutHeld, // committed without the staff members in heldOut (another session held them)
        Refused,   // not stored (logged): to be computed again
        Retried,   // refused and taken to be computed again
    };
    size_t from = 0, to = 0; // the run's staff rows
    qint64 counted = 0;      // staff-days the run counted done for it
    int days = 0;            // staff-days kept for writing
    State state = State::Computing;
    int refusal = 0; // the order in which the refused batches were found
    QStringList heldOut; // StoredWithoutHeld: the staff members left out
    bool heldReported = false;
};

class BatchOutcomes {
  public:
    // A new batch of the run's rows [from, to); its ticket.
    int Open(size_t from, size_t to) {
        BatchOutcome batch;
        batch.from = from;
        batch.to = to;
        m_batches.push_back(std::move(batch));
        return int(m_batches.size()) - 1;
    }
    // The batch of a ticket (a ticket not opened yet is opened empty).
    BatchOutcome& At(int ticket) {
        if (size_t(ticket) >= m_batches.size()) m_batches.resize(size_t(ticket) + 1);
        return m_batches[size_t(ticket)];
    }
    void Refuse(int ticket) {
        At(ticket).state = BatchOutcome::State::Refused;
        At(ticket).refusal = ++m_refusals;
    }
    // The tickets of the refused batches, in the order they were refused, now taken to be
    // computed again.
    std::vector<int> TakeRefused() {
        std::vector<int> refused;
        for (size_t t = 0; t < m_batches.size(); ++t)
            if (m_batches[t].state == BatchOutcome::State::Refused) {
                m_batches[t].state = BatchOutcome::State::Retried;
                refused.push_back(int(t));
            }
        std::stable_sort(refused.begin(), refused.end(),
                         [&](int a, int b) { return m_batches[size_t(a)].refusal < m_batches[size_t(b)].refusal; });
        return refused;
    }
    // The batches stored without some held staff members and not taken before, with those
    // staff members, in ticket order.
    std::vector<std::pair<int, QStringList>> TakeHeldOut() {
        std::vector<std::pair<int, QStringList>> heldOut;
        for (size_t t = 0; t < m_batches.size(); ++t)
            if (m_batches[t].state == BatchOutcome::State::StoredWithoutHeld && !m_batches[t].heldReported) {
                m_batches[t].heldReported = true;
                heldOut.emplace_back(int(t), m_batches[t].heldOut);
            }
        return heldOut;
    }
    // The tickets of the batches in a state, in ticket order.
    std::vector<int> InState(BatchOutcome::State state) const {
        std::vector<int> tickets;
        for (size_t t = 0; t < m_batches.size(); ++t)
            if (m_batches[t].state == state) tickets.push_back(int(t));
        return tickets;
    }
    // Staff-days of the batches in the writer's open transaction and of those refused and not
    // taken yet (neither is stored).
    int PendingDays() const {
        int days = 0;
        for (const BatchOutcome& b : m_batches)
            if (b.state == BatchOutcome::State::Writing || b.state == BatchOutcome::State::Refused) days += b.days;
        return days;
    }
    void Clear() {
        m_batches.clear();
        m_refusals = 0;
    }

  private:
    std::vector<BatchOutcome> m_batches;
    int m_refusals = 0;
};

} // namespace vp
