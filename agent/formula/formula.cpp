/*
 * Evaluates worked-time formulas in two dialects and refuses results that depend on the calendar
 * date. EvalFormula runs Evaluate, which copies the inputs into m_in and hands the text to
 * EvalSimple or, when it holds a ';', to EvalStatements; that one cuts statements, tokenises each
 * in PThis and interprets them in ProParse, which reads values through GetTK and conditions
 * through Eval and stores into m_vars and m_res. MovesWithTheDate then evaluates again with every
 * present stamp shifted by a day. m_error is the failure flag that every stage may set and that
 * the outcome checks.
 */
#include "agent/formula/formula.h"

#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace vp {

namespace {

// An error that ends the statement being parsed, as a failed list look-up or conversion would.
struct ParseFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty text is not digits, so an empty token never counts as a number.
bool AllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// A whole number with an optional sign, as a stored variable may hold; nullopt otherwise.
std::optional<std::int64_t> ToInteger(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // One leading sign is allowed and the rest must be ASCII digits, so '1.5' and '+-3' fail.
    const qsizetype start = (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    if (!AllDigits(t.mid(start))) return std::nullopt;
    bool ok = false;
    const std::int64_t v = t.toLongLong(&ok);
    // The parse is 64-bit but only 32-bit values pass: '3000000000' gives nullopt.
    if (!ok || v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return v;
}

QString NotInteger(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

const QString& At(const QStringList& tokens, qsizetype i) {
    // Bad indices throw ParseFailure, which ProParse catches; i is -1 when an operator opens the
    // statement.
    if (i < 0 || i >= tokens.size())
        throw ParseFailure(QStringLiteral("List index out of bounds (%1)").arg(i).toStdString());
    return tokens[i];
}

QString FloatText(double v) {
    return QString::number(v, 'g', 15);
}

// What separates the tokens of a statement.
const QRegularExpression& Separators() {
    static const QRegularExpression separators(QStringLiteral("[ (),;=]"));
    return separators;
}

class SilentLog : public Logger {
  public:
    void WriteLog(const QString&) override {}
};

std::array<std::int32_t*, 6> Stamps(FormulaInputs& in) {
    // Pointers into the caller's copy, in the order of the names list in NamesPresentAndMissing,
    // index for index.
    return {&in.WKI, &in.WKO, &in.OTI, &in.OTO, &in.MLI, &in.MLO};
}

// The same day one date later: every stamp that is there moves by a whole day (back, when
// forward would not fit), a missing one stays 0. nullopt when no stamp is there.
std::optional<FormulaInputs> OnTheNextDate(FormulaInputs in) {
    bool any = false, room = true;
    for (const std::int32_t* v : Stamps(in)) {
        any = any || *v != 0;
        // room stays true only when every stamp can take 1440 more minutes without passing
        // INT32_MAX.
        room = room && *v <= INT32_MAX - 1440;
    }
    if (!any) return std::nullopt;
    for (std::int32_t* v : Stamps(in))
        if (*v != 0) *v += room ? 1440 : -1440;
    return in;
}

// Whether the stamps that formula names (in any case) are some there and some missing.
bool NamesPresentAndMissing(const QString& formula, FormulaInputs in) {
    static const QStringList names = {QStringLiteral("WKI"), QStringLiteral("WKO"), QStringLiteral("OTI"),
                                      QStringLiteral("OTO"), QStringLiteral("MLI"), QStringLiteral("MLO")};
    const std::array<std::int32_t*, 6> values = Stamps(in);
    bool present = false, missing = false;
    for (const QString& token : formula.split(Separators(), Qt::SkipEmptyParts)) {
        // Matched without regard to case; tokens that are not stamp names are skipped.
        const qsizetype i = names.indexOf(token.trimmed().toUpper());
        if (i < 0) continue;
        (*values[size_t(i)] != 0 ? present : missing) = true;
    }
    return present && missing;
}

} // namespace

bool FormulaEvaluator::EvalFormula(const QString& formula, QString& result, const FormulaInputs& inputs,
                                   Logger& log) {
    // Cleared first so that MissingInput describes only this call.
    m_missingInput = false;
    const bool ok = Evaluate(formula, result, inputs, log);
    // Accepted only when evaluation succeeded and the same formula a day later gives the same
    // text.
    if (ok && !MovesWithTheDate(formula, result, inputs)) return true;
    if (ok) {
        m_error = QStringLiteral("Result moves with the date: ") + result;
        VP_DETAIL(log, 999, QStringLiteral("Error.Formula: ") + m_error);
        // The date-dependent figure is replaced by '0' so the caller never stores it.
        result = QStringLiteral("0");
    }
    // Worked out on every failure, from evaluation or from the date check alike.
    m_missingInput = NamesPresentAndMissing(formula, inputs);
    return false;
}

bool FormulaEvaluator::Evaluate(const QString& formula, QString& result, const FormulaInputs& inputs,
                                Logger& log) {
    result = QStringLiteral("0");
    m_error.clear();
    m_in = inputs;
    // A ';' anywhere in the text selects the statement dialect.
    if (!formula.contains(u';')) return EvalSimple(formula, result, log);
    return EvalStatements(formula, result, log);
}

bool FormulaEvaluator::MovesWithTheDate(const QString& formula, const QString& result,
                                        const FormulaInputs& inputs) {
    const std::optional<FormulaInputs> moved = OnTheNextDate(inputs);
    if (!moved) return false;
    SilentLog silent;
    QString movedResult;
    // The repeat logs nowhere, so only the first run is traced; it overwrites m_in and m_error,
    // and m_in is restored below.
    const bool ok = Evaluate(formula, movedResult, *moved, silent);
    m_in = inputs;
    // A failure on the shifted inputs counts as moving too.
    return !ok || movedResult != result;
}

bool FormulaEvaluator::EvalSimple(const QString& formula, QString& result, Logger& log) {
    VP_DETAIL(log, 20, QStringLiteral("Standard simple Formula: ") + formula);
    VP_DETAIL(log, 20, QStringLiteral("  WKI=%1 WKO=%2").arg(m_in.WKI).arg(m_in.WKO));
    VP_DETAIL(log, 20, QStringLiteral("  OTI=%1 OTO=%2").arg(m_in.OTI).arg(m_in.OTO));

    // Only blanks separate simple tokens, so 'WKO-WKI' written without blanks is one unknown token
    // and fails.
    const QStringList tokens = formula.split(u' ', Qt::SkipEmptyParts);
    // Value of an operand token (exact spelling), or nullopt when it is not one.
    const auto operand = [this](const QString& token) -> std::optional<double> {
        if (token == u"WKI") return m_in.WKI;
        if (token == u"WKO") return m_in.WKO;
        if (token == u"OTI") return m_in.OTI;
        if (token == u"OTO") return m_in.OTO;
        if (token == u"MLO") return m_in.MLO;
        if (token == u"MLI") return m_in.MLI;
        if (AllDigits(token)) {
            bool ok = false;
            const double v = token.toDouble(&ok);
            if (ok && std::isfinite(v)) return v;
        }
        return std::nullopt;
    };
    const auto fail = [&] {
        VP_DETAIL(log, 999, QStringLiteral("Error Parsing Formula, uninitialized WKI,WKO, etc."));
        result = QStringLiteral("0");
        return false;
    };

    double rResult = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        VP_DETAIL(log, 20, QStringLiteral("Token%1 = ").arg(i) + tokens[i]);
        const QString upper = tokens[i].toUpper().trimmed();
        if (const std::optional<double> value = operand(upper)) {
            // A zero operand fails as an uninitialised stamp; a nonzero one replaces the running
            // value instead of combining with it, so 'WKO WKI' yields WKI.
            if (*value == 0) return fail();
            rResult = *value;
        } else if (!upper.isEmpty() && QStringLiteral("*+-/").contains(upper[0])) {
            if (i + 1 >= tokens.size()) return fail();
            // The right operand is looked up as written, not upper-cased, so a lower-case stamp
            // name here fails.
            const std::optional<double> right = operand(tokens[i + 1]);
            // A zero right operand fails, which also keeps '/' from dividing by zero.
            if (!right || *right == 0) return fail();
            switch (upper[0].unicode()) {
            case u'*':
                rResult *= *right;
                break;
            case u'+':
                rResult += *right;
                break;
            case u'-':
                rResult -= *right;
                break;
            default:
                rResult /= *right;
                break;
            }
            ++i;
        } else {
            return fail();
        }
        // Stops on infinity or NaN from long chains of products.
        if (!std::isfinite(rResult)) return fail();
        VP_DETAIL(log, 20, QStringLiteral("rResult := ") + FloatText(rResult));
    }
    // A result that no minute count can hold is an error, not a number to store.
    if (std::round(rResult) > 2147483647.0) return fail();
    // A zero or negative figure leaves result at '0' yet succeeds; a positive one is rounded to
    // whole minutes, so 540.5 gives '541'.
    if (rResult > 0) result = QString::asprintf("%.0f", std::round(rResult));
    return true;
}

bool FormulaEvaluator::EvalStatements(const QString& formula, QString& result, Logger& log) {
    VP_DETAIL(log, 20, QString());
    VP_DETAIL(log, 20,
              QStringLiteral("Complex Formula Parsing: WorkHalfDay=") + BoolToText(m_in.WorkHalfDay) +
                  QStringLiteral("  WKIOTO=") + BoolToText(m_in.WkiOtoOnly) + QStringLiteral("  WKIWKO=") +
                  BoolToText(m_in.WkiWkoOnly));
    VP_DETAIL(log, 30, QStringLiteral("Formula: ") + formula);
    VP_DETAIL(log, 20, QStringLiteral("WKI=%1 WKO=%2").arg(m_in.WKI).arg(m_in.WKO));
    VP_DETAIL(log, 20, QStringLiteral("OTI=%1 OTO=%2").arg(m_in.OTI).arg(m_in.OTO));

    m_error.clear();
    // Variables and RES are cleared on each evaluation, so nothing carries over from an earlier
    // formula.
    m_res.clear();
    for (QString& v : m_vars)
        v.clear();

    QStringList statements;
    qsizetype start = 0;
    // Each piece keeps its ';' and text after the last ';' is dropped: 'RES = WKO - WKI; x' yields
    // one statement.
    for (qsizetype end = formula.indexOf(u';'); end >= 0; end = formula.indexOf(u';', start)) {
        statements << formula.mid(start, end - start + 1);
        start = end + 1;
    }
    if (statements.isEmpty()) m_error = QStringLiteral("Syntax Error: ") + formula;
    // Statements run in order even after one has failed, and a later failure replaces the earlier
    // message.
    for (const QString& statement : statements)
        PThis(statement, log);

    // ParseEndRes
    QString outcome;
    if (!m_error.isEmpty()) {
        outcome = m_error;
    } else {
        bool missing = false;
        // RES is read through GetTK, so one never assigned is empty and fails as an unknown
        // identifier.
        outcome = QString::number(GetTK(m_res, missing));
        VP_DETAIL(log, 30,
                  QStringLiteral("ParseEndRes: Before=") + m_res + QStringLiteral("  After=") + outcome);
        // A RES naming a missing stamp or an empty variable fails with a bare 'Error'.
        if (missing) m_error = QStringLiteral("Error");
    }
    const bool ok = m_error.isEmpty();
    if (ok) {
        // Unlike the simple form, a zero or negative outcome is returned as it is.
        result = outcome;
        VP_DETAIL(log, 20, QStringLiteral("Result=") + result);
    } else {
        VP_DETAIL(log, 999, QStringLiteral("Error.Formula: ") + outcome);
    }
    VP_DETAIL(log, 20, QString());
    return ok;
}

void FormulaEvaluator::PThis(const QString& statement, Logger& log) {
    QStringList tokens;
    // Splitting on blanks, brackets, commas, ';' and '=' leaves names, numbers and operators: 'RES
    // = IIF(_HDAY, $V1, $V2);' becomes RES IIF _HDAY $V1 $V2. '-' and '+' are not separators, so
    // they need blanks around them.
    for (const QString& part : statement.split(Separators(), Qt::SkipEmptyParts)) {
        const QString token = part.trimmed();
        if (!token.isEmpty()) tokens << token;
    }
    ProParse(tokens, log);
}

void FormulaEvaluator::ProParse(const QStringList& tokens, Logger& log) {
    enum class Target { None, Res, Var };
    Target target = Target::None;
    int var = 0;
    constexpr std::int64_t kUnset = -999;
    // acc stays kUnset until an operator first reads its left operand; in 'WKO - WKI + 30' WKO is
    // read once and each operator then folds its right operand into acc.
    std::int64_t acc = kUnset;
    QString resultText;
    bool missingMark = false;
    try {
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const QString& token = tokens[i];
            const QString upper = token.toUpper();
            if (upper.startsWith(QStringLiteral("$V"))) {
                const QChar digit = upper.size() > 2 ? upper[2] : QChar();
                // Only $V1..$V9 may be targets; '$V0' or a bare '$V' ends the statement.
                if (digit < u'1' || digit > u'9')
                    throw ParseFailure(NotInteger(digit.isNull() ? QString() : QString(digit)).toStdString());
                // A later RES or $Vn in the same statement replaces the target, so only the last
                // one named is assigned.
                target = Target::Var;
                var = digit.unicode() - u'0';
            } else if (upper == u"RES") {
                target = Target::Res;
            } else if (token == u"-" || token == u"+") {
                bool missing = false;
                if (acc == kUnset) {
                    // The left operand is the token before the operator.
                    acc = GetTK(At(tokens, i - 1), missing);
                    missingMark = missingMark || missing;
                }
                const std::int64_t right = GetTK(At(tokens, i + 1), missing);
                missingMark = missingMark || missing;
                acc = token == u"-" ? acc - right : acc + right;
                resultText = QString::number(acc);
                ++i;
            } else if (upper == u"IIF") {
                // Both branches must be there whichever is chosen, so that a malformed choice
                // fails on every day and not only on the days its condition picks the missing one.
                const QString& condition = At(tokens, i + 1);
                const QString& whenTrue = At(tokens, i + 2);
                const QString& whenFalse = At(tokens, i + 3);
                // The chosen branch is kept as text, not evaluated; an unknown condition records
                // an error and picks whenFalse.
                resultText = Eval(condition) ? whenTrue : whenFalse;
                i += 3;
            } else if (upper == u"PRINT") {
                // PRINT only reads RES, which may set m_error when RES cannot be read; the rest of
                // the statement is skipped.
                for (qsizetype j = i + 1; j < tokens.size(); ++j) {
                    if (tokens[j].toUpper() == u"RES") {
                        bool missing = false;
                        GetTK(m_res, missing);
                    }
                }
                i = tokens.size();
            } else if (upper == u"WKI" || upper == u"WKO" || upper == u"OTI" || upper == u"OTO") {
                // picked up as the left operand of a following operator
            } else {
                // Bare numbers land here as well, so a number is accepted only as an operator's
                // right operand or an IIF branch; parsing goes on and the target may still be
                // assigned.
                m_error = QStringLiteral("ProParse - Unknown Identifier: ") + upper;
            }
        }
        VP_DETAIL(log, 20, QStringLiteral("Parse.Result=") + resultText);
        // Without an operator or IIF resultText stays empty, so 'RES = WKO;' leaves RES empty. A
        // variable whose operands included a missing stamp is stored empty, so reading it later
        // reports missing.
        if (target == Target::Res)
            m_res = resultText;
        else if (target == Target::Var)
            m_vars[size_t(var)] = missingMark ? QString() : resultText;
    } catch (const ParseFailure& e) {
        // A thrown failure leaves RES and the variables untouched for this statement.
        m_error = QStringLiteral("ProParse:") + QString::fromStdString(e.what());
    }
}

std::int64_t FormulaEvaluator::GetTK(const QString& token, bool& missing) {
    missing = false;
    const auto input = [&](std::int32_t value) -> std::int64_t {
        // A stamp of 0 comes back as 0 and flagged missing.
        missing = value == 0;
        return value;
    };
    // Names match only as written in upper case; MLI and MLO are not readable in this dialect.
    if (token == u"WKI") return input(m_in.WKI);
    if (token == u"WKO") return input(m_in.WKO);
    if (token == u"OTI") return input(m_in.OTI);
    if (token == u"OTO") return input(m_in.OTO);
    if (token.startsWith(QStringLiteral("$V"))) {
        const QChar digit = token.size() > 2 ? token[2] : QChar();
        if (digit < u'1' || digit > u'9') {
            m_error = QStringLiteral("GetTK:") + NotInteger(digit.isNull() ? QString() : QString(digit)) +
                      u' ' + token;
            return 0;
        }
        QString value = m_vars[size_t(digit.unicode() - u'0')];
        // A variable never assigned, or emptied for a missing operand, reads as a missing 0.
        if (value.isEmpty()) {
            missing = true;
            return 0;
        }
        // Follow references to other variables, three variables at most.
        for (int followed = 1; followed < 3 && value.startsWith(QStringLiteral("$V")); ++followed) {
            const QChar next = value.size() > 2 ? value[2] : QChar();
            if (next < u'1' || next > u'9') break;
            value = m_vars[size_t(next.unicode() - u'0')];
        }
        const std::optional<std::int64_t> number = ToInteger(value);
        if (!number) {
            m_error = QStringLiteral("GetTK:") + NotInteger(value) + u' ' + token;
            return 0;
        }
        return *number;
    }
    if (AllDigits(token)) {
        // Plain digits must fit in 32 bits too: '4294967296' fails.
        const std::optional<std::int64_t> number = ToInteger(token);
        if (!number) {
            m_error = QStringLiteral("GetTK:") + NotInteger(token) + u' ' + token;
            return 0;
        }
        return *number;
    }
    // Lower-case names and signed numbers end here as unknown.
    m_error = QStringLiteral("GetTK - Unknown Identifier: ") + token;
    return 0;
}

bool FormulaEvaluator::Eval(const QString& condition) {
    // Conditions match only exactly as written; an unknown one records an error and counts as
    // false.
    if (condition == u"_HDAY") return m_in.WorkHalfDay;
    if (condition == u"_WKIWKO_ONLY") return m_in.WkiWkoOnly;
    if (condition == u"_WKIOTO_ONLY") return m_in.WkiOtoOnly;
    m_error = QStringLiteral("Eval - Unknown Identifier: ") + condition;
    return false;
}

} // namespace vp
