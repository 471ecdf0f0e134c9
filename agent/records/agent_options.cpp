/*
 * Splits a range by fixed character positions; neither the dash nor the digits are checked.
 */
#include "agent/records/agent_options.h"

namespace vp {

TimeRange SplitTimeRange(const QString& range) {
    return {range.mid(0, 4), range.mid(5, 4)};
}


} // namespace vp
