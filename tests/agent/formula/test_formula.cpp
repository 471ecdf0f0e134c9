/*
 * Tests FormulaEvaluator::EvalFormula in its two forms: a simple form, read left to right as
 * tokens with no ';', and a statement form of ';'-ended assignments to $V variables and RES. Each
 * case starts a fresh evaluator and log, then checks the result text and, where given,
 * FormulaError, MissingInput and the 'Error.Formula: ' log lines. Later tests check that a result
 * still carrying a date's minute number fails, and that any text, however broken, still ends with
 * an integer result.
 */
#include "agent/formula/formula.h"

#include "tests/support/qt_printers.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace vp {
namespace {

// error is read only by the statement-form loop, which dereferences it, so those cases give "" for
// no error; the simple-form loop never reads it.
struct Case {
    const char* formula;
    FormulaInputs in;
    const char* result;
    const char* error; // FormulaError after the evaluation (statement form), or nullptr to skip
};

// Sets the work-in and work-out minutes and the half-day flag; every other input keeps its
// default.
FormulaInputs Work(int wki, int wko, bool halfDay = false) {
    FormulaInputs in;
    in.WKI = wki;
    in.WKO = wko;
    in.WorkHalfDay = halfDay;
    return in;
}

// The simple form has no precedence and rounds halves away from zero: 'WKO - WKI / 2' with 100 and
// 201 is (201 - 100) / 2 = 50.5, which gives 51. A negative result gives 0, a zero work-out gives
// 0, and only the first token is upper-cased.
TEST(Formula, SimpleForm) {
    FormulaInputs meal = Work(480, 1020);
    meal.MLO = 720;
    meal.MLI = 780;
    const Case cases[] = {
        {"WKO - WKI", Work(480, 1020), "540", nullptr},
        {"WKO - WKI", Work(480, 0), "0", nullptr},        // missing work-out
        {"WKO - WKI - 30", Work(480, 500), "0", nullptr}, // negative result
        {"480", {}, "480", nullptr},
        {"0", {}, "0", nullptr},
        {"wko - WKI", Work(480, 1020), "540", nullptr},     // first token upper-cased
        {"WKO - wki", Work(480, 1020), "0", nullptr},       // next token taken as written
        {"RES = WKO - WKI", Work(480, 1020), "0", nullptr}, // no ";": simple form, fails at RES
        {"WKO-WKI", Work(480, 1020), "0", nullptr},         // one token
        {"WKO - WKI / 2", Work(480, 1020), "270", nullptr}, // no precedence
        {"WKO - WKI - MLI + MLO", meal, "480", nullptr},
        {"  WKO   -  WKI  ", Work(480, 1021), "541", nullptr},
        {"WKO - WKI / 2", Work(100, 201), "51", nullptr}, // halves away from zero
        {"WKO -", Work(480, 1020), "0", nullptr},         // operator without operand
        {"WKO * 0", Work(480, 1020), "0", nullptr},       // zero operand
        {"", {}, "0", nullptr},
    };
    for (const Case& c : cases) {
        MemoryLog log;
        log.SetDetails(999);
        FormulaEvaluator evaluator;
        // Starting from 'junk' shows that the result is written even when evaluation fails.
        QString result = QStringLiteral("junk");
        evaluator.EvalFormula(QLatin1String(c.formula), result, c.in, log);
        EXPECT_EQ(result, QLatin1String(c.result)) << c.formula;
    }
    MemoryLog log;
    log.SetDetails(999);
    FormulaEvaluator evaluator;
    QString result;
    // A work-out of 0 counts as uninitialized: EvalFormula returns false and logs the message
    // below.
    EXPECT_FALSE(evaluator.EvalFormula(QStringLiteral("WKO - WKI"), result, Work(480, 0), log));
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("Error Parsing Formula, uninitialized WKI,WKO, etc.")));
}

