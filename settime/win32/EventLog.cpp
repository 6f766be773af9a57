#include "EventLog.h"

#include "vesperon-settime-messages.h"

#include <windows.h>

#include <string>

namespace {

std::wstring Wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

void ReportAudit(const AuditRecord& record) {
  const HANDLE source = ::RegisterEventSourceW(nullptr, kEventSource);
  if (source == nullptr) return;
  const std::wstring line = Wide(AuditLine(record));
  const wchar_t* strings[] = {line.c_str()};
  ::ReportEventW(source, record.error == 0 ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE,
                 0, VESPERON_AUDIT_LINE, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}
