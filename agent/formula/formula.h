#pragma once
// The small expression language of the worked-time and overtime formulas. Two dialects, told
// apart by a ";" in the text:
//  - the simple form: one left-to-right expression over WKI, WKO, OTI, OTO, MLO, MLI and whole
//    numbers, separated by blanks, without precedence, evaluated in floating point;
//  - the statement form: statements ending in ";" that assign differences and sums, IIF choices
//    and references to $V1..$V9 and RES, with the conditions _HDAY, _WKIWKO_ONLY, _WKIOTO_ONLY.
// A minute number of 0 means a missing stamp and counts as uninitialised in both dialects.
// Evaluation never throws, never recurses and runs in time linear in the formula's length.
// One evaluator per thread.

#include "common/log.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace vp {

// The calculator's working values that a formula reads.
struct FormulaInputs {
    std::int32_t WKI = 0, WKO = 0, OTI = 0, OTO = 0, MLI = 0, MLO = 0;
    bool WorkHalfDay = false; // _HDAY
    bool WkiWkoOnly = false;  // _WKIWKO_ONLY
    bool WkiOtoOnly = false;  // _WKIOTO_ONLY
};

class FormulaEvaluator {
  public:
    // Evaluates formula into result: "0" at first, replaced only by a successful evaluation.
    // Returns whether it succeeded. Traces go to log at levels 20 and 30, failures at 999.
    // A result is a span of minutes: one that changes when every present stamp moves to the next
    // date (a lone stamp, or a stamp less a missing one) is a date's minute number and fails.
    bool EvalFormula(const QString& formula, QString& result, const FormulaInputs& inputs, Logger& log);

    // The last error of the evaluation; empty while all is well.
    const QString& FormulaError() const { return m_error; }

    // The last evaluation failed while some of the stamps the formula names were there and
    // others missing: its figure needs clockings that the day lacks.
    bool MissingInput() const { return m_missingInput; }

  private:
    bool Evaluate(const QString& formula, QString& result, const FormulaInputs& inputs, Logger& log);
    bool MovesWithTheDate(const QString& formula, const QString& result, const FormulaInputs& inputs);
    bool EvalSimple(const QString& formula, QString& result, Logger& log);
    bool EvalStatements(const QString& formula, QString& result, Logger& log);
    void PThis(const QString& statement, Logger& log);
    void ProParse(const QStringList& tokens, Logger& log);
    // Value of a token and whether it was missing; unknown tokens and conversion errors set
    // FormulaError and give 0.
    std::int64_t GetTK(const QString& token, bool& missing);
    bool Eval(const QString& condition);

    FormulaInputs m_in;
    QString m_error;
    std::array<QString, 10> m_vars; // $V1..$V9 at 1..9
    QString m_res;
    bool m_missingInput = false;
};

} // namespace vp