// These cases show that text after the last ';' is not run, so a trailing 'RES = 0' leaves 540.
// RES and IIF match in any case, but input names do not. A $V variable is accepted as an IIF
// branch but fails in 'RES = $V1 + 0'. A missing token is reported with the list index that was
// out of range.
TEST(Formula, StatementForm) {
    const char* const kUnknown = "GetTK - Unknown Identifier: ";
    const Case cases[] = {
        {"RES = WKO - WKI ;", Work(480, 1020), "540", ""},
        {"RES = WKO - WKI ;", Work(480, 0), "0", "GetTK - Unknown Identifier: -480"},
        {"$V1 = WKO - WKI - 600 ; RES = IIF ( _HDAY , $V1 , $V1 ) ;", Work(480, 1020), "-60", ""},
        {"$V1 = WKO - WKI ; RES = IIF ( _HDAY , $V1 , $V1 ) ;", Work(480, 0), "0", "Error"},
        {"$V1 = WKO - WKI ; RES = $V1 + 0 ;", Work(480, 1020), "0", kUnknown},
        {"RES = WKO - WKI ; RES = 0", Work(480, 1020), "540", ""},
        {"$V1 = WKO - WKI - 60 ; RES = IIF ( _HDAY , 240 , $V1 ) ;", Work(480, 1020, true), "240", ""},
        {"$V1 = WKO - WKI - 60 ; RES = IIF ( _HDAY , 240 , $V1 ) ;", Work(480, 1020), "480", ""},
        {"$V1=WKO-WKI;", Work(480, 1020), "0", "ProParse - Unknown Identifier: WKO-WKI"},
        {"RES = 0 + $V1 ;", Work(480, 1020), "0", "ProParse - Unknown Identifier: 0"},
        {"$V2 = $V1 - 60 ; RES = IIF(_HDAY,$V1,$V1) ;", Work(480, 1020), "0", "Error"}, // target ends as $V1
        {"- WKI ;", Work(480, 1020), "0", "ProParse:List index out of bounds (-1)"},
        {"RES = WKO - ;", Work(480, 1020), "0", "ProParse:List index out of bounds (3)"},
        {"RES = IIF ( _HDAY , 1 ) ;", Work(480, 1020), "0", "ProParse:List index out of bounds (4)"},
        // A missing branch fails whichever way the condition goes.
        {"RES = IIF ( _HDAY , 1 ) ;", Work(480, 1020, true), "0", "ProParse:List index out of bounds (4)"},
        {"RES = IIF ( _HDAY ) ;", Work(480, 1020, true), "0", "ProParse:List index out of bounds (3)"},
        {"$V1 = WKO - WKI ; RES = IIF ( _HDAY , $V1 ) ;", Work(480, 1020, true), "0",
         "ProParse:List index out of bounds (4)"},
        {"RES = IIF ( _half , 1 , 2 ) ;", Work(480, 1020), "0", "Eval - Unknown Identifier: _half"},
        {"res = iif ( _HDAY , 7 , 8 ) ;", Work(480, 1020), "8", ""}, // keywords in any case
        {"res = wko - WKI ;", Work(480, 1020), "0", "GetTK - Unknown Identifier: wko"},
        {"$V1 = WKO - WKI ; $V2 = IIF(_HDAY,$V1,0) ; RES = IIF(_HDAY,$V2,0) ;", Work(480, 1020, true), "540",
         ""},
        {"$V1 = WKO - WKI ; PRINT RES ; RES = IIF(_HDAY,$V1,$V1) ;", Work(480, 1020), "0", kUnknown},
        {";", {}, "0", kUnknown},
    };
    for (const Case& c : cases) {
        MemoryLog log;
        log.SetDetails(999);
        FormulaEvaluator evaluator;
        QString result;
        evaluator.EvalFormula(QLatin1String(c.formula), result, c.in, log);
        EXPECT_EQ(result, QLatin1String(c.result)) << c.formula;
        EXPECT_EQ(evaluator.FormulaError(), QLatin1String(c.error)) << c.formula;
        // An empty expected error skips the log check; any other expected error needs exactly one
        // 'Error.Formula: ' line.
        if (*c.error) {
            EXPECT_TRUE(log.Lines().filter(QStringLiteral("Error.Formula: ")).size() == 1) << c.formula;
        }
    }
}

