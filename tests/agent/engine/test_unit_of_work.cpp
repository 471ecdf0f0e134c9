// The store's unit of work as one state, and the record of each batch's outcome.

#include "agent/engine/batch_outcomes.h"
#include "agent/engine/unit_of_work.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vp {
namespace {

using State = UnitOfWork::State;

TEST(UnitOfWork, TransitionsLeadWhereTheStoreExpects) {
    const std::vector<std::function<void(UnitOfWork&)>> step = {
        [](UnitOfWork& u) { u.OpenBatch(); },  // b
        [](UnitOfWork& u) { u.EndBatch(); },   // e
        [](UnitOfWork& u) { u.OpenWriter(); }, // w
        [](UnitOfWork& u) { u.Settle(); },     // s
        [](UnitOfWork& u) { u.ReadAhead(); },  // r
        [](UnitOfWork& u) { u.EndAhead(); },   // d
    };
    struct Case {
        std::string steps;
        State state;
        bool inBatch, inWriter, ahead;
    };
    const Case cases[] = {
        {"", State::Idle, false, false, false},
        {"b", State::Batch, true, false, false},
        {"br", State::BatchAhead, true, false, true},
        {"brd", State::Batch, true, false, false},
        {"brde", State::Idle, false, false, false},
        {"w", State::Writer, false, true, false},
        {"wr", State::WriterAhead, false, true, true},
        {"wrd", State::Writer, false, true, false},
        {"wrdrd", State::Writer, false, true, false},
        {"wrds", State::Idle, false, false, false},
        // The writer's transaction and the store's batch never overlap: each opens from Idle only.
        {"wb", State::Writer, false, true, false},
        {"bw", State::Batch, true, false, false},
        // A batch read ahead that is dropped with its transaction leaves nothing kept.
        {"bre", State::Idle, false, false, false},
        {"wrs", State::Idle, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        UnitOfWork unit;
        for (const char s : c.steps)
            step[std::string("bewsrd").find(s)](unit);
        EXPECT_EQ(unit.Now(), c.state);
        EXPECT_EQ(unit.InBatch(), c.inBatch);
        EXPECT_EQ(unit.InWriter(), c.inWriter);
        EXPECT_EQ(unit.Ahead(), c.ahead);
    }
}

TEST(BatchOutcomes, RefusedBatchesAreGivenOnceInTheOrderTheyWereRefused) {
    BatchOutcomes outcomes;
    for (int b = 0; b < 4; ++b) {
        const int ticket = outcomes.Open(size_t(b) * 10, size_t(b) * 10 + 10);
        outcomes.At(ticket).days = 10 + b;
        outcomes.At(ticket).state = BatchOutcome::State::Writing;
    }
    outcomes.Refuse(2); // its flush failed
    EXPECT_EQ(outcomes.PendingDays(), 10 + 11 + 12 + 13) << "written or refused, none is stored yet";
    outcomes.Refuse(0); // the commit failed for the rest
    outcomes.At(1).state = BatchOutcome::State::Stored;
    EXPECT_EQ(outcomes.PendingDays(), 10 + 12 + 13);
    EXPECT_EQ(outcomes.TakeRefused(), (std::vector<int>{2, 0}));
    EXPECT_TRUE(outcomes.TakeRefused().empty());
    EXPECT_EQ(outcomes.PendingDays(), 13);
    EXPECT_EQ(outcomes.At(0).from, 0u);
    EXPECT_EQ(outcomes.At(0).to, 10u);
}

} // namespace
} // namespace vp
