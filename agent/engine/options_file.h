#pragma once
// Reading the agent's options from VelmarP.ini.

#include "agent/records/agent_options.h"
#include "platform/ini_file.h"

namespace vp {

// Reads every key from ini (see AgentOptions for the defaults).
AgentOptions ReadAgentOptions(const IniFile& ini);

} // namespace vp