// A figure is a span of minutes: a result that moves when the day moves to another date is a
// date's minute number (a lone stamp, or one less a missing stamp) and fails. It leaves its day
// incomplete when the formula names stamps of which some are there and some missing.
TEST(Formula, ResultsThatMoveWithTheDateFail) {
    // Inputs here are minute numbers that contain a date. A difference such as WKO - WKI is a
    // span, but a lone stamp, or a stamp plus a constant, is not.
    const std::int32_t day = 65797920; // 2025-02-05 00:00
    FormulaInputs meal = Work(day + 480, day + 1020);
    meal.MLO = day + 720;
    meal.MLI = day + 780;
    // Only OTO is set, so OTO - OTI names one present stamp and one missing one, and the day is
    // marked incomplete.
    FormulaInputs overtimeOut; // an overtime-out without its overtime-in
    overtimeOut.OTO = day + 1215;
    FormulaInputs noOvertime = Work(day + 480, day + 1020);
    // WkiWkoOnly marks a day with no overtime clockings, so missing OTO and OTI do not make it
    // incomplete.
    noOvertime.WkiWkoOnly = true;
    const struct {
        const char* formula;
        FormulaInputs in;
        const char* result;
        bool missingInput;
    } cases[] = {
        {"WKO - WKI - MLI + MLO", meal, "480", false},
        {"WKO - WKI / 2", meal, "270", false},
        {"$V1 = WKO - WKI - 600 ; RES = IIF ( _HDAY , $V1 , $V1 ) ;", meal, "-60", false},
        {"MLI", meal, "0", false},
        {"WKO + 30", meal, "0", false},
        {"RES = IIF ( _HDAY , 240 , WKO ) ;", meal, "0", false},
        {"RES = OTO - OTI ;", overtimeOut, "0", true},
        {"OTO - OTI", overtimeOut, "0", true},
        {"WKO - WKI - MLI + MLO", Work(day + 480, day + 1020), "0", true},
        {"OTO - OTI", noOvertime, "0", false}, // no overtime clockings at all: nothing is incomplete
        {"$V1 = OTO - OTI + 15 ; RES = IIF ( _WKIWKO_ONLY , 0 , $V1 ) ;", noOvertime, "0", false},
        {"480", {}, "480", false},
    };
    for (const auto& c : cases) {
        MemoryLog log;
        log.SetDetails(999);
        FormulaEvaluator evaluator;
        QString result;
        const bool ok = evaluator.EvalFormula(QLatin1String(c.formula), result, c.in, log);
        EXPECT_EQ(result, QLatin1String(c.result)) << c.formula;
        EXPECT_EQ(evaluator.MissingInput(), c.missingInput) << c.formula;
        // A true return must leave FormulaError empty.
        EXPECT_TRUE(!ok || evaluator.FormulaError().isEmpty()) << c.formula;
    }
    MemoryLog log;
    log.SetDetails(999);
    FormulaEvaluator evaluator;
    QString result;
    // The error text carries the raw minute number the result would have had.
    EXPECT_FALSE(evaluator.EvalFormula(QStringLiteral("MLI"), result, meal, log));
    EXPECT_EQ(evaluator.FormulaError(), QStringLiteral("Result moves with the date: %1").arg(meal.MLI));
    EXPECT_EQ(log.Lines().filter(QStringLiteral("Error.Formula: Result moves with the date: ")).size(), 1);
}

// Whatever the text, a formula gives a result text and returns.
TEST(Formula, AnyTextEndsWithAResult) {
    // The inputs are deep brackets, long products of WKO, sums past the int range, an over-long
    // literal, malformed $V names, $V1 and $V2 naming each other, and 10000 PRINT statements.
    QStringList texts = {
        QString(200000, u'('),
        QStringLiteral("$V1 = ") + QString(50000, u'(') + QStringLiteral("WKO ;"),
        QStringLiteral("WKO * WKO * ").repeated(200) + QStringLiteral("WKO"),
        QStringLiteral("$V1 = WKO + 2147483647 + 2147483647 ; RES = IIF(_HDAY,$V1,$V1) ;"),
        QStringLiteral("RES = 99999999999999999999 ;"),
        QStringLiteral("$V ; $V0 ; $VX = 1 ;"),
        QStringLiteral("$V1 = IIF(_HDAY,$V2,$V2) ; $V2 = IIF(_HDAY,$V1,$V1) ; RES = IIF(_HDAY,$V1,$V1) ;"),
        QStringLiteral("RES = IIF(_HDAY,$V,$V) ;"),
        QStringLiteral("PRINT ;").repeated(10000)};
    // 300 random texts of code units below 0x3000; every other one ends in ';' so that the
    // statement form is tried.
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 300; ++i) {
        QString text;
        const int length = int(random->bounded(1, 400));
        for (int j = 0; j < length; ++j)
            text += QChar(char16_t(random->bounded(0, 0x3000)));
        if (i % 2) text += u';';
        texts << text;
    }
    // 2000 short texts built from the formula's own characters, which get further into parsing.
    const QString alphabet = QStringLiteral("$V1RESWKOIF(),;=+- 0123456789_HDAY");
    for (int i = 0; i < 2000; ++i) {
        QString text;
        const int length = int(random->bounded(1, 60));
        for (int j = 0; j < length; ++j)
            text += alphabet[random->bounded(alphabet.size())];
        texts << text;
    }
    for (const QString& text : texts) {
        MemoryLog log;
        log.SetDetails(0);
        FormulaEvaluator evaluator;
        QString result;
        evaluator.EvalFormula(text, result, Work(480, 1020, true), log);
        bool ok = false;
        // The only demand is that the result reads as an integer.
        result.toLongLong(&ok);
        EXPECT_TRUE(ok) << "result " << result.toStdString();
    }
}

} // namespace
} // namespace vp
