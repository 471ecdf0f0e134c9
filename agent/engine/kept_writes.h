#pragma once
// The writes of staff-days read ahead, kept until their batch is written: the rows as they are
// (turned into values only where they are written, on the writer's thread when it writes them)
// and the keys of the rows they replace. Owned by one thread at a time: the main thread fills a
// batch's lists, the writer takes them whole and gives them back emptied.

#include "agent/engine/stored_rows.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <vector>

namespace vp {

struct KeptWrites {
    std::vector<AttendRow> attend;
    std::vector<LateEarlyRow> lateEarly;
    std::vector<OtsapRow> otsap;
    std::vector<QVariantList> otsapKeys;
    std::vector<QVariantList> attendDeletes, otsapDeletes; // (staff number, date)
    // A staff member's rows (exempted) and those outside his period, deleted before the
    // staff-days' rows are written.
    std::vector<QVariantList> staffDeletes, outsideDeletes;
    // Calls f with each list.
    template <typename F> void Each(F&& f) {
        f(attend);
        f(lateEarly);
        f(otsap);
        f(otsapKeys);
        f(attendDeletes);
        f(otsapDeletes);
        f(staffDeletes);
        f(outsideDeletes);
    }
    // Empties the lists, keeping their memory for the next staff-day or batch.
    void Clear() {
        Each([](auto& list) { list.clear(); });
    }
    // The lists' lengths, and back to them (a staff-day's writes dropped).
    using Mark = std::array<size_t, 8>;
    Mark Marked() {
        Mark mark{};
        size_t i = 0;
        Each([&](auto& list) { mark[i++] = list.size(); });
        return mark;
    }
    void TruncateTo(const Mark& mark) {
        size_t i = 0;
        Each([&](auto& list) { list.resize(std::min(list.size(), mark[i++])); });
    }
    // Drops the writes of those staff members; the staff-days (vm_attnd rows) dropped.
    int DropStaff(const QStringList& staff) {
        const QSet<QString> out(staff.begin(), staff.end());
        const auto dropRows = [&](auto& rows) {
            std::erase_if(rows, [&](const auto& row) { return out.contains(row.staff_number); });
        };
        const auto dropKeys = [&](std::vector<QVariantList>& keys, int column) {
            std::erase_if(keys, [&](const QVariantList& key) { return out.contains(key.value(column).toString()); });
        };
        const size_t before = attend.size();
        dropRows(attend);
        dropRows(lateEarly);
        dropRows(otsap);
        dropKeys(otsapKeys, 1); // (date, staff number)
        for (auto* keys : {&attendDeletes, &otsapDeletes, &staffDeletes, &outsideDeletes})
            dropKeys(*keys, 0);
        return int(before - attend.size());
    }
};

} // namespace vp
