#pragma once
// How the store writes the rows a staff-day stores (vm_attnd, otsap, vm_lerea): one column list per
// row type (RowColumns), from which the store makes both its single-row and its multi-row
// statements and the values they bind, so the two cannot disagree. Columns the agent never fills
// carry their SQL literal in the statement. Plain constants and functions, any thread.

#include "agent/calculator/staff_day_rows.h"

#include <QString>
#include <QVariantList>
#include <iterator>

namespace vp {

// One column of a stored row: a text or number field of the row, bound as a value, or a text
// that the statement carries as it stands.
template <class Row> struct StoredColumn {
    const char* name;
    QString Row::*text = nullptr;
    qlonglong Row::*number = nullptr;
    const char* fixed = nullptr; // an SQL literal
};

template <class Row> struct RowColumns;

template <> struct RowColumns<AttendRow> {
    using R = AttendRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"at_date", &R::at_date},
        {"staff_number", &R::staff_number},
        {"card_number", &R::card_number},
        {"name", &R::name},
        {"sc_code", &R::sc_code},
        {"br_code", &R::br_code},
        {"dp_code", &R::dp_code},
        {"cp_code", &R::cp_code},
        {"absent", &R::absent},
        {"late", &R::late},
        {"early", &R::early},
        {"inc", &R::inc},
        {"on_time", &R::on_time},
        {"off_day", &R::off_day},
        {"holiday", &R::holiday},
        {"spare_flag1", nullptr, nullptr, "''"},
        {"edited", &R::edited},
        {"spare_flag2", nullptr, nullptr, "''"},
        {"in_time", &R::in_time},
        {"out_time", &R::out_time},
        {"ot_in", &R::ot_in},
        {"ot_out", &R::ot_out},
        {"leave_tag", &R::leave_tag},
        {"total_wmin", nullptr, &R::total_wmin},
        {"ot_approved", &R::ot_approved},
        {"late_min", nullptr, &R::late_min},
        {"early_min", nullptr, &R::early_min},
        {"ot_min", nullptr, &R::ot_min},
        {"at_remark", &R::at_remark},
        {"meal_out", &R::meal_out},
        {"meal_in", &R::meal_in},
        {"brk1_out", &R::brk1_out},
        {"brk1_in", &R::brk1_in},
        {"brk2_out", &R::brk2_out},
        {"brk2_in", &R::brk2_in},
        {"meal_early_min", nullptr, &R::meal_early_min},
        {"brk1_early_min", nullptr, &R::brk1_early_min},
        {"brk1_late_min", nullptr, &R::brk1_late_min},
        {"meal_late_min", nullptr, &R::meal_late_min},
        {"brk2_early_min", nullptr, &R::brk2_early_min},
        {"brk2_late_min", nullptr, &R::brk2_late_min},
        {"ot_approved_by", &R::ot_approved_by},
        {"pre_ot", &R::pre_ot},
    };
};

template <> struct RowColumns<OtsapRow> {
    using R = OtsapRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"at_date", &R::at_date},
        {"staff_number", &R::staff_number},
        {"name", &R::name},
        {"cp_code", &R::cp_code},
        {"br_code", &R::br_code},
        {"dp_code", &R::dp_code},
        {"sc_code", &R::sc_code},
        {"ot_in", &R::ot_in},
        {"ot_out", &R::ot_out},
        {"ot_hours", &R::ot_hours},
        {"ot_approved_hours", &R::ot_approved_hours},
        {"sys_in", &R::sys_in},
        {"sys_out", &R::sys_out},
        {"ot_reason", nullptr, nullptr, "''"},
        {"ot_remark", nullptr, nullptr, "''"},
        {"ot_approved", nullptr, nullptr, "'N'"},
        {"depart_desc", &R::depart_desc},
        {"ot_approved_by", nullptr, nullptr, "''"},
        {"approved_date", nullptr, nullptr, "''"},
        {"spare", nullptr, nullptr, "''"},
    };
};

template <> struct RowColumns<LateEarlyRow> {
    using R = LateEarlyRow;
    static constexpr StoredColumn<R> kColumns[] = {
        {"staff_number", &R::staff_number},
        {"le_date", &R::le_date},
        {"in_time", &R::in_time},
        {"out_time", &R::out_time},
        {"late_reason", nullptr, nullptr, "''"},
        {"early_reason", nullptr, nullptr, "''"},
        {"approved_by", nullptr, nullptr, "''"},
    };
};

// "(?,?,'',...)": one "?" per bound column, the fixed texts as they stand, in the table's order.
template <class Row> QString RowTuple() {
    QString tuple = QStringLiteral("(");
    for (const StoredColumn<Row>& c : RowColumns<Row>::kColumns) {
        if (tuple.size() > 1) tuple += u',';
        tuple += c.fixed ? QLatin1String(c.fixed) : QLatin1String("?");
    }
    return tuple + u')';
}

// The values of a row's bound columns, in the order of RowTuple's "?".
template <class Row> QVariantList RowValues(const Row& row) {
    QVariantList values;
    values.reserve(std::size(RowColumns<Row>::kColumns));
    for (const StoredColumn<Row>& c : RowColumns<Row>::kColumns) {
        if (c.text)
            values << row.*c.text;
        else if (c.number)
            values << row.*c.number;
    }
    return values;
}

} // namespace vp
