#pragma once
// The system's own words for an error number (errno), as the operator's messages give a reason.
#include <QString>

QString systemErrorText(int error);
