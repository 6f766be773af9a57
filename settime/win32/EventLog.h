// The Event Log entry the service writes for every change it makes and every one it refuses:
// the Application log, source "Vesperon", the audit line as its text.
#pragma once

#include "AuditLine.h"

inline constexpr wchar_t kEventSource[] = L"Vesperon";

// Writes the entry: information for a change made, a warning for a refusal. Nothing is raised
// when the log cannot be written.
void ReportAudit(const AuditRecord& record);
