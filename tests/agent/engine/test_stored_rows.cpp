// How the store writes a staff-day's rows: the statements' tuples and values made from one column list.

#include "agent/engine/stored_rows.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(StoredRows, TupleAndValuesComeFromOneColumnList) {
    AttendRow row;
    row.at_date = QStringLiteral("20261005");
    row.staff_number = QStringLiteral("S1");
    row.ot_min = 90;
    row.pre_ot = QStringLiteral("P");
    const QString tuple = RowTuple<AttendRow>();
    const QVariantList values = RowValues(row);
    // Each '?' in the tuple has exactly one bound value, so the statement's placeholders and the
    // value list stay in step.
    EXPECT_EQ(tuple.count(u'?'), values.size());
    EXPECT_EQ(tuple.count(u',') + 1, qsizetype(std::size(RowColumns<AttendRow>::kColumns)));
    // Not every column is bound: the tuple also holds fixed '' literals, which count as columns
    // but take no value.
    EXPECT_TRUE(tuple.startsWith(QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'',?,'',?")));
    EXPECT_EQ(values.first(), QVariant(QStringLiteral("20261005")));
    EXPECT_EQ(values[25].toLongLong(), 90) << "ot_min is the 26th bound value";
    EXPECT_EQ(values.last(), QVariant(QStringLiteral("P")));
    // The other row types mix placeholders with fixed literals such as '' and 'N' in the same way.
    EXPECT_EQ(RowTuple<OtsapRow>(), QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,'','','N',?,'','','')"));
    EXPECT_EQ(RowTuple<LateEarlyRow>(), QStringLiteral("(?,?,?,?,'','','')"));
}

} // namespace
} // namespace vp
