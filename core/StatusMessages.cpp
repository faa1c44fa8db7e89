#include "core/StatusMessages.h"

namespace {
MessageTargets g_targets;
}

void setMessageTargets(const MessageTargets& targets)
{
    g_targets = targets;
}

const MessageTargets& messageTargets()
{
    return g_targets;
}
