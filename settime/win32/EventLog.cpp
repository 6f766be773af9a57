/*
 * Writes one Event Log entry per audit record, registering the source for each call and
 * deregistering it after.
 */
#include "EventLog.h"

#include "WindowsSupport.h"
#include "vesperon-settime-messages.h"

#include <string>

void ReportAudit(const AuditRecord& record) {
  const HANDLE source = ::RegisterEventSourceW(nullptr, kEventSource);
  if (source == nullptr) return;
  const std::wstring line = win32::Utf16(AuditLine(record));
  // The audit line, in UTF-16, is the entry's single insertion string.
  const wchar_t* strings[] = {line.c_str()};
  ::ReportEventW(source, record.error == 0 ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE, 0,
                 VESPERON_AUDIT_LINE, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}
